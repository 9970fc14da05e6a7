#pragma once

#include <cstdint>

#include "capture/PortDriver.h"
#include "ui/Toolkit.h"

namespace veq::display {

class CommSetup;

// The primary port's modem inputs at (37,24): "CTS DSR DCD RI ", each highlighted while asserted.
class ModemSignals {
 public:
  // The CTS field's form follows the handshake selection of the communication setup.
  ModemSignals(ui::Toolkit& toolkit, capture::PortDriver& driver, const CommSetup& comm)
      : toolkit_(toolkit), driver_(driver), comm_(comm) {}

  // FFh at start, so that the first status taken differs and is drawn.
  uint8_t LastModemStatus = 0xFF;

  // Stores the status as the last drawn and draws it; the CTS field reads "cts " while RTS/CTS
  // handshaking is selected.
  void DrawModemSignals(uint8_t status);
  // Reads the primary port's modem status and draws it when it differs from the last drawn.
  void PollModemSignals();

 private:
  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  const CommSetup& comm_;
};

}  // namespace veq::display
