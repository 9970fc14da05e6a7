#include "display/DataDisplay.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "capture/PortDriver.h"
#include "capture/TimeBase.h"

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
      cnt_(toolkit, inputs.display, inputs.driver, log),
      comm_(inputs.comm) {}

void DataDisplay::DispatchEvent(capture::LineEvent event) {
  if (log_.EventLogOn()) log_.LogEvent(event);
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

int DataDisplay::DispatchRun(capture::LineEvent& event, int most, uint8_t modemStatus) {
  // A frame gap may end a line before any character, and the trigger may hold any back: those
  // take the characters one by one.
  if (display_.Mode != DisplayMode::Hex || gapOn_ || trigger_.TriggerArmed()) return 0;
  const std::span<const uint16_t> waiting = ring_.BatchWaiting();
  constexpr int kWords = capture::EventRing::kEventWords;
  const int end = std::min(most, static_cast<int>(waiting.size() / kWords));
  run_.Clear();
  for (int i = 0; i < end; ++i) {
    const uint16_t* words = &waiting[static_cast<size_t>(i) * kWords];
    const auto kind = static_cast<uint8_t>(words[0] >> 8);
    const auto c = static_cast<uint8_t>(words[0] & 0xFF);
    const auto lineStatus = static_cast<uint8_t>(words[1] >> 8);
    if (!IsCharacterEvent(kind) || (words[1] & 0xFF) != modemStatus ||
        !hex_.ShowsPlain(c, lineStatus)) {
      break;
    }
    run_.Push(c,
              kind == capture::kKindSecondaryChar ? kChannelLetterSecondary : kChannelLetterPrimary,
              lineStatus);
  }
  const int n = static_cast<int>(run_.Length());
  if (n == 0) return 0;
  // One look at the shared count for the whole run.
  const int words = ring_.WordCount();
  ring_.HandOut(n);
  // Each event's record for the event log, else only the last one's for the caller.
  const bool eventLog = log_.EventLogOn();
  for (int i = eventLog ? 0 : n - 1; i < n; ++i) {
    capture::EventRing::Decode(&waiting[static_cast<size_t>(i) * kWords], event);
    event.Usage = capture::EventRing::UsageOf(words - (i + 1) * kWords);
    if (eventLog) log_.LogEvent(event);
  }
  if (!display_.MuteOn) hex_.ShowPlainChars(run_);
  if (log_.AsciiLogOn()) {
    for (int i = 0; i < n; ++i) {
      log_.LogChar(run_.Char(i), run_.Channel(i) == kChannelLetterSecondary, run_.Status(i));
    }
  }
  if (log_.BinaryLogOn()) {
    for (int i = 0; i < n; ++i) log_.LogBinaryChar(run_.Char(i));
  }
  ui::TextScreen& screen = toolkit_.Screen();
  displayCursor_ = {screen.WhereX(), screen.WhereY()};
  ring_.SetRingUsage(event.Usage);
  return n;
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
            if (gapOn_ && AfterFrameGap(secondary, event)) {
              if (!display_.MuteOn && !hex_.AtLineStart()) hex_.HexNewLine();
              if (asciiLog) log_.EndLogLine();
            }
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

void DataDisplay::SetFrameGap(bool automatic, int64_t us) {
  gapOn_ = true;
  gapAuto_ = automatic;
  gapUs_ = us;
}

bool DataDisplay::AfterFrameGap(bool secondary, const capture::LineEvent& event) {
  const Stamp before =
      std::exchange(lastChar_[secondary ? 1 : 0], Stamp{true, event.Ticks, event.TimerCount});
  // The first byte a channel ever brings starts a frame too (the first answer is not the
  // request's line).
  if (!before.seen) return true;
  // The tick count wraps about once an hour; the difference of two stamps wraps with it.
  const auto ticks = static_cast<uint16_t>(event.Ticks - before.ticks);
  const double us = (capture::EventSeconds(ticks, event.TimerCount) -
                     capture::EventSeconds(0, before.timerCount)) *
                    1e6;
  // A stamp is the end of its character: the silence before it leaves out its own time.
  const double characterUs =
      static_cast<double>(capture::LineParamsFor(comm_.codes).CharacterNs()) / 1e3;
  const double silenceUs = us - characterUs;
  constexpr double kModbusCharacters = 3.5;
  const double gapUs = gapAuto_ ? kModbusCharacters * characterUs : static_cast<double>(gapUs_);
  return silenceUs >= gapUs;
}

void DataDisplay::PlaceCursorForMode() {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.ClearWindow();
  screen.SetHistoryKind(display_.Mode == DisplayMode::Hex ? ui::History::Kind::Hex
                                                          : ui::History::Kind::Text);
  if (display_.Mode == DisplayMode::Hex) screen.GotoXY(kHexTextColumn, 1);
  tty_.StartRow();
  displayCursor_ = {screen.WhereX(), screen.WhereY()};
}

void DataDisplay::ClearDataWindow() {
  PlaceCursorForMode();
  DrawModeLabel();
  log_.ResetLogLine();
  cnt_.ResetCntState();
}

void DataDisplay::ClearOnHome() {
  toolkit_.Screen().KeepWindowInHistory();
  PlaceCursorForMode();
}

void DataDisplay::CycleDisplayMode() {
  toolkit_.Screen().KeepWindowInHistory();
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
