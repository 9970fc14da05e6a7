#pragma once

#include <cstdint>
#include <string>

namespace veq::display {

// Two upper-case hexadecimal digits of a byte.
inline std::string HexText(uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace veq::display
