#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace veq::platform {

// The driver's counts of modem-input changes (TIOCGICOUNT): they also see pulses that are over
// before the inputs are read, such as a short ring.
struct ModemCounts {
  uint32_t cts = 0;
  uint32_t dsr = 0;
  uint32_t rng = 0;
  uint32_t dcd = 0;
  bool operator==(const ModemCounts&) const = default;
};

// What the modem watch needs of a device.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // Blocks until an input changes after the call began (TIOCMIWAIT); on failure returns the
  // errno value (EINTR when woken to stop), else 0.
  virtual int WaitForChange() = 0;
  // False when the driver keeps no counts.
  virtual bool ReadCounts(ModemCounts& counts) = 0;
  // The inputs as MSR bits 4-7; false when they cannot be read.
  virtual bool ReadInputs(uint8_t& msr) = 0;
};

enum class ModemWatchEnd { Stopped, CannotWait, Lost };

// Reports every change of the modem inputs until stopping is set: changed(inputs, deltas), the
// deltas those the counts saw (the caller adds what the inputs show). A change that comes after
// one was read and before the watch waits again is found by comparing the counts (or, without
// counts, the inputs) with the last seen before each wait, since the wait sees only changes
// after it began.
ModemWatchEnd WatchModemLines(ModemLines& lines, const std::atomic<bool>& stopping,
                              const std::function<void(uint8_t inputs, uint8_t deltas)>& changed);

}  // namespace veq::platform
