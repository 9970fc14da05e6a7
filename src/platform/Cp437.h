#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veq::platform {

// The glyph each CP437 code shows on a PC screen, as a Unicode scalar. Every entry is printable:
// the codes 00-1F and 7F show their pictures (☺, ♥, ♫, ⌂ ...), 00 and FF (the no-break space)
// show as a plain space, so a cell can never put a control character on the terminal.
const std::array<char32_t, 256>& Cp437Glyphs();

inline char32_t Cp437ToUnicode(uint8_t code) {
  return Cp437Glyphs()[code];
}

// The CP437 code of a typed character: ASCII 20h-7Eh as itself, the national letters and
// symbols of 80h-FFh by their glyph (Ä 8Eh, é 82h, £ 9Ch, the no-break space FFh). The pictures
// of 00-1F and 7F are not mapped back: as keys those codes are Ctrl combinations and Backspace,
// which the keyboard produces itself. Empty when CP437 has no such character.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// One UTF-8 character at the start of bytes. Only well-formed UTF-8 is a character: overlong
// forms, surrogates, values beyond 10FFFFh and stray continuation bytes are not.
struct Utf8Char {
  enum class Kind { Character, Invalid, Incomplete };
  Kind kind = Kind::Incomplete;
  char32_t scalar = 0;
  size_t length = 0;  // the character's bytes; 1 for a byte that begins none; 0 when cut short
};
Utf8Char DecodeUtf8(std::string_view bytes);

// Text from outside (the command line, file and device names, system messages), which Linux
// writes in UTF-8, as CP437 for the screen: each character as its CP437 code where the code page
// has it, '?' where it has not and for each byte that is not UTF-8. Control characters keep
// their codes, so a screen that writes glyphs shows them as pictures instead of obeying them.
std::string Utf8ToCp437(std::string_view utf8);

// CP437 text typed by the user (a file name) as UTF-8 for Linux: the way back of Utf8ToCp437
// for every code it gives.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace veq::platform
