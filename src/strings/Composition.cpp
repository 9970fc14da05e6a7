/*
 * Composes a stored string into its final bytes, with counter, length field and checksum filled
 * in. ComposeString works on a copy in a fixed order: counter, length field, then the running
 * checksum, which therefore takes in both fields where they lie in its range. Positions in the
 * table count from 1, and a counter or length position outside the text leaves that field out. The
 * counter moves on only through AdvanceTransmissionCounter, separately from composing.
 */
#include "strings/Composition.h"

#include <algorithm>

namespace veq::strings {
namespace {

// Both ends count: with a length of 10, ChecksumStart 2 and ChecksumEnd 1, positions 2 to 9 are
// covered. A start of 0 covers nothing.
bool Covered(const StringTable& table, int position, int length) {
  return table.ChecksumStart != 0 && position >= table.ChecksumStart &&
         position <= length - table.ChecksumEnd;
}

bool IsCrc(int algorithm) {
  return algorithm == kChecksumCrc16Modbus || algorithm == kChecksumCrc16CcittFalse;
}

// The running checksum of one algorithm over the covered bytes, taken in position order.
class Accumulator {
 public:
  explicit Accumulator(int algorithm)
      : algorithm_(algorithm), sum_(IsCrc(algorithm) ? 0xFFFF : 0) {}

  void Add(uint8_t byte) {
    switch (algorithm_) {
      case kChecksumXorRor: {
        // XOR, then a rotation right by one bit: from sum 0, byte 03 gives 81, the lowest bit
        // coming in at the top.
        const auto x = static_cast<uint8_t>(sum_ ^ byte);
        sum_ = static_cast<uint8_t>((x >> 1) | (x << 7));
        break;
      }
      case kChecksumAdd:
        sum_ = static_cast<uint8_t>(sum_ + byte);
        break;
      case kChecksumCrc16Modbus:
        // This CRC takes the byte at the low end and shifts right; the one below takes it at the
        // high end and shifts left.
        sum_ ^= byte;
        for (int bit = 0; bit < 8; ++bit)
          sum_ = static_cast<uint16_t>((sum_ & 1) != 0 ? (sum_ >> 1) ^ 0xA001 : sum_ >> 1);
        break;
      case kChecksumCrc16CcittFalse:
        sum_ ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
          sum_ = static_cast<uint16_t>((sum_ & 0x8000) != 0 ? (sum_ << 1) ^ 0x1021 : sum_ << 1);
        break;
      default:
        sum_ ^= byte;
        break;
    }
  }

  // The byte order belongs to the algorithm: low byte first for Modbus, high byte first for
  // CCITT-FALSE.
  ChecksumBytes Result() const {
    const auto low = static_cast<uint8_t>(sum_);
    const auto high = static_cast<uint8_t>(sum_ >> 8);
    switch (algorithm_) {
      case kChecksumCrc16Modbus:
        return {{low, high}, 2};
      case kChecksumCrc16CcittFalse:
        return {{high, low}, 2};
      default:
        return {{low, 0}, 1};
    }
  }

 private:
  int algorithm_;
  uint16_t sum_;
};

}  // namespace

// The table holds the number less one. A stored value out of range reads as XOR.
int ChecksumAlgorithmNumber(const StringTable& table) {
  const int number = table.ChecksumAlgorithm + 1;
  return number >= kChecksumXor && number <= kLastChecksumAlgorithm ? number : kChecksumXor;
}

void SetChecksumAlgorithmNumber(StringTable& table, int number) {
  table.ChecksumAlgorithm = static_cast<int16_t>(
      number >= kChecksumXor && number <= kLastChecksumAlgorithm ? number - 1 : 0);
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
  // With a length of 10 and a compensation of 2 the field is 8, or 10 with a CRC switched on. It
  // is kept to one byte, so larger values wrap at 256.
  auto field = static_cast<uint8_t>(length - table.LengthCompensation);
  // The field counts the checksum bytes that will be inserted.
  if (checksumOn)
    field = static_cast<uint8_t>(field + (IsCrc(ChecksumAlgorithmNumber(table)) ? 2 : 1));
  text[position - 1] = field;
}

// Sums the text as given, without placing counter or length field. lastPosition only stops the sum
// early; the covered range is still measured from the full length.
ChecksumBytes StringChecksum(const StringTable& table, std::string_view text, int lastPosition) {
  const int length = static_cast<int>(text.size());
  const int last = std::min(lastPosition, length);
  Accumulator sum(ChecksumAlgorithmNumber(table));
  for (int p = 1; p <= last; ++p) {
    if (Covered(table, p, length)) sum.Add(static_cast<uint8_t>(text[p - 1]));
  }
  return sum.Result();
}

ComposedString ComposeString(const StringTable& table, int n) {
  const ProgString& entry = table.String(n);
  std::array<uint8_t, kTextMax> work = entry.TextBytes;
  const int length = entry.TextLength;
  const std::span<uint8_t> text(work.data(), static_cast<size_t>(length));
  // The length field comes second, so it wins where both share a position.
  PlaceCounter(table, text);
  PlaceLengthField(table, entry.ChecksumOn != 0, text);

  // Below 1 (ChecksumAfter at or beyond the length, or negative): no checksum byte.
  const int insertAfter = entry.ChecksumOn != 0 ? length - table.ChecksumAfter : 0;
  ComposedString out;
  Accumulator sum(ChecksumAlgorithmNumber(table));
  for (int p = 1; p <= length; ++p) {
    const uint8_t byte = work[p - 1];
    if (Covered(table, p, length)) sum.Add(byte);
    out.bytes[out.size++] = byte;
    // The inserted value holds the covered bytes up to and including this position, none after it.
    // With a length of 10 and ChecksumAfter 2 the checksum follows position 8.
    if (p == insertAfter) {
      // Kept in a name: a range over a temporary's bytes would outlive them.
      const ChecksumBytes checksum = sum.Result();
      for (const uint8_t b : checksum.Bytes()) out.bytes[out.size++] = b;
    }
  }
  return out;
}

void AdvanceTransmissionCounter(StringTable& table) {
  // Without a counter position the value stands still. After 255 it goes back to 0.
  if (table.CounterPosition < 1) return;
  table.TransmissionCounter = static_cast<uint8_t>(table.TransmissionCounter + 1);
}

}  // namespace veq::strings
