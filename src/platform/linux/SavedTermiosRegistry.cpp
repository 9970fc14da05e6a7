#include "platform/linux/SavedTermiosRegistry.h"

#include <array>
#include <atomic>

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
  int expected = kReady;
  // A handler that is restoring the slot ends the process; the slot is not reused after that.
  gSlots[static_cast<std::size_t>(slot)].state.compare_exchange_strong(expected, kFree);
}

void RestoreRegisteredTermios() noexcept {
  for (Slot& slot : gSlots) {
    int expected = kReady;
    if (!slot.state.compare_exchange_strong(expected, kRestoring, std::memory_order_acquire)) {
      continue;
    }
    RestoreTermios2(slot.fd, slot.saved);
  }
}

}  // namespace veq::platform
