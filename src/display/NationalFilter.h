#pragma once

#include <cstdint>

namespace veq::display {

constexpr uint16_t kNationalNone = 0;
constexpr uint16_t kNationalSwedish = 1;  // or any value but none, as a file may hold

// Swedish 7-bit equipment sends its letters on the code points of [ \ ] ^ { | } ~. The display
// direction (keyboard false) shows them as the code page 437 letters; the keyboard direction
// sends typed letters as the 7-bit codes. Every other byte, and every byte without a national
// language, passes unchanged, so neither direction can apply twice.
uint8_t NationalFilter(uint8_t c, bool keyboard, uint16_t nationalLanguage);

}  // namespace veq::display
