#pragma once

#include <atomic>

#include "platform/Wakeup.h"
#include "platform/sim/FakeClock.h"

namespace veq::platform {

// The main loop's sleep on fake time: a wait moves the clock forward by its time-out, but no
// further than the next scheduled delivery (without a time-out: to that delivery, or by a default
// step when nothing is scheduled), and returns at once when something was notified since the
// last wait.
class SimWaiter final : public Waiter {
 public:
  explicit SimWaiter(FakeClock& clock, int defaultStepMs = 10)
      : clock_(clock), defaultStepMs_(defaultStepMs) {}

  void Notify() override;
  void Wait(int timeoutMs) override;

  int NotifyCount() const { return notifyCount_.load(std::memory_order_relaxed); }
  int WaitCount() const { return waitCount_; }

 private:
  FakeClock& clock_;
  int defaultStepMs_;
  std::atomic<bool> notified_{false};
  std::atomic<int> notifyCount_{0};
  int waitCount_ = 0;
};

}  // namespace veq::platform
