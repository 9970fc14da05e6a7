#pragma once

#include <cstdint>

namespace veq::capture {

// Line parameters as byte codes of one shared code space; the same codes name the status-line
// texts.
struct CommParams {
  uint8_t PortCode = 0;       // 0 COM1 primary, 1 COM2 primary
  uint8_t BaudCode = 9;       // 2-9, 20-25
  uint8_t DataBitsCode = 11;  // 10 seven, 11 eight
  uint8_t ParityCode = 14;    // 12 E, 13 O, 14 N, 17 M, 18 S, 19 nine-bit
  uint8_t StopBitsCode = 16;  // 15 two, 16 one
  bool operator==(const CommParams&) const = default;
};

constexpr uint8_t kParityNineBit = 19;

}  // namespace veq::capture
