#pragma once

#include "platform/linux/LinuxTermios2.h"

namespace veq::platform {

// The settings found on each open device, where a fatal-signal handler can put them back: a fixed
// table of descriptor and termios2, walked without allocating or locking.
class SavedDeviceSettings {
 public:
  static constexpr int kSlots = 8;

  // Keeps saved for fd; returns the slot, or -1 when the table is full.
  static int Add(int fd, const SavedTermios2& saved);
  static void Remove(int slot);
  // Async-signal-safe: every device still in the table gets its found settings back.
  static void RestoreAll();
};

}  // namespace veq::platform
