#include "platform/linux/OpenSerialDevice.h"

#include <sys/stat.h>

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
  if (device == "pty") {
    auto created = TtySerialPort::CreatePty(clock_);
    result.port = std::move(created.port);
    result.error = std::move(created.error);
    return result;
  }
  const std::string path(device);
  struct stat info {};
  const bool isDevice = stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  if (isDevice) {
    for (const Opened& other : opened_) {
      if (other.device == info.st_rdev && other.com != com) {
        result.error =
            path + ": the same device as " + (other.com == DemoChannel::Com1 ? "COM1" : "COM2");
        return result;
      }
    }
  }
  auto opened = TtySerialPort::OpenDevice(path, clock_);
  result.port = std::move(opened.port);
  result.error = std::move(opened.error);
  if (result.port && isDevice) opened_.push_back({static_cast<uint64_t>(info.st_rdev), com});
  return result;
}

}  // namespace veq::platform
