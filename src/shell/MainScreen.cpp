#include "shell/MainScreen.h"

#include <cstdio>
#include <string>

#include "capture/CommParams.h"
#include "platform/SerialPort.h"
#include "shell/FatalError.h"

namespace veq::shell {
namespace {

// CP437 frame glyphs.
constexpr char kTeeRight = '\xCC';                // ╠
constexpr char kHorizontal = '\xCD';              // ═
constexpr char kTeeLeft = '\xB9';                 // ╣
constexpr char kTeeDown = '\xCB';                 // ╦
constexpr char kVertical = '\xBA';                // ║
constexpr char kTeeUp = '\xCA';                   // ╩
constexpr std::string_view kNameOpen = "\xB5 ";   // ╡ and a space
constexpr std::string_view kNameClose = " \xC6";  // a space and ╞
// The most of the configuration name the frame line holds.
constexpr size_t kConfigNameShown = 38;

constexpr int kFrameRight = 79;
constexpr int kSeparators[] = {56, 67};
constexpr int kUsageColumn = 51;
constexpr int kErrorColumn = 55;
constexpr int kClockColumn = 58;
constexpr int kXonColumn = 11;
constexpr uint16_t kUsageWarning = 75;
constexpr uint16_t kErrorBits =
    platform::kLsrOverrun | platform::kLsrParity | platform::kLsrFraming | platform::kLsrBreak;

}  // namespace

MainScreen::MainScreen(ui::Toolkit& toolkit, capture::EventRing& ring, capture::TimeBase& time,
                       const platform::Clock& clock, const display::CommSetup& comm,
                       const transmit::KeyboardTransmit& transmit)
    : toolkit_(toolkit),
      ring_(ring),
      time_(time),
      wallClock_(clock),
      comm_(comm),
      transmit_(transmit) {}

void MainScreen::DrawMainScreen() {
  drawn_ = true;
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.ClearWindow();
  const int bottom = screen.Rows();
  toolkit_.DrawBox(1, 1, kFrameRight, bottom);
  for (int row : {3, bottom - 2}) {
    screen.GotoXY(1, row);
    screen.Write(std::string(1, kTeeRight) + std::string(kFrameRight - 2, kHorizontal) + kTeeLeft);
  }
  for (int column : kSeparators) {
    screen.GotoXY(column, bottom - 2);
    screen.WriteChar(kTeeDown);
    screen.GotoXY(column, bottom - 1);
    screen.WriteChar(kVertical);
    screen.GotoXY(column, bottom);
    screen.WriteChar(kTeeUp);
  }
  screen.GotoXY(kSeparators[1] + 1, bottom - 1);
  screen.Write(" F10  Help");
  screen.GotoXY(20, 2);
  screen.Write("               VEQ ");
  screen.Write(kVersionText);
}

void MainScreen::ShowConfigName(std::string_view configName) {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(2, 3);
  // A longer name (a path) shows its end, where the file's own name is.
  if (configName.size() > kConfigNameShown) {
    configName = configName.substr(configName.size() - kConfigNameShown);
  }
  const int n = static_cast<int>(configName.size());
  screen.Write(std::string(36 - n / 2, kHorizontal));
  screen.Write(kNameOpen);
  // Glyphs: a name with CR or LF in it must not move the cursor out of the frame line.
  screen.WriteGlyphs(configName);
  screen.Write(kNameClose);
  while (screen.WhereX() <= 77) screen.WriteChar(kHorizontal);
  toolkit_.SelectWindow(ui::kDataWindow);
}

void MainScreen::ShowDeviceName(int port, std::string_view label) {
  // COM1 in the left half, COM2 in the right; each label is cut to its half, so neither reaches
  // the other or the frame's corner.
  constexpr int kHalfColumns[] = {3, 41};
  constexpr std::size_t kHalfWidth = 37 - 4;
  if (port < 0 || port > 1) return;
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  const int column = kHalfColumns[port];
  // A longer label shown earlier (a created device's path) is wiped first.
  screen.GotoXY(column, 1);
  for (std::size_t i = 0; i < kHalfWidth + 4; ++i) screen.WriteChar(kHorizontal);
  screen.GotoXY(column, 1);
  screen.Write(kNameOpen);
  screen.WriteGlyphs(label.substr(0, kHalfWidth));
  screen.Write(kNameClose);
  toolkit_.PopWindow();
}

void MainScreen::RefreshStatus() {
  if (!time_.TakeRefreshFlag() && clock_.lastSecond != "AA") return;
  capture::ClockText hour, minute, second;
  capture::TimeText(wallClock_, hour, minute, second);
  if (second == clock_.lastSecond) return;
  clock_.hour = hour;
  clock_.minute = minute;
  clock_.second = second;
  capture::DateText(wallClock_, clock_.year, clock_.month, clock_.day);
  toolkit_.SetCursor(false, false);
  clock_.lastSecond = second;
  secondPassed_ = true;
  DrawStatusFields();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
  if (onSecondShown_) onSecondShown_();
}

void MainScreen::RedrawStatus() {
  if (!drawn_) return;
  // The page brought back shows the fields as they stood when it was saved, whatever was drawn
  // since.
  usageShown_ = false;
  const ui::KeptWindow kept(toolkit_.Screen());
  DrawStatusFields();
}

void MainScreen::DrawStatusFields() {
  ui::TextScreen& screen = toolkit_.Screen();
  // Called from the main loop and from dialogs alike: the indicators have colours of their own,
  // and the caller's colour is given back with its window and cursor.
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.NormalColour();
  screen.GotoXY(kClockColumn, ui::StatusRow(screen));
  screen.Write(clock_.hour + ":" + clock_.minute + ":" + clock_.second);

  const uint16_t usage = ring_.RingUsage();
  const bool overflow = ring_.RingOverflow();
  if (!usageShown_ || usage != lastShownUsage_ || overflow != lastShownOverflow_) {
    usageShown_ = true;
    lastShownUsage_ = usage;
    lastShownOverflow_ = overflow;
    if (overflow) {
      toolkit_.HighlightBlinkColour();
    } else if (usage >= kUsageWarning) {
      toolkit_.NormalBlinkColour();
    } else {
      toolkit_.NormalColour();
    }
    char text[8];
    std::snprintf(text, sizeof text, "%3u%%", static_cast<unsigned>(usage % 1000));
    screen.GotoXY(kUsageColumn, ui::StatusRow(screen));
    screen.Write(text);
    toolkit_.NormalColour();
  }

  if (transmit_.XonXoffEnabled()) {
    screen.GotoXY(kXonColumn, 2);
    if (ring_.XonState()) {
      screen.Write("XON ");
    } else {
      toolkit_.HighlightBlinkColour();
      screen.Write("XOFF");
      toolkit_.NormalColour();
    }
  }

  // In nine-bit mode parity errors mark the ninth bit, so they say nothing about the line.
  const uint16_t errors = ring_.LineErrors();
  const bool nineBitMarks = (errors & platform::kLsrParity) != 0 &&
                            comm_.Settings().codes.ParityCode == capture::kParityNineBit;
  screen.GotoXY(kErrorColumn, ui::StatusRow(screen));
  if ((errors & kErrorBits) == 0 || nineBitMarks) {
    screen.WriteChar(' ');
  } else {
    toolkit_.HighlightBlinkColour();
    screen.WriteChar('E');
    toolkit_.NormalColour();
  }
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

void MainScreen::ForceStatusRefresh() {
  // Every field: the caller may have written over the usage too (a prompt on row 24).
  usageShown_ = false;
  clock_.lastSecond = "AA";
  RefreshStatus();
}

void MainScreen::CloseScreen() {
  drawn_ = false;
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.NormalColour();
  toolkit_.Screen().ClearWindow();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

bool MainScreen::TakeSecondPassed() {
  const bool passed = secondPassed_;
  secondPassed_ = false;
  return passed;
}

}  // namespace veq::shell
