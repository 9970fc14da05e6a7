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
#include "support/toolkit_rig.h"
#include "transmit/KeyboardTransmit.h"

namespace veq::display::testing {

// The status rows' pieces on the simulated toolkit: the driver over the given ports (none by
// default), the communication setup, the indicators and the keyboard transmission, in the
// colour set.
struct LineRig {
  explicit LineRig(platform::SerialPort* com1 = nullptr, platform::SerialPort* com2 = nullptr)
      : driver(ring, time, ui.clock, ui.waiter, com1, com2) {
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
  }

  ui::testing::ToolkitRig ui;
  capture::EventRing ring;
  capture::TimeBase time{ui.clock};
  capture::LineEvent event;
  capture::PortDriver driver;
  DisplaySettings display;
  Indicators indicators{ui.toolkit, display, driver};
  ModemSignals signals{ui.toolkit, driver, comm};
  CommSetup comm{ui.toolkit, driver, event, signals, indicators};
  // Called for every status refresh the transmission asks for.
  std::function<void()> onRefresh;
  int refreshes = 0;
  transmit::KeyboardTransmit transmit{ui.toolkit, driver, ring, comm, signals, ui.clock, [this] {
                                        ++refreshes;
                                        if (onRefresh) onRefresh();
                                      }};

  std::string Row(int row, int from = 1, int to = 80) const {
    return ui.screen.RowText(row, from, to);
  }
  uint8_t Attr(int column, int row) const { return ui.screen.AttrAt(column, row); }
};

}  // namespace veq::display::testing
