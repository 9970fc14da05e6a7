#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veq::strings {

constexpr size_t kTextMax = 255;
constexpr size_t kNameMax = 15;
// A name of this one character means the string has none; being the highest byte, it sorts
// unnamed strings after every named one.
constexpr uint8_t kNoNameMarker = 0xFF;

// One programmable string, laid out byte for byte as the configuration record stores it: a spare
// byte, the checksum switch, a spare little-endian word, the text and the name as a length byte
// followed by their characters. Every byte value may stand in the text.
struct ProgString {
  uint8_t Spare = 0;
  uint8_t ChecksumOn = 0;
  std::array<uint8_t, 2> SpareWord{};
  uint8_t TextLength = 0;
  std::array<uint8_t, kTextMax> TextBytes{};
  uint8_t NameLength = 0;
  std::array<uint8_t, kNameMax> NameBytes{};

  std::string_view Text() const {
    return {reinterpret_cast<const char*>(TextBytes.data()), TextLength};
  }
  // A name length read from a damaged file is cut to the field.
  std::string_view Name() const {
    return {reinterpret_cast<const char*>(NameBytes.data()),
            NameLength < kNameMax ? NameLength : kNameMax};
  }
  // Longer texts and names are cut to their maximum.
  void SetText(std::string_view text);
  void SetName(std::string_view name);
  bool HasName() const { return !(NameLength == 1 && NameBytes[0] == kNoNameMarker); }

  uint16_t SpareWordValue() const {
    return static_cast<uint16_t>(SpareWord[0] | (SpareWord[1] << 8));
  }
  void SetSpareWord(uint16_t value) {
    SpareWord = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  }
};

constexpr size_t kProgStringBytes = 276;
static_assert(sizeof(ProgString) == kProgStringBytes && alignof(ProgString) == 1);
static_assert(offsetof(ProgString, ChecksumOn) == 1 && offsetof(ProgString, SpareWord) == 2 &&
              offsetof(ProgString, TextLength) == 4 && offsetof(ProgString, NameLength) == 260);

}  // namespace veq::strings
