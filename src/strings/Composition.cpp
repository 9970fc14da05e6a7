#include "strings/Composition.h"

#include <algorithm>

namespace veq::strings {
namespace {

bool Covered(const StringTable& table, int position, int length) {
  return table.ChecksumStart != 0 && position >= table.ChecksumStart &&
         position <= length - table.ChecksumEnd;
}

uint8_t Accumulate(int algorithm, uint8_t sum, uint8_t byte) {
  switch (algorithm) {
    case kChecksumXorRor: {
      const uint8_t x = sum ^ byte;
      return static_cast<uint8_t>((x >> 1) | (x << 7));
    }
    case kChecksumAdd:
      return static_cast<uint8_t>(sum + byte);
    default:
      return sum ^ byte;
  }
}

}  // namespace

int ChecksumAlgorithmNumber(const StringTable& table) {
  const int number = table.ChecksumAlgorithm + 1;
  return number >= kChecksumXor && number <= kChecksumAdd ? number : kChecksumXor;
}

void SetChecksumAlgorithmNumber(StringTable& table, int number) {
  table.ChecksumAlgorithm =
      static_cast<int16_t>(number >= kChecksumXor && number <= kChecksumAdd ? number - 1 : 0);
}

int CurrentStringNumber(const StringTable& table) {
  return table.CurrentString >= 1 && table.CurrentString <= kStringCount ? table.CurrentString : 1;
}

void PlaceCounter(const StringTable& table, std::span<uint8_t> text) {
  const int position = table.CounterPosition;
  if (position < 1 || static_cast<size_t>(position) > text.size()) return;
  text[position - 1] = table.TransmissionCounter;
}

void PlaceLengthField(const StringTable& table, bool checksumOn, std::span<uint8_t> text) {
  const int position = table.LengthPosition;
  const int length = static_cast<int>(text.size());
  if (position < 1 || position > length || length < table.LengthCompensation) return;
  auto field = static_cast<uint8_t>(length - table.LengthCompensation);
  // The field counts the checksum byte that will be inserted.
  if (checksumOn) ++field;
  text[position - 1] = field;
}

uint8_t StringChecksum(const StringTable& table, std::string_view text, int lastPosition) {
  const int algorithm = ChecksumAlgorithmNumber(table);
  const int length = static_cast<int>(text.size());
  const int last = std::min(lastPosition, length);
  uint8_t sum = 0;
  for (int p = 1; p <= last; ++p) {
    if (Covered(table, p, length))
      sum = Accumulate(algorithm, sum, static_cast<uint8_t>(text[p - 1]));
  }
  return sum;
}

ComposedString ComposeString(const StringTable& table, int n) {
  const ProgString& entry = table.String(n);
  std::array<uint8_t, kTextMax> work = entry.TextBytes;
  const int length = entry.TextLength;
  const std::span<uint8_t> text(work.data(), static_cast<size_t>(length));
  // The length field comes second, so it wins where both share a position.
  PlaceCounter(table, text);
  PlaceLengthField(table, entry.ChecksumOn != 0, text);

  const int algorithm = ChecksumAlgorithmNumber(table);
  // Below 1 (ChecksumAfter at or beyond the length, or negative): no checksum byte.
  const int insertAfter = entry.ChecksumOn != 0 ? length - table.ChecksumAfter : 0;
  ComposedString out;
  uint8_t sum = 0;
  for (int p = 1; p <= length; ++p) {
    const uint8_t byte = work[p - 1];
    if (Covered(table, p, length)) sum = Accumulate(algorithm, sum, byte);
    out.bytes[out.size++] = byte;
    if (p == insertAfter) out.bytes[out.size++] = sum;
  }
  return out;
}

void AdvanceTransmissionCounter(StringTable& table) {
  if (table.CounterPosition < 1) return;
  table.TransmissionCounter = static_cast<uint8_t>(table.TransmissionCounter + 1);
}

}  // namespace veq::strings
