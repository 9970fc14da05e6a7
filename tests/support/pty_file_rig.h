#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/TtySerialPort.h"
#include "strings/StringTable.h"
#include "support/line_rig.h"
#include "transmit/FileTransmit.h"

namespace veq::transmit::testing {

// File transmission on a pseudo-terminal that the analyzer created, with the data display below
// it; the screen runs on the fake clock, the line on the real one. port is null, and openError
// says why, where no pseudo-terminal could be made.
struct PtyFileRig {
  platform::LinuxClock lineClock;
  std::string openError;
  std::unique_ptr<platform::TtySerialPort> port = [this] {
    auto opened = platform::TtySerialPort::CreatePty(lineClock);
    if (!opened) {
      openError = opened.error();
      return std::unique_ptr<platform::TtySerialPort>();
    }
    return std::move(*opened);
  }();
  display::testing::LineRig line{port.get()};
  strings::StringTable table;
  std::string year = "26", month = "12", day = "24", hour = "20", minute = "10", second = "00";
  display::NoReceiveLog log;
  display::NoTrigger trigger;
  display::DataDisplay data{
      line.ui.toolkit, line.ring,
      display::DisplayInputs{line.display, line.comm.Settings(), line.driver, table,
                             display::ClockView{year, month, day, hour, minute, second}},
      trigger, log};
  FileTransmit files{line.ui.toolkit,
                     line.driver,
                     line.ring,
                     line.comm,
                     line.signals,
                     data,
                     line.transmit,
                     line.ui.files,
                     line.ui.clock,
                     FileTransmitHooks{[] {}, [] { return std::vector<std::string>(); }, [] {},
                                       [] { return std::string(); }}};

  PtyFileRig() {
    line.comm.ResetCommParams();
    line.comm.ReprogramPorts();
    line.ui.toolkit.SelectWindow(ui::kDataWindow);
  }
};

}  // namespace veq::transmit::testing
