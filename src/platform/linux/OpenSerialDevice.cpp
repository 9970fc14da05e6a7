/*
 * Picks the port class from the device string, trying the fixed words and the network forms before
 * it takes the string as a path. The demo line and the list of opened devices outlive a call, so
 * what one COM port opened affects the other's call.
 */
#include "platform/linux/OpenSerialDevice.h"

#include <sys/stat.h>

#include <string>

#include "platform/linux/NetSerialPort.h"
#include "platform/linux/ReconnectingTtyPort.h"

namespace veq::platform {

OpenResult<SerialPort> SerialDeviceOpener::Open(std::string_view device, DemoChannel com) {
  if (device.empty()) return Failure{"No device given"};
  if (device == "demo") {
    if (!demoLine_) demoLine_ = std::make_shared<DemoLine>(clock_);
    return std::unique_ptr<SerialPort>(std::make_unique<DemoSerialPort>(demoLine_, com));
  }
  if (NetSerialPort::IsNetDevice(device)) {
    auto opened = NetSerialPort::Open(device, clock_);
    if (!opened) return Failure{opened.error()};
    return std::unique_ptr<SerialPort>(std::move(opened).value());
  }
  if (device == "pty") {
    auto created = TtySerialPort::CreatePty(clock_);
    if (!created) return Failure{created.error()};
    return std::unique_ptr<SerialPort>(std::move(created).value());
  }
  const std::string path(device);
  struct stat info {};
  // When stat fails or the path is no character device, the duplicate check and the record are
  // skipped and the path still goes to ReconnectingTtyPort.
  const bool isDevice = stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  if (isDevice) {
    for (const Opened& other : opened_) {
      // Device numbers are compared, not paths, so a link and its target count as one device.
      if (other.device == info.st_rdev && other.com != com) {
        return Failure{path + ": the same device as " +
                       (other.com == DemoChannel::Com1 ? "COM1" : "COM2")};
      }
    }
  }
  // A path names a device that may go and come back (a USB adapter, its by-id link).
  auto opened = ReconnectingTtyPort::Open(path, clock_);
  if (!opened) return Failure{opened.error()};
  // Recorded only after success, so a failed open does not block the other port.
  if (isDevice) opened_.push_back({static_cast<uint64_t>(info.st_rdev), com});
  return std::unique_ptr<SerialPort>(std::move(opened).value());
}

}  // namespace veq::platform
