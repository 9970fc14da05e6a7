#include "platform/sim/SimWaiter.h"

#include <algorithm>
#include <utility>

namespace veq::platform {

void SimWaiter::Notify() {
  notifyCount_.fetch_add(1, std::memory_order_relaxed);
  notified_.store(true, std::memory_order_release);
}

void SimWaiter::Signal(std::function<void()> handler) {
  signals_.push_back(std::move(handler));
  Notify();
}

void SimWaiter::Look() {
  const std::vector<std::function<void()>> due = std::exchange(signals_, {});
  for (const auto& handler : due) handler();
}

void SimWaiter::Wait(int timeoutMs) {
  ++waitCount_;
  if (notified_.exchange(false, std::memory_order_acq_rel)) {
    Look();
    return;
  }
  const int64_t now = clock_.MonotonicNs();
  const std::optional<int64_t> due = clock_.NextDueNs();
  int64_t target = now;
  if (timeoutMs < 0) {
    // No time-out: sleep until the next scheduled input, or a step when nothing is scheduled.
    target = due ? *due : now + static_cast<int64_t>(defaultStepMs_) * 1'000'000;
  } else {
    target = now + static_cast<int64_t>(timeoutMs) * 1'000'000;
    if (due) target = std::min(target, *due);
  }
  clock_.AdvanceTo(std::max(now, target));
  // A delivery during the wait is what woke it.
  notified_.store(false, std::memory_order_release);
  Look();
}

}  // namespace veq::platform
