#pragma once

#include <cstdint>

namespace veq::platform {

// Local wall-clock time, one-second resolution is all the analyzer shows.
struct CivilTime {
  int year = 1970;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The only source of time in the core. The Linux clock reads CLOCK_MONOTONIC (vDSO, no system
// call) and the local time; the fake clock advances only when told to or when asked to sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds on a monotonic scale with an arbitrary origin. Thread-safe.
  virtual int64_t MonotonicNs() const = 0;
  virtual CivilTime LocalTime() const = 0;
  // Microseconds since 1970-01-01 00:00 UTC. Thread-safe.
  virtual int64_t UnixTimeUs() const = 0;
  // Blocks the calling thread; the fake clock advances its time instead.
  virtual void SleepMs(int ms) = 0;
};

}  // namespace veq::platform
