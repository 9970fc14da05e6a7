#include "display/NationalFilter.h"

#include <array>

namespace veq::display {
namespace {

struct Substitution {
  uint8_t line;    // the 7-bit code on the line
  uint8_t letter;  // the code page 437 letter
};

// The Swedish variant of ISO 646.
constexpr std::array<Substitution, 8> kSwedish = {{
    {0x5B, 0x8E},  // [ Ä
    {0x5C, 0x99},  // \ Ö
    {0x5D, 0x8F},  // ] Å
    {0x5E, 0x9A},  // ^ Ü
    {0x7B, 0x84},  // { ä
    {0x7C, 0x94},  // | ö
    {0x7D, 0x86},  // } å
    {0x7E, 0x81},  // ~ ü
}};

}  // namespace

uint8_t NationalFilter(uint8_t c, bool keyboard, uint16_t nationalLanguage) {
  // Any value but none is Swedish, the one language there is.
  if (nationalLanguage == kNationalNone) return c;
  for (const Substitution& s : kSwedish) {
    if (keyboard && c == s.letter) return s.line;
    if (!keyboard && c == s.line) return s.letter;
  }
  return c;
}

}  // namespace veq::display
