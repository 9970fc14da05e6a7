#pragma once

#include <cstdint>

#include "ui/Toolkit.h"

namespace veq::display {

// The primary port's modem inputs at (37,24): "CTS DSR DCD RI ", each highlighted while asserted.
class ModemSignals {
 public:
  explicit ModemSignals(ui::Toolkit& toolkit) : toolkit_(toolkit) {}

  // FFh at start, so that the first status taken differs and is drawn.
  uint8_t LastModemStatus = 0xFF;

  // rtsCtsMode shows the CTS field as "cts ".
  void DrawModemSignals(uint8_t status, bool rtsCtsMode);

 private:
  ui::Toolkit& toolkit_;
};

}  // namespace veq::display
