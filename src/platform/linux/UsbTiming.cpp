/*
 * Finds a USB serial adapter's latency timer file in sysfs, lowers the timer to 1 ms while the
 * device is held, and sets the driver's low-latency flag by ioctl. Tune records only the changes
 * that succeeded and Restore undoes those, so Restore needs the same descriptor still open.
 * TunedLatencyTimerMs predicts the outcome from the same file without changing it.
 */
#include "platform/linux/UsbTiming.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace veq::platform {
namespace {

constexpr int kTunedTimerMs = 1;

// The tty's name (ttyUSB0) from its path, through any link (/dev/serial/by-id/...).
std::string TtyName(const std::string& node) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(node.c_str(), nullptr), &std::free);
  const std::string path = real ? std::string(real.get()) : node;
  // Without a slash, rfind gives npos and npos + 1 wraps to 0, so a bare name is kept whole.
  return path.substr(path.rfind('/') + 1);
}

std::string TimerPath(const std::string& node, const std::string& sysfs) {
  return sysfs + "/bus/usb-serial/devices/" + TtyName(node) + "/latency_timer";
}

std::optional<int> ReadTimer(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  int ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // The whole line must be a number: "16" passes, while "16 ms" or an empty line counts as no
  // timer.
  if (error != std::errc{} || end != text.data() + text.size() || ms < 0) return std::nullopt;
  return ms;
}

bool WriteTimer(const std::string& path, int ms) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  out << ms << '\n';
  // Flushing now makes a refused write show in the stream's state before it is tested.
  out.flush();
  return static_cast<bool>(out);
}

bool Writable(const std::string& path) {
  // Append mode tests for write access without emptying the file.
  return std::ofstream(path, std::ios::out | std::ios::app).is_open();
}

}  // namespace

std::optional<int> TunedLatencyTimerMs(const std::string& node, const std::string& sysfs) {
  const std::string path = TimerPath(node, sysfs);
  const std::optional<int> ms = ReadTimer(path);
  if (!ms) return std::nullopt;
  return *ms > kTunedTimerMs && Writable(path) ? kTunedTimerMs : *ms;
}

std::string StampResolutionText(int timerMs) {
  return "stamps +-" + std::to_string(timerMs) + " ms: USB latency timer";
}

void UsbTiming::Tune(int fd, const std::string& node, const std::string& sysfs) {
  fd_ = fd;
  timerPath_ = TimerPath(node, sysfs);
  timerMs_ = ReadTimer(timerPath_);
  if (timerMs_ && *timerMs_ > kTunedTimerMs && WriteTimer(timerPath_, kTunedTimerMs)) {
    savedTimerMs_ = timerMs_;
    // The driver may round what it was given: the file says what holds now.
    timerMs_ = ReadTimer(timerPath_);
  }
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    clearLowLatency_ = ioctl(fd, TIOCSSERIAL, &serial) == 0;
  }
}

void UsbTiming::Restore() {
  if (savedTimerMs_) {
    WriteTimer(timerPath_, *savedTimerMs_);
    timerMs_ = savedTimerMs_;
    savedTimerMs_.reset();
  }
  if (clearLowLatency_) {
    // The settings are read afresh, so that clearing this one flag keeps whatever else has changed
    // since Tune.
    serial_struct serial{};
    if (ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
      serial.flags &= ~ASYNC_LOW_LATENCY;
      ioctl(fd_, TIOCSSERIAL, &serial);
    }
    clearLowLatency_ = false;
  }
}

}  // namespace veq::platform
