#include "platform/linux/DeviceWatch.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace veq::platform {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of the path, or the nearest one above it that exists.
std::string NearestDirectory(const std::string& path) {
  std::string folder = path;
  while (true) {
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return ".";
    folder.resize(slash == 0 ? 1 : slash);
    if (folder == "/" || IsDirectory(folder)) return folder;
  }
}

}  // namespace

DeviceWatch::DeviceWatch(std::string path) : path_(std::move(path)) {
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  Rearm();
  udev_ = udev_new();
  if (udev_ != nullptr) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ != nullptr &&
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) == 0 &&
      udev_monitor_enable_receiving(monitor_) == 0) {
    udevFd_ = udev_monitor_get_fd(monitor_);
  }
}

DeviceWatch::~DeviceWatch() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
  if (inotifyFd_ >= 0) close(inotifyFd_);
}

void DeviceWatch::Rearm() {
  if (inotifyFd_ < 0) return;
  // A name made, moved in or changed (a link replaced, a node's permissions set by udev), or the
  // folder itself gone.
  const int watch =
      inotify_add_watch(inotifyFd_, NearestDirectory(path_).c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  // The same folder keeps its watch. Removing it first would queue an IN_IGNORED event, which
  // wakes the watcher, whose Drain would remove it again: a loop that never sleeps.
  if (watch_ >= 0 && watch != watch_) inotify_rm_watch(inotifyFd_, watch_);
  watch_ = watch;
}

void DeviceWatch::Drain() {
  if (inotifyFd_ >= 0) {
    alignas(inotify_event) char buffer[4096];
    while (read(inotifyFd_, buffer, sizeof buffer) > 0) {
    }
  }
  if (monitor_ != nullptr && udevFd_ >= 0) {
    while (udev_device* device = udev_monitor_receive_device(monitor_)) udev_device_unref(device);
  }
  Rearm();
}

}  // namespace veq::platform
