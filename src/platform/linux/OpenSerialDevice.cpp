#include "platform/linux/OpenSerialDevice.h"

#include <string>

namespace veq::platform {

OpenResult<SerialPort> SerialDeviceOpener::Open(std::string_view device, DemoChannel com) {
  OpenResult<SerialPort> result;
  if (device.empty()) {
    result.error = "No device given";
    return result;
  }
  if (device == "demo") {
    if (!demoLine_) demoLine_ = std::make_shared<DemoLine>(clock_);
    result.port = std::make_unique<DemoSerialPort>(demoLine_, com);
    return result;
  }
  auto opened = device == "pty" ? TtySerialPort::CreatePty(clock_)
                                : TtySerialPort::OpenDevice(std::string(device), clock_);
  result.port = std::move(opened.port);
  result.error = std::move(opened.error);
  return result;
}

}  // namespace veq::platform
