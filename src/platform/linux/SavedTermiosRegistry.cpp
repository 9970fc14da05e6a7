#include "platform/linux/SavedTermiosRegistry.h"

#include <array>
#include <atomic>
#include <thread>

namespace veq::platform {
namespace {

enum SlotState : int { kFree, kFilling, kReady, kRestoring };

struct Slot {
  std::atomic<int> state{kFree};
  int fd = -1;
  SavedTermios2 saved{};
};

// A signal handler can reach nothing else; the atomics are lock-free, so the handler may use
// them while another thread registers.
std::array<Slot, kSavedTermiosSlots> gSlots;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int RegisterSavedTermios(int fd, const SavedTermios2& saved) noexcept {
  for (int i = 0; i < kSavedTermiosSlots; ++i) {
    Slot& slot = gSlots[static_cast<std::size_t>(i)];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
    slot.fd = fd;
    slot.saved = saved;
    slot.state.store(kReady, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterSavedTermios(int slot) noexcept {
  if (slot < 0 || slot >= kSavedTermiosSlots) return;
  std::atomic<int>& state = gSlots[static_cast<std::size_t>(slot)].state;
  // The descriptor must stay open while a handler on another thread restores through it; that
  // handler ends the process. A handler on this thread has finished by the time this runs on.
  for (int expected = kReady; !state.compare_exchange_weak(expected, kFree); expected = kReady) {
    if (expected != kRestoring) return;
    std::this_thread::yield();
  }
}

void RestoreRegisteredTermios() noexcept {
  for (Slot& slot : gSlots) {
    int expected = kReady;
    if (!slot.state.compare_exchange_strong(expected, kRestoring, std::memory_order_acquire)) {
      continue;
    }
    RestoreTermios2(slot.fd, slot.saved);
    slot.state.store(kReady, std::memory_order_release);
  }
}

}  // namespace veq::platform
