#pragma once

#include <cstdint>

#include "capture/CommParams.h"

namespace veq::display {

// The line parameters and the newline of the received-data displays, shown and edited on status
// row 24, columns 3 to 35, with the field the setup has selected.
struct CommSettings {
  capture::CommParams codes;
  bool NewlineBefore = false;
  uint8_t NewlineChar = 0x0A;
  uint8_t SetupField = 0;
};

}  // namespace veq::display
