#pragma once

#include <functional>
#include <string>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/CommSetup.h"
#include "display/DisplaySettings.h"
#include "display/Indicators.h"
#include "display/ModemSignals.h"
#include "platform/SerialPort.h"
#include "platform/sim/SimSerialPort.h"
#include "support/toolkit_rig.h"
#include "transmit/KeyboardTransmit.h"
#include "transmit/settings/TransmitSettings.h"

namespace veq::display::testing {

// The status rows' pieces on the simulated toolkit: the driver over a given port as COM1 (none
// by default; with kSimLine the rig's own simulated port on the fake clock), the communication
// setup, the indicators and the keyboard transmission, in the colour set.
struct LineRig {
  struct SimLine {};
  static constexpr SimLine kSimLine{};

  explicit LineRig(platform::SerialPort* com1 = nullptr)
      : driver(ring, time, ui.clock, ui.waiter, com1, nullptr) {
    Start();
  }
  explicit LineRig(SimLine) : driver(ring, time, ui.clock, ui.waiter, &sim, nullptr) { Start(); }
  void Start() {
    ui.toolkit.SetDialogContext({CountedRefresh(), {}, {}, nullptr});
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
  }
  // The dialog context's status refresh: counted, then onRefresh. A rig that sets a context of
  // its own keeps the count with it.
  std::function<void()> CountedRefresh() {
    return [this] {
      ++refreshes;
      if (onRefresh) onRefresh();
    };
  }

  ui::testing::ToolkitRig ui;
  platform::SimSerialPort sim{"/dev/ttyUSB0", &ui.clock};
  capture::EventRing ring;
  capture::TimeBase time{ui.clock};
  capture::LineEvent event;
  capture::PortDriver driver;
  DisplaySettings display;
  Indicators indicators{ui.toolkit, display, driver};
  transmit::TransmitSettings transmitSettings;
  ModemSignals signals{ui.toolkit, driver, transmitSettings};
  CommSetup comm{ui.toolkit, driver, event, transmitSettings, signals, indicators};
  // Called for every status refresh a screen asks for.
  std::function<void()> onRefresh;
  int refreshes = 0;
  transmit::KeyboardTransmit transmit{
      ui.toolkit, driver, ring, transmitSettings, signals, ui.clock, [this](bool setupActive) {
        comm.DrawCommLine(setupActive);
      }};

  std::string Row(int row, int from = 1, int to = 80) const {
    return ui.screen.RowText(row, from, to);
  }
  uint8_t Attr(int column, int row) const { return ui.screen.AttrAt(column, row); }
};

}  // namespace veq::display::testing
