#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/DataDisplay.h"
#include "support/display_rig.h"
#include "trigger/TriggerEngine.h"

namespace veq::trigger::testing {

// The trigger engine between dispatch and the HEX display, on the simulated toolkit, with every
// log on and recorded, and the answers it sends recorded.
struct TriggerRig : display::testing::DisplayFeed<TriggerRig> {
  display::testing::RecordingLog log;
  std::vector<int> sent;
  // Runs inside the answer, after it is recorded.
  std::function<void(int)> duringAnswer;
  TriggerEngine engine{ui.toolkit, strings, comm, ui.clock, [this](int n) {
                         sent.push_back(n);
                         if (duringAnswer) duringAnswer(n);
                       }};
  display::DataDisplay data{ui.toolkit, ring, Inputs(), engine, log};

  TriggerRig() {
    day = "24";
    SelectDataWindow();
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

  // Every character that reached the displays and the logs, in order.
  const std::string& Shown() const { return log.binary; }
  // Row 2 of the screen from column 16, the indicator's ten columns.
  std::string Indicator() const { return ui.screen.RowText(2, 16, 25); }
};

}  // namespace veq::trigger::testing
