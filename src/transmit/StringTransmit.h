#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "capture/PortDriver.h"
#include "display/CommSetup.h"
#include "platform/Clock.h"
#include "strings/StringTable.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

// The one way a programmable string reaches the line: composed, sent byte by byte with the
// handshake and the delay of the keyboard transmission, the first byte as the address byte
// (mark parity) in nine-bit mode, and the transmission counted.
class StringTransmit {
 public:
  // refreshStatus keeps the clock and indicators alive while the delays last.
  StringTransmit(KeyboardTransmit& keyboard, ui::Toolkit& toolkit, capture::PortDriver& driver,
                 display::CommSetup& comm, strings::StringTable& table, platform::Clock& clock,
                 std::function<void()> refreshStatus)
      : keyboard_(keyboard),
        toolkit_(toolkit),
        driver_(driver),
        comm_(comm),
        table_(table),
        clock_(clock),
        refreshStatus_(std::move(refreshStatus)) {}

  // Sends string n (1 to 76; any other number is string 1) and advances the counter; after a CTS
  // time-out nothing is sent and the counter stays. Returns once the string has left the line.
  void TransmitString(int n);

 private:
  void SendBytes(std::span<const uint8_t> bytes);
  // The ports closed, programmed with the current codes but this parity code and reopened.
  void ReprogramWithParity(uint8_t parityCode);
  void Pause(int ms);
  // How long draining count bytes may take before the line counts as stalled.
  int64_t DrainLimitMs(size_t count) const;

  KeyboardTransmit& keyboard_;
  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  display::CommSetup& comm_;
  strings::StringTable& table_;
  platform::Clock& clock_;
  std::function<void()> refreshStatus_;
};

}  // namespace veq::transmit
