#pragma once

#include <array>
#include <string>

// libudev's handles, declared here so that only the source includes the library's header.
struct udev;
struct udev_monitor;

namespace veq::platform {

// Says when a device path may have come back, without looking at the disk in a loop: inotify on
// the nearest directory of the path that exists (the folder of a /dev/serial/by-id link, /dev
// for a device node, the folder of a link a test made), and udev's "add" events for ttys where
// udev runs. Either only says "look again"; the caller tries to open the path.
class DeviceWatch {
 public:
  explicit DeviceWatch(std::string path);
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Descriptors to poll for reading; -1 for a source this machine does not have.
  std::array<int, 2> Fds() const { return {inotifyFd_, udevFd_}; }
  // Takes what is pending and watches afresh, so that a directory that has appeared since (the
  // by-id folder made again) is watched in its turn.
  void Drain();

 private:
  void Rearm();

  const std::string path_;
  int inotifyFd_ = -1;
  int watch_ = -1;
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  int udevFd_ = -1;
};

}  // namespace veq::platform
