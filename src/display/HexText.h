#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veq::display {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Two upper-case hexadecimal digits of a byte.
inline std::string HexText(uint8_t value) {
  return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

}  // namespace veq::display
