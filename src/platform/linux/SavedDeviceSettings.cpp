/*
 * Keeps settings in a fixed table whose slots go from free to filling to ready, each step an
 * atomic store or exchange, so RestoreAll needs no lock.
 */
#include "platform/linux/SavedDeviceSettings.h"

#include <array>
#include <atomic>

namespace veq::platform {
namespace {

enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  int fd = -1;
  SavedTermios2 saved{};
};

// The one table of the process: a signal handler has no other way to reach it.
constinit std::array<Slot, SavedDeviceSettings::kSlots> gSlots{};

}  // namespace

int SavedDeviceSettings::Add(int fd, const SavedTermios2& saved) {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    // Only one thread can win a free slot, and RestoreAll passes over it while it is being filled.
    if (gSlots[i].state.compare_exchange_strong(expected, kFilling)) {
      gSlots[i].fd = fd;
      gSlots[i].saved = saved;
      // Release pairs with the acquire in RestoreAll: whoever sees kReady also sees fd and saved
      // complete.
      gSlots[i].state.store(kReady, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void SavedDeviceSettings::Remove(int slot) {
  // Takes the -1 of a full table too, so a caller can pass on what Add returned.
  if (slot < 0 || slot >= kSlots) return;
  gSlots[slot].state.store(kFree, std::memory_order_release);
}

void SavedDeviceSettings::RestoreAll() {
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) RestoreTermios2(slot.fd, slot.saved);
  }
}

}  // namespace veq::platform
