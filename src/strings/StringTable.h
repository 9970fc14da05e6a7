#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "strings/ProgString.h"

namespace veq::strings {

constexpr int kStringCount = 76;
// With channel identity on, the texts of these two strings lead the lines of each channel.
constexpr int kPrimaryIdentityString = 75;
constexpr int kSecondaryIdentityString = 76;

// The 76 entries as they follow each other in the configuration record, without gaps.
using StringEntries = std::array<ProgString, kStringCount>;
static_assert(sizeof(StringEntries) == kStringCount * kProgStringBytes);

// The programmable strings and the settings they share. The 16-bit settings are signed: the
// composition compares them so.
struct StringTable {
  // The default table (DefaultStrings).
  StringTable();

  StringEntries Entries{};
  int16_t ChecksumStart = 1;
  int16_t ChecksumEnd = 0;
  int16_t ChecksumAfter = 0;
  int16_t CounterPosition = 0;
  int16_t LengthPosition = 0;
  int16_t LengthCompensation = 0;
  // As stored: 0 XOR, 1 XOR and rotate right, 2 ADD.
  int16_t ChecksumAlgorithm = 0;
  uint16_t CurrentString = 1;
  bool HexProgramming = false;
  // Not saved, and not reset by loading a configuration.
  uint8_t TransmissionCounter = 0;

  // String n, 1 to 76; a number outside that range (a damaged setting) gives string 1.
  ProgString& String(int n) { return Entries[Index(n)]; }
  const ProgString& String(int n) const { return Entries[Index(n)]; }

  // The identity text of a channel, taken as stored.
  std::string_view IdentityText(bool secondary) const {
    return String(secondary ? kSecondaryIdentityString : kPrimaryIdentityString).Text();
  }

  // The string menu keeps its two settings in the spare fields of entry 1.
  bool MenuSortByName() const { return Entries[0].Spare != 0; }
  void SetMenuSortByName(bool byName) { Entries[0].Spare = byName ? 1 : 0; }
  uint16_t MenuSelection() const { return Entries[0].SpareWordValue(); }
  void SetMenuSelection(uint16_t selection) { Entries[0].SetSpareWord(selection); }

 private:
  static size_t Index(int n) {
    return n >= 1 && n <= kStringCount ? static_cast<size_t>(n - 1) : 0;
  }
};

// The table of a start without a configuration: empty texts without names, no checksums, the
// shared settings' defaults, the menu on string 1 sorted by number. The transmission counter
// keeps its value.
void DefaultStrings(StringTable& table);

}  // namespace veq::strings
