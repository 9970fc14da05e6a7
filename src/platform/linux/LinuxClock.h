#pragma once

#include <ctime>

#include "platform/Clock.h"

namespace veq::platform {

// The machine's clocks: CLOCK_MONOTONIC from the vDSO (no system call per read), the local time
// zone for civil time, and real sleeps.
class LinuxClock final : public Clock {
 public:
  int64_t MonotonicNs() const override;
  CivilTime LocalTime() const override;
  int64_t UnixTimeUs() const override;
  // Sleeps the whole time even when a signal interrupts the sleep.
  void SleepMs(int ms) override;
};

// CLOCK_MONOTONIC in nanoseconds, the clock the kernel's own waits run on.
int64_t KernelMonotonicNs();

// The civil time of an instant in the local time zone (TZ).
CivilTime LocalTimeAt(std::time_t instant);

}  // namespace veq::platform
