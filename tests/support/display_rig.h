#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "strings/StringTable.h"
#include "support/toolkit_rig.h"

namespace veq::display::testing {

// Everything the logs were handed, in order.
class RecordingLog final : public ReceiveLog {
 public:
  struct Logged {
    uint8_t c;
    bool secondary;
    uint8_t lineStatus;
    bool operator==(const Logged&) const = default;
  };

  bool asciiOn = false;
  bool binaryOn = false;
  std::vector<Logged> chars;
  std::vector<std::string> texts;
  std::string binary;
  bool keepEvents = false;  // off, so that logging an event never allocates
  std::vector<capture::LineEvent> events;
  int resets = 0;
  // How many characters had been logged at each EndLogLine that ended a line (as the log's, an
  // end with nothing logged since the last one writes nothing).
  std::vector<size_t> lineEnds;

  bool AsciiLogOn() const override { return asciiOn; }
  bool BinaryLogOn() const override { return binaryOn; }
  void LogChar(uint8_t c, bool secondary, uint8_t lineStatus) override {
    chars.push_back({c, secondary, lineStatus});
  }
  void LogText(std::string_view line) override { texts.emplace_back(line); }
  void LogBinaryChar(uint8_t c) override { binary.push_back(static_cast<char>(c)); }
  void ResetLogLine() override { ++resets; }
  void LogEvent(const capture::LineEvent& event) override { events.push_back(event); }
  bool EventLogOn() const override { return keepEvents; }
  void EndLogLine() override {
    if (chars.size() != (lineEnds.empty() ? 0 : lineEnds.back())) lineEnds.push_back(chars.size());
  }
};

// A trigger that holds back every primary character until a primary "!" releases them all.
class HoldingTrigger final : public TriggerStage {
 public:
  bool armed = false;
  int passes = 0;

  bool TriggerArmed() const override { return armed; }
  void TriggerPass(ReceivedChars& current, ReceivedChars& released) override {
    ++passes;
    if (current.Channel(0) != kChannelLetterPrimary) return;
    if (current.Char(0) == '!') {
      released = held_;
      held_.Clear();
      return;
    }
    held_.Push(current.Char(0), current.Channel(0), current.Status(0));
    current.Clear();
  }

 private:
  ReceivedChars held_;
};

// What a rig of the received-data displays stands on: the simulated toolkit, the capture ring and
// driver, the settings the displays read and a fixed clock. Rig has a DataDisplay `data`, which
// Primary and Secondary dispatch to.
template <class Rig>
struct DisplayFeed {
  ui::testing::ToolkitRig ui;
  capture::EventRing ring;
  capture::TimeBase time{ui.clock};
  capture::PortDriver driver{ring, time, ui.clock, ui.waiter, nullptr, nullptr};
  DisplaySettings display;
  CommSettings comm;
  strings::StringTable strings;
  std::string year = "26", month = "12", day = "23", hour = "10", minute = "20", second = "30";

  DisplayInputs Inputs() {
    return {display, comm, driver, strings, ClockView{year, month, day, hour, minute, second}};
  }
  // The data window selected in the normal colour of the colour set.
  void SelectDataWindow() {
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
    ui.toolkit.SelectWindow(ui::kDataWindow);
  }

  static capture::LineEvent Event(uint8_t kind, uint8_t c, uint8_t lsr = 0, uint8_t msr = 0) {
    capture::LineEvent event;
    event.Present = 1;
    event.Kind = kind;
    event.Char = c;
    event.LineStatus = lsr;
    event.ModemStatus = msr;
    return event;
  }
  void Primary(uint8_t c, uint8_t lsr = 0) {
    Data().DispatchEvent(Event(capture::kKindPrimaryChar, c, lsr));
  }
  void Secondary(uint8_t c, uint8_t lsr = 0) {
    Data().DispatchEvent(Event(capture::kKindSecondaryChar, c, lsr));
  }
  void Primary(std::string_view text) {
    for (const char c : text) Primary(static_cast<uint8_t>(c));
  }

 private:
  DataDisplay& Data() { return static_cast<Rig&>(*this).data; }
};

// The displays with recording hooks. The data window is selected and cleared for the starting
// mode.
struct DisplayRig : DisplayFeed<DisplayRig> {
  RecordingLog log;
  HoldingTrigger trigger;
  DataDisplay data{ui.toolkit, ring, Inputs(), trigger, log};

  explicit DisplayRig(DisplayMode mode = DisplayMode::Hex) {
    SelectDataWindow();
    display.Mode = mode;
    data.ClearDataWindow();
  }

  // Data window coordinates, 1-based.
  std::string Row(int row, int from = 1, int to = 77) const {
    return ui.screen.RowText(row + 3, from + 1, to + 1);
  }
  uint8_t Attr(int column, int row) const { return ui.screen.AttrAt(column + 1, row + 3); }
  WindowPosition Cursor() const { return {ui.screen.WhereX(), ui.screen.WhereY()}; }

  uint8_t Normal() const { return ui.toolkit.NormalAttr(); }
  uint8_t NormalBlink() const { return ui.toolkit.NormalBlinkAttr(); }
  uint8_t Highlight() const { return ui.toolkit.HighlightAttr(); }
  uint8_t HighlightBlink() const { return ui.toolkit.HighlightBlinkAttr(); }
  uint8_t Inverse() const { return ui.toolkit.InverseAttr(); }
};

// A row of the data window padded with spaces to its 77 columns.
inline std::string Padded(std::string text) {
  text.resize(77, ' ');
  return text;
}

}  // namespace veq::display::testing
