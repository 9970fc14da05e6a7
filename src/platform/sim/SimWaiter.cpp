#include "platform/sim/SimWaiter.h"

#include <algorithm>

namespace veq::platform {

void SimWaiter::Notify() {
  notifyCount_.fetch_add(1, std::memory_order_relaxed);
  notified_.store(true, std::memory_order_release);
}

void SimWaiter::Wait(int timeoutMs) {
  ++waitCount_;
  if (notified_.exchange(false, std::memory_order_acq_rel)) return;
  const int64_t now = clock_.MonotonicNs();
  int64_t target =
      now + static_cast<int64_t>(timeoutMs >= 0 ? timeoutMs : defaultStepMs_) * 1'000'000;
  if (const std::optional<int64_t> due = clock_.NextDueNs()) target = std::min(target, *due);
  clock_.AdvanceTo(std::max(now, target));
  // A delivery during the wait is what woke it.
  notified_.store(false, std::memory_order_release);
}

}  // namespace veq::platform
