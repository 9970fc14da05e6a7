#include "platform/linux/OpenSerialDevice.h"

#include <string>

namespace veq::platform {

OpenResult<SerialPort> SerialDeviceOpener::Open(std::string_view device, DemoChannel com) {
  if (device.empty()) return Failure{"No device given"};
  if (device == "demo") {
    if (!demoLine_) demoLine_ = std::make_shared<DemoLine>(clock_);
    return std::unique_ptr<SerialPort>(std::make_unique<DemoSerialPort>(demoLine_, com));
  }
  auto opened = device == "pty" ? TtySerialPort::CreatePty(clock_)
                                : TtySerialPort::OpenDevice(std::string(device), clock_);
  if (!opened) return Failure{opened.error()};
  return std::unique_ptr<SerialPort>(std::move(opened).value());
}

}  // namespace veq::platform
