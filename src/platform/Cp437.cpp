#include "platform/Cp437.h"

#include <algorithm>
#include <utility>

namespace veq::platform {
namespace {

constexpr std::array<char32_t, 256> MakeGlyphs() {
  std::array<char32_t, 256> g{};
  constexpr char32_t kLow[32] = {
      U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
      U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
      U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
      U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
  constexpr char32_t kHigh[128] = {
      // 80h
      U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
      U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
      // 90h
      U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
      U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
      // A0h
      U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
      U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
      // B0h
      U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
      U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
      // C0h
      U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
      U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
      // D0h
      U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
      U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
      // E0h
      U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
      U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
      // F0h; FF is the no-break space, shown as a space
      U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
      U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' '};
  for (int i = 0; i < 32; ++i) g[i] = kLow[i];
  for (int i = 0x20; i < 0x7F; ++i) g[i] = static_cast<char32_t>(i);
  g[0x7F] = U'\u2302';
  for (int i = 0; i < 128; ++i) g[0x80 + i] = kHigh[i];
  return g;
}

constexpr std::array<char32_t, 256> kGlyphs = MakeGlyphs();

// Characters that look the same as a CP437 glyph but have their own code point: what a user's
// keyboard layout may produce for them.
constexpr std::pair<char32_t, uint8_t> kTypedAliases[] = {
    {U'\u00A0', 0xFF},  // no-break space
    {U'\u03B2', 0xE1},  // Greek beta, drawn like sharp s
    {U'\u03BC', 0xE6},  // Greek mu
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2208', 0xEE},  // element of, drawn like epsilon
    {U'\u2211', 0xE4},  // n-ary summation
};

}  // namespace

const std::array<char32_t, 256>& Cp437Glyphs() {
  return kGlyphs;
}

std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<uint8_t>(ch);
  for (const auto& [alias, code] : kTypedAliases) {
    if (alias == ch) return code;
  }
  // Only 80h-FEh: FF's glyph is a plain space, which is 20h when typed.
  const auto* begin = kGlyphs.begin() + 0x80;
  const auto* end = kGlyphs.begin() + 0xFF;
  const auto* it = std::find(begin, end, ch);
  if (it == end) return std::nullopt;
  return static_cast<uint8_t>(it - kGlyphs.begin());
}

Utf8Char DecodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Char::Kind::Character, lead, 1};
  size_t length = 0;
  char32_t ch = 0;
  // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and values
  // beyond 10FFFFh (F4) before the character is complete.
  uint8_t secondLow = 0x80;
  uint8_t secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {Utf8Char::Kind::Invalid, 0, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {};
    const auto next = static_cast<uint8_t>(bytes[i]);
    const uint8_t low = i == 1 ? secondLow : 0x80;
    const uint8_t high = i == 1 ? secondHigh : 0xBF;
    if (next < low || next > high) return {Utf8Char::Kind::Invalid, 0, 1};
    ch = (ch << 6) | (next & 0x3F);
  }
  return {Utf8Char::Kind::Character, ch, length};
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char c = DecodeUtf8(utf8.substr(i));
    if (c.kind != Utf8Char::Kind::Character) {
      out.push_back('?');
      ++i;
      continue;
    }
    // Control characters keep their code: the screen shows them as their pictures.
    out.push_back(
        static_cast<char>(c.scalar < 0x80 ? c.scalar : UnicodeToCp437(c.scalar).value_or('?')));
    i += c.length;
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto code = static_cast<uint8_t>(c);
    // Below 20h and 7Fh the codes themselves, not their pictures; FF the no-break space.
    const char32_t ch = code < 0x20 || code == 0x7F ? code
                        : code == 0xFF              ? U'\u00A0'
                                                    : Cp437ToUnicode(code);
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
      out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

}  // namespace veq::platform
