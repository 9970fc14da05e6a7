#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/demo/DemoSerialPort.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {

// Turns a DEVICE of the command line into a port: "pty" creates a pseudo-terminal (its Name()
// is the path for other programs), "demo" the built-in demo line, "tcp:HOST:PORT" and
// "rfc2217:HOST:PORT" a remote line, anything else is a tty path, opened again when its device
// comes back after it was lost.
// COM1 and COM2 on "demo" share one demo line.
class SerialDeviceOpener {
 public:
  explicit SerialDeviceOpener(Clock& clock) : clock_(clock) {}

  // com says which end of the demo line "demo" stands for. On failure the result carries the
  // reason ("/dev/ttyUSB9: No such file or directory"). A device already opened for the other
  // port is refused as such, not as in use by another program.
  OpenResult<SerialPort> Open(std::string_view device, DemoChannel com);

 private:
  struct Opened {
    uint64_t device = 0;  // st_rdev
    DemoChannel com = DemoChannel::Com1;
  };

  Clock& clock_;
  std::shared_ptr<DemoLine> demoLine_;
  std::vector<Opened> opened_;
};

}  // namespace veq::platform
