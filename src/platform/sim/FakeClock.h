#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Clock.h"

namespace veq::platform {

// Time that moves only when told: Advance and SleepMs move it forward at once and let the
// simulated devices registered here deliver, on the calling thread and in time order, whatever
// falls due on the way.
class FakeClock final : public Clock {
 public:
  // Something that has input scheduled at future times.
  class Listener {
   public:
    virtual ~Listener() = default;
    // The earliest time at which something is due, if anything is.
    virtual std::optional<int64_t> NextDueNs() const = 0;
    // Delivers everything due at or before nowNs.
    virtual void DeliverDue(int64_t nowNs) = 0;
  };

  explicit FakeClock(int64_t startNs = 0);

  int64_t MonotonicNs() const override { return nowNs_.load(std::memory_order_acquire); }
  // The local time set last, moved on by the time that has passed since.
  CivilTime LocalTime() const override;
  // 2026-12-23 10:20:30 UTC at time 0, moving with the fake time.
  int64_t UnixTimeUs() const override { return kUnixStartUs + MonotonicNs() / 1000; }
  static constexpr int64_t kUnixStartUs = 1'798'021'230'000'000;
  void SleepMs(int ms) override;

  void Advance(int64_t ns);
  // Moves forward to an absolute time (never back).
  void AdvanceTo(int64_t ns);
  void SetLocalTime(const CivilTime& time);

  void AddListener(Listener& listener);
  void RemoveListener(Listener& listener);
  std::optional<int64_t> NextDueNs() const;

  // How often and how long SleepMs was called, for tests of waiting code.
  int SleepCount() const;
  int64_t SleptMs() const;

 private:
  std::atomic<int64_t> nowNs_;
  mutable std::mutex mutex_;
  std::vector<Listener*> listeners_;
  CivilTime localTime_{2005, 3, 2, 9, 5, 7};
  int64_t localTimeSetNs_;
  int sleepCount_ = 0;
  int64_t sleptMs_ = 0;
};

}  // namespace veq::platform
