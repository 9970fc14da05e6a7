#pragma once

#include <cstdint>

#include "platform/SerialPort.h"

namespace veq::platform {

// The delta bits an 8250 sets when its modem inputs go from before to after: a change of CTS,
// DSR or DCD, and RI only on its trailing edge (RI rising sets nothing).
constexpr uint8_t MsrDeltas(uint8_t before, uint8_t after) {
  const uint8_t changed = before ^ after;
  uint8_t deltas = 0;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  if ((before & kMsrRi) && !(after & kMsrRi)) deltas |= kMsrTrailingRi;
  return deltas;
}

static_assert(MsrDeltas(kMsrCts | kMsrDsr, kMsrDsr) == kMsrDeltaCts);
static_assert(MsrDeltas(0, kMsrRi) == 0);
static_assert(MsrDeltas(kMsrRi | kMsrDcd, 0) == (kMsrTrailingRi | kMsrDeltaDcd));

}  // namespace veq::platform
