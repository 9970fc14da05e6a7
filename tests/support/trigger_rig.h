#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/DataDisplay.h"
#include "strings/StringTable.h"
#include "support/display_rig.h"
#include "support/toolkit_rig.h"
#include "trigger/TriggerEngine.h"

namespace veq::trigger::testing {

// The trigger engine between dispatch and the HEX display, on the simulated toolkit, with every
// log on and recorded, and the answers it sends recorded.
struct TriggerRig {
  ui::testing::ToolkitRig ui;
  capture::EventRing ring;
  capture::TimeBase time{ui.clock};
  capture::PortDriver driver{ring, time, ui.clock, ui.waiter, nullptr, nullptr};
  display::DisplaySettings display;
  display::CommSettings comm;
  strings::StringTable strings;
  std::string year = "26", month = "12", day = "24", hour = "10", minute = "20", second = "30";
  display::testing::RecordingLog log;
  std::vector<int> sent;
  // Runs inside the answer, after it is recorded.
  std::function<void(int)> duringAnswer;
  TriggerEngine engine{ui.toolkit, strings, comm, ui.clock, [this](int n) {
                         sent.push_back(n);
                         if (duringAnswer) duringAnswer(n);
                       }};
  display::DataDisplay data{
      ui.toolkit, ring,
      display::DisplayInputs{display, comm, driver, strings,
                             display::ClockView{year, month, day, hour, minute, second}},
      engine, log};

  TriggerRig() {
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
    ui.toolkit.SelectWindow(ui::kDataWindow);
    log.asciiOn = true;
    log.binaryOn = true;
    data.ClearDataWindow();
    // As at a start without a configuration.
    engine.LoadTrigger({}, 0);
  }

  TriggerSettings& Settings() { return engine.Settings(); }
  // String 1 as the pattern.
  void Pattern(std::string_view text) {
    strings.String(1).SetText(text);
    Settings().TriggerStringNo = 1;
  }
  // Alt A with the settings as they stand.
  void Arm() { engine.ToggleTrigger(); }

  void Primary(uint8_t c, uint8_t lsr = 0) {
    data.DispatchEvent(display::testing::DisplayRig::Event(capture::kKindPrimaryChar, c, lsr));
  }
  void Secondary(uint8_t c, uint8_t lsr = 0) {
    data.DispatchEvent(display::testing::DisplayRig::Event(capture::kKindSecondaryChar, c, lsr));
  }
  void Primary(std::string_view text) {
    for (const char c : text) Primary(static_cast<uint8_t>(c));
  }

  // Every character that reached the displays and the logs, in order.
  const std::string& Shown() const { return log.binary; }
  // Row 2 of the screen from column 16, the indicator's ten columns.
  std::string Indicator() const { return ui.screen.RowText(2, 16, 25); }
};

}  // namespace veq::trigger::testing
