#pragma once

#include "platform/linux/LinuxTermios2.h"

namespace veq::platform {

// The settings found on each open serial device, kept where a fatal-signal handler can put them
// back: a fixed table with no allocation and no lock. An orderly close restores through the
// port itself; this is for the endings that skip the destructors (a crash, an abort).
constexpr int kSavedTermiosSlots = 8;

// Returns the slot to give back, or -1 when every slot is taken (the device is then restored
// only by an orderly close).
int RegisterSavedTermios(int fd, const SavedTermios2& saved) noexcept;
// Before the descriptor closes. Ignores -1.
void UnregisterSavedTermios(int slot) noexcept;
// Async-signal-safe: puts back the settings of every registered device.
void RestoreRegisteredTermios() noexcept;

}  // namespace veq::platform
