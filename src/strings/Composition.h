#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "strings/StringTable.h"

namespace veq::strings {

// The checksum algorithms as the user numbers them; the table stores the number less one.
constexpr int kChecksumXor = 1;
constexpr int kChecksumXorRor = 2;
constexpr int kChecksumAdd = 3;

// The algorithm of the table's stored code; a code outside the three (a damaged setting) is XOR.
int ChecksumAlgorithmNumber(const StringTable& table);
void SetChecksumAlgorithmNumber(StringTable& table, int number);

// The current string's number; a value outside 1 to 76 (a damaged setting) is string 1.
int CurrentStringNumber(const StringTable& table);

// The bytes that go onto the line for one string: its text with the counter and the length
// field placed, and at most one checksum byte inserted, so 256 bytes at most.
struct ComposedString {
  std::array<uint8_t, kTextMax + 1> bytes{};
  size_t size = 0;
  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// String n (1 to 76; any other number is string 1) as it is to be sent. Changes neither the
// table nor the counter.
ComposedString ComposeString(const StringTable& table, int n);

// The checksum of text with the table's algorithm over the covered positions up to
// lastPosition (counted from 1).
uint8_t StringChecksum(const StringTable& table, std::string_view text, int lastPosition);

// After each transmission carried out: the counter steps on, 255 to 0, while a counter position
// is set.
void AdvanceTransmissionCounter(StringTable& table);

// The two fields composition writes into a text, for the editor to show and store what will be
// sent. A position below 1 (the settings are signed) places nothing; nor does one beyond the
// text. The length field counts an inserted checksum byte when checksumOn.
void PlaceLengthField(const StringTable& table, bool checksumOn, std::span<uint8_t> text);
void PlaceCounter(const StringTable& table, std::span<uint8_t> text);

}  // namespace veq::strings
