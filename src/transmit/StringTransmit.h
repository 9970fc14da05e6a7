#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "capture/PortDriver.h"
#include "display/CommSettings.h"
#include "strings/StringTable.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::transmit {

// The one way a programmable string reaches the line: composed, sent byte by byte with the
// handshake and the delay of the keyboard transmission, the first byte as the address byte
// (mark parity) in nine-bit mode, and the transmission counted.
class StringTransmit {
 public:
  // missingDevice names the missing primary device for the message; empty while there is one.
  StringTransmit(KeyboardTransmit& keyboard, ui::Toolkit& toolkit, capture::PortDriver& driver,
                 const display::CommSettings& comm, strings::StringTable& table,
                 std::function<std::string()> missingDevice)
      : keyboard_(keyboard),
        toolkit_(toolkit),
        driver_(driver),
        comm_(comm),
        table_(table),
        missingDevice_(std::move(missingDevice)) {}

  // Sends string n (1 to 76; any other number is string 1) and advances the counter once it
  // has left the line whole. Waits for a line that takes nothing; an Esc or the loss of the
  // device ends the wait, and a string cut short says so on row 24. Without a device, or after a
  // CTS time-out, nothing is sent. The counter stays in every case but the whole string.
  void TransmitString(int n);

 private:
  // How many went.
  size_t SendBytes(std::span<const uint8_t> bytes);
  // The ports closed, programmed with the current codes but this parity code and reopened.
  void ReprogramWithParity(uint8_t parityCode);
  // How long draining count bytes may take before the line counts as stalled.
  int64_t DrainLimitMs(size_t count) const;

  KeyboardTransmit& keyboard_;
  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  const display::CommSettings& comm_;
  strings::StringTable& table_;
  std::function<std::string()> missingDevice_;
};

}  // namespace veq::transmit
