/*
 * Watches the modem inputs in a loop and reports changes through a callback, until told to stop or
 * the device fails. Where the driver keeps change counts, they decide whether something happened
 * and which deltas to report; otherwise the inputs are compared.
 */
#include "platform/linux/ModemWatch.h"

#include <cerrno>

#include "platform/SerialPort.h"

namespace veq::platform {
namespace {

uint8_t CountedDeltas(const ModemCounts& before, const ModemCounts& after) {
  uint8_t deltas = 0;
  // Only inequality matters, so a count that wraps still shows a change, and several changes
  // between two reads give one delta bit.
  if (after.cts != before.cts) deltas |= kMsrDeltaCts;
  if (after.dsr != before.dsr) deltas |= kMsrDeltaDsr;
  if (after.rng != before.rng) deltas |= kMsrTrailingRi;
  if (after.dcd != before.dcd) deltas |= kMsrDeltaDcd;
  return deltas;
}

bool IsLost(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

}  // namespace

ModemWatchEnd WatchModemLines(ModemLines& lines, const std::atomic<bool>& stopping,
                              const std::function<void(uint8_t inputs, uint8_t deltas)>& changed) {
  ModemCounts last;
  const bool counted = lines.ReadCounts(last);
  uint8_t lastInputs = 0;
  if (!lines.ReadInputs(lastInputs)) return ModemWatchEnd::Lost;
  while (!stopping) {
    ModemCounts now = last;
    uint8_t inputs = lastInputs;
    bool seen = false;
    if (counted) {
      seen = lines.ReadCounts(now) && now != last;
    } else {
      if (!lines.ReadInputs(inputs)) return ModemWatchEnd::Lost;
      seen = inputs != lastInputs;
    }
    if (!seen) {
      if (const int error = lines.WaitForChange()) {
        // Back to the loop's test, where a stop request is seen.
        if (error == EINTR) continue;
        return IsLost(error) ? ModemWatchEnd::Lost : ModemWatchEnd::CannotWait;
      }
      // Without fresh counts the inputs are still reported, with no deltas.
      if (counted && !lines.ReadCounts(now)) now = last;
    }
    if (!lines.ReadInputs(inputs)) return ModemWatchEnd::Lost;
    const uint8_t deltas = counted ? CountedDeltas(last, now) : 0;
    last = now;
    lastInputs = inputs;
    changed(inputs, deltas);
  }
  return ModemWatchEnd::Stopped;
}

}  // namespace veq::platform
