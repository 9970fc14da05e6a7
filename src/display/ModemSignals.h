#pragma once

#include <cstdint>

#include "capture/PortDriver.h"
#include "transmit/settings/TransmitSettings.h"
#include "ui/Toolkit.h"

namespace veq::display {

// The primary port's modem inputs at (37,24): "CTS DSR DCD RI ", each highlighted while asserted.
class ModemSignals {
 public:
  // The CTS field's form follows the handshake selection; the status drawn is kept there too.
  ModemSignals(ui::Toolkit& toolkit, capture::PortDriver& driver,
               transmit::TransmitSettings& transmit)
      : toolkit_(toolkit), driver_(driver), transmit_(transmit) {}

  // Stores the status as the last drawn and draws it; the CTS field reads "cts " while RTS/CTS
  // handshaking is selected.
  void DrawModemSignals(uint8_t status);
  // Reads the primary port's modem status and draws it when it differs from the last drawn.
  void PollModemSignals();

 private:
  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  transmit::TransmitSettings& transmit_;
};

}  // namespace veq::display
