#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "transmit/StringTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

// F7 on the main screen: the current string sent again and again, with the repeat delay between
// transmissions, in the passes of the polling loops that took no event. Off at start-up.
class ContinuousTransmission {
 public:
  static constexpr int kSliceMs = 50;

  ContinuousTransmission(ui::Toolkit& toolkit, StringTransmit& transmit,
                         const strings::StringTable& table, const strings::RepeatDelay& delay,
                         const platform::Clock& clock)
      : toolkit_(toolkit), transmit_(transmit), table_(table), delay_(delay), clock_(clock) {}

  // On or off; switched on, the next idle pass sends.
  void ToggleContinuous();
  // True when the string was sent in this call. Otherwise waits at most kSliceMs of the delay,
  // waking early for a key or received data (so the caller need not sleep itself while on).
  bool ContinuousStep();
  // At (29,2): "X" and the current string's number and a blank, highlighted while sending;
  // three blanks while off.
  void DrawIndicator();

  bool ContinuousOn() const { return on_; }

 private:
  ui::Toolkit& toolkit_;
  StringTransmit& transmit_;
  const strings::StringTable& table_;
  const strings::RepeatDelay& delay_;
  const platform::Clock& clock_;
  bool on_ = false;
  bool sending_ = false;
  int64_t remainingNs_ = 0;
};

}  // namespace veq::transmit
