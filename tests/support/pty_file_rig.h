#pragma once

#include <functional>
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

// File transmission on a pseudo-terminal that the analyzer created (or the port open gives),
// with the data display below it; the screen runs on the fake clock, the line on the real one.
// port is null, and openError says why, where the port could not be made.
struct PtyFileRig {
  using Opener =
      std::function<platform::Result<std::unique_ptr<platform::SerialPort>>(platform::Clock&)>;

  platform::LinuxClock lineClock;
  std::string openError;
  std::unique_ptr<platform::SerialPort> port;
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
  FileTransmit files{
      line.ui.toolkit,
      line.driver,
      line.ring,
      line.comm.Settings(),
      line.signals,
      data,
      line.transmit,
      line.ui.files,
      line.ui.clock,
      FileTransmitHooks{
          [] { return std::vector<std::string>(); }, [] {}, [] { return std::string(); }, {}}};

  PtyFileRig()
      : PtyFileRig(
            [](platform::Clock& clock) -> platform::Result<std::unique_ptr<platform::SerialPort>> {
              auto opened = platform::TtySerialPort::CreatePty(clock);
              if (!opened) return platform::Failure{opened.error()};
              return std::unique_ptr<platform::SerialPort>(std::move(*opened));
            }) {}
  explicit PtyFileRig(const Opener& open) : port(Open(open)) {
    line.comm.ResetCommParams();
    line.comm.ReprogramPorts();
    line.ui.toolkit.SelectWindow(ui::kDataWindow);
  }

 private:
  std::unique_ptr<platform::SerialPort> Open(const Opener& open) {
    auto opened = open(lineClock);
    if (!opened) {
      openError = opened.error();
      return nullptr;
    }
    return std::move(*opened);
  }
};

}  // namespace veq::transmit::testing
