#pragma once

#include <atomic>
#include <functional>
#include <vector>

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
  void Look() override;

  // A signal as the Linux waiter meets one: it wakes a wait, and its handler runs inside the
  // next Wait or Look (whatever sleeps elsewhere does not see it). Call it from a listener of the
  // clock to raise it at a fake time.
  void Signal(std::function<void()> handler);

  int NotifyCount() const { return notifyCount_.load(std::memory_order_relaxed); }
  int WaitCount() const { return waitCount_; }

 private:
  FakeClock& clock_;
  int defaultStepMs_;
  std::atomic<bool> notified_{false};
  std::atomic<int> notifyCount_{0};
  int waitCount_ = 0;
  std::vector<std::function<void()>> signals_;
};

}  // namespace veq::platform
