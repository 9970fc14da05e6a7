/*
 * Reads the system's realtime and monotonic clocks as single integers, breaks instants into local
 * civil time, and sleeps for whole milliseconds.
 */
#include "platform/linux/LinuxClock.h"

#include <cerrno>
#include <ctime>

namespace veq::platform {

int64_t LinuxClock::UnixTimeUs() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The fraction is cut, not rounded: 2 s and 3,999 ns give 2,000,003.
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

int64_t KernelMonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t LinuxClock::MonotonicNs() const {
  return KernelMonotonicNs();
}

CivilTime LinuxClock::LocalTime() const {
  return LocalTimeAt(time(nullptr));
}

CivilTime LocalTimeAt(std::time_t instant) {
  tm local{};
  localtime_r(&instant, &local);
  CivilTime civil;
  // tm counts years from 1900 and months from 0: 124 and 0 become January 2024.
  civil.year = local.tm_year + 1900;
  civil.month = local.tm_mon + 1;
  civil.day = local.tm_mday;
  civil.hour = local.tm_hour;
  civil.minute = local.tm_min;
  civil.second = local.tm_sec;
  return civil;
}

void LinuxClock::SleepMs(int ms) {
  if (ms <= 0) return;
  // nanosleep rejects a tv_nsec of a full second or more, hence the split: 1500 ms becomes 1 s and
  // 500,000,000 ns.
  timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  // nanosleep leaves the time still to sleep in its second argument when a signal cuts it short.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace veq::platform
