#pragma once

#include <optional>
#include <string>

namespace veq::platform {

// Where the kernel's sysfs tree is; a test gives a folder of its own.
inline constexpr const char* kSysfsRoot = "/sys";

// A USB serial adapter hands received bytes over in batches, at the latest after its latency
// timer's ms (FTDI's default is 16), so no stamp can be finer. The timer as it stands while the
// analyzer holds the adapter: 1 ms where it may be set. `node` is the device's path
// (/dev/ttyUSB0, or a link to it); nothing for a device without such a timer.
std::optional<int> TunedLatencyTimerMs(const std::string& node,
                                       const std::string& sysfs = kSysfsRoot);
// What the user is told of it: "stamps +-16 ms: USB latency timer".
std::string StampResolutionText(int timerMs);

// A serial device tuned for timing while the analyzer holds it: a USB adapter's latency timer
// set to 1 ms where its sysfs file is writable, and the driver's low-latency flag set where it
// has one (TIOCGSERIAL). Restore puts back what was changed; what may not be changed is left
// as it is, without a word.
class UsbTiming {
 public:
  UsbTiming() = default;
  UsbTiming(const UsbTiming&) = delete;
  UsbTiming& operator=(const UsbTiming&) = delete;
  ~UsbTiming() { Restore(); }

  // fd is the open device, node its path; once, before Restore.
  void Tune(int fd, const std::string& node, const std::string& sysfs = kSysfsRoot);
  // While fd is still open.
  void Restore();
  // The device went away: what was set went with it, and whatever comes back under its name is
  // another holder's to set, so nothing is put back.
  void Forget() {
    savedTimerMs_.reset();
    clearLowLatency_ = false;
  }
  // The latency timer now; nothing for a device without one.
  std::optional<int> TimerMs() const { return timerMs_; }

 private:
  int fd_ = -1;
  std::string timerPath_;
  std::optional<int> timerMs_;
  std::optional<int> savedTimerMs_;  // set when the timer was changed
  bool clearLowLatency_ = false;     // the flag was set here
};

}  // namespace veq::platform
