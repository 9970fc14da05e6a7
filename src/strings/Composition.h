#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "strings/StringTable.h"

namespace veq::strings {

// The checksum algorithms as the user numbers them; the table stores the number less one, so a
// file that uses none of the CRCs reads as before.
constexpr int kChecksumXor = 1;
constexpr int kChecksumXorRor = 2;
constexpr int kChecksumAdd = 3;
// CRC-16/MODBUS: polynomial 8005h reflected, initial FFFFh, sent low byte first.
constexpr int kChecksumCrc16Modbus = 4;
// CRC-16/CCITT-FALSE: polynomial 1021h, initial FFFFh, sent high byte first.
constexpr int kChecksumCrc16CcittFalse = 5;
constexpr int kLastChecksumAlgorithm = kChecksumCrc16CcittFalse;

// The algorithm of the table's stored code; a code outside the five (a damaged setting) is XOR.
int ChecksumAlgorithmNumber(const StringTable& table);
void SetChecksumAlgorithmNumber(StringTable& table, int number);

// A checksum as it goes onto the line: one byte, or a CRC's two in its own order.
struct ChecksumBytes {
  std::array<uint8_t, 2> bytes{};
  size_t size = 0;
  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// The current string's number; a value outside 1 to 76 (a damaged setting) is string 1.
int CurrentStringNumber(const StringTable& table);

// The bytes that go onto the line for one string: its text with the counter and the length
// field placed, and at most one checksum (two bytes for a CRC) inserted.
struct ComposedString {
  std::array<uint8_t, kTextMax + 2> bytes{};
  size_t size = 0;
  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// String n (1 to 76; any other number is string 1) as it is to be sent. Changes neither the
// table nor the counter.
ComposedString ComposeString(const StringTable& table, int n);

// The checksum of text with the table's algorithm over the covered positions up to
// lastPosition (counted from 1), in the order its bytes are sent.
ChecksumBytes StringChecksum(const StringTable& table, std::string_view text, int lastPosition);

// After each transmission carried out: the counter steps on, 255 to 0, while a counter position
// is set.
void AdvanceTransmissionCounter(StringTable& table);

// The two fields composition writes into a text, for the editor to show and store what will be
// sent. A position below 1 (the settings are signed) places nothing; nor does one beyond the
// text. The length field counts the inserted checksum bytes when checksumOn.
void PlaceLengthField(const StringTable& table, bool checksumOn, std::span<uint8_t> text);
void PlaceCounter(const StringTable& table, std::span<uint8_t> text);

}  // namespace veq::strings
