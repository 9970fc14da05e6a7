#include "display/DataDisplay.h"

#include <array>
#include <string_view>

namespace veq::display {
namespace {

constexpr int kModeLabelColumn = 3;
constexpr int kModeLabelRow = 2;
constexpr std::array<std::string_view, 5> kModeLabels = {"HEX", "TTY", "CNT", "cnt", "tty"};

bool KnownMode(DisplayMode mode) {
  return static_cast<size_t>(mode) < kModeLabels.size();
}

bool IsCharacterEvent(uint8_t kind) {
  return kind == capture::kKindPrimaryChar || kind == capture::kKindSecondaryChar;
}

}  // namespace

DataDisplay::DataDisplay(ui::Toolkit& toolkit, capture::EventRing& ring,
                         const DisplayInputs& inputs, TriggerStage& trigger, ReceiveLog& log)
    : toolkit_(toolkit),
      ring_(ring),
      display_(inputs.display),
      trigger_(trigger),
      log_(log),
      hex_(toolkit, inputs.display, inputs.comm),
      tty_(toolkit, inputs),
      cnt_(toolkit, inputs.display, inputs.driver, log) {}

void DataDisplay::DispatchEvent(capture::LineEvent event) {
  const bool secondary =
      event.Kind == capture::kKindSecondaryChar || event.Kind == capture::kKindSecondaryModem;
  current_.Clear();
  current_.Push(event.Char, secondary ? kChannelLetterSecondary : kChannelLetterPrimary,
                event.LineStatus);
  // Modem-status changes never pass the trigger, and in the CNT modes it is not consulted.
  if (IsCharacterEvent(event.Kind) && trigger_.TriggerArmed() &&
      (display_.Mode == DisplayMode::Hex || display_.Mode == DisplayMode::Tty ||
       display_.Mode == DisplayMode::TtyNoNewline)) {
    released_.Clear();
    trigger_.TriggerPass(current_, released_);
    if (!released_.Empty()) DispatchChars(released_, event);
  }
  DispatchChars(current_, event);
}

void DataDisplay::DispatchChars(const ReceivedChars& chars, const capture::LineEvent& event) {
  const bool characterEvent = IsCharacterEvent(event.Kind);
  const bool asciiLog = log_.AsciiLogOn();
  const bool binaryLog = log_.BinaryLogOn();
  ui::TextScreen& screen = toolkit_.Screen();
  for (size_t i = 0; i < chars.Length(); ++i) {
    const uint8_t c = chars.Char(i);
    const bool secondary = chars.Channel(i) == kChannelLetterSecondary;
    if (!KnownMode(display_.Mode)) {
      // A damaged mode: HEX again, with the cursor where HEX needs it; this character is not
      // shown.
      display_.Mode = DisplayMode::Hex;
      ClearDataWindow();
    } else {
      switch (display_.Mode) {
        case DisplayMode::Hex:
          if (characterEvent) {
            if (!display_.MuteOn) hex_.ShowHexChar(c, secondary, chars.Status(i));
            if (asciiLog) log_.LogChar(c, secondary, chars.Status(i));
          }
          break;
        case DisplayMode::Tty:
        case DisplayMode::TtyNoNewline:
          if (characterEvent) {
            if (!display_.MuteOn) tty_.ShowTtyChar(c, secondary);
            if (asciiLog) log_.LogChar(c, secondary, chars.Status(i));
          }
          break;
        case DisplayMode::Cnt:
        case DisplayMode::CntTraces:
          // Every kind of event; mute and the ASCII log are the CNT display's own business.
          cnt_.ShowCntEvent(event);
          break;
      }
    }
    if (binaryLog && characterEvent) log_.LogBinaryChar(c);
    displayCursor_ = {screen.WhereX(), screen.WhereY()};
  }
  ring_.SetRingUsage(event.Usage);
}

void DataDisplay::PlaceCursorForMode() {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.ClearWindow();
  if (display_.Mode == DisplayMode::Hex) screen.GotoXY(kHexTextColumn, 1);
  displayCursor_ = {screen.WhereX(), screen.WhereY()};
}

void DataDisplay::ClearDataWindow() {
  PlaceCursorForMode();
  DrawModeLabel();
  log_.ResetLogLine();
  cnt_.ResetCntState();
}

void DataDisplay::ClearOnHome() {
  PlaceCursorForMode();
}

void DataDisplay::CycleDisplayMode() {
  const auto mode = static_cast<size_t>(display_.Mode);
  display_.Mode =
      mode + 1 < kModeLabels.size() ? static_cast<DisplayMode>(mode + 1) : DisplayMode::Hex;
  ClearDataWindow();
}

void DataDisplay::DrawModeLabel() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(kModeLabelColumn, kModeLabelRow);
  toolkit_.NormalColour();
  // A mode outside the table shows as a blank field.
  const auto mode = static_cast<size_t>(display_.Mode);
  screen.WriteGlyphs(mode < kModeLabels.size() ? kModeLabels[mode] : "   ");
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

}  // namespace veq::display
