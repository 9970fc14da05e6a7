// Bytes from a serial line, parsed as the tty reader does: whatever the split into reads, the
// characters and their error bits come out the same, and never more than went in. A second pass
// runs with the driver's error counters present, advancing between reads as the fuzzer says, so
// the classifier's counter path is fuzzed too: counted errors only change which error a mark is,
// never which characters arrive or which are marked.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/split_input.h"
#include "platform/linux/ParmrkParser.h"

namespace {

using veq::platform::ErrorCounts;
using veq::platform::MarkClassifier;
using veq::platform::ParmrkParser;
using veq::platform::RxByte;

std::vector<RxByte> ParseInReads(std::span<const uint8_t> raw, std::span<const uint8_t> splits) {
  ParmrkParser parser;
  MarkClassifier classifier;
  std::vector<RxByte> out;
  std::vector<RxByte> chunk(raw.size() + 1);
  veq::fuzz::SplitInput::ForEachRead(raw, splits, [&](std::span<const uint8_t> read) {
    const size_t n = parser.Parse(read, chunk.data(), classifier);
    if (n > read.size() + 1) std::abort();
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  });
  return out;
}

// As the reader does with counters: before each read the counters move on (bits 3-7 of the
// read's split byte say which), the classifier is credited, then the read is parsed.
std::vector<RxByte> ParseCounted(std::span<const uint8_t> raw, std::span<const uint8_t> splits,
                                 uint32_t& parityCredited) {
  ParmrkParser parser;
  MarkClassifier classifier;
  classifier.countsKnown = true;
  // Counters near their wrap, as on a machine that has run long.
  ErrorCounts counts{0xFFFFFFF0u, 0xFFFFFFF8u, 0xFFFFFFFEu, 7, 0xFFFFFFFFu};
  std::vector<RxByte> out;
  std::vector<RxByte> chunk(raw.size() + 1);
  size_t read = 0;
  veq::fuzz::SplitInput::ForEachRead(raw, splits, [&](std::span<const uint8_t> bytes) {
    const uint8_t how = read < splits.size() ? splits[read] : 0;
    ++read;
    const ErrorCounts before = counts;
    counts.frame += (how >> 3) & 1;
    counts.parity += ((how >> 4) & 1) * 3;
    counts.brk += (how >> 5) & 1;
    counts.overrun += (how >> 6) & 1;
    counts.bufOverrun += (how >> 7) & 1;
    const uint32_t parityBefore = classifier.parity;
    const bool lost = classifier.Credit(before, counts);
    if (lost != (counts.overrun != before.overrun || counts.bufOverrun != before.bufOverrun)) {
      std::abort();
    }
    parityCredited += classifier.parity - parityBefore;
    if (classifier.parity > MarkClassifier::kMaxCredit ||
        classifier.framing > MarkClassifier::kMaxCredit ||
        classifier.breaks > MarkClassifier::kMaxCredit) {
      std::abort();
    }
    const size_t n = parser.Parse(bytes, chunk.data(), classifier);
    if (n > bytes.size() + 1) std::abort();
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [splits, raw] = veq::fuzz::SplitInput::From(data, size);
  const std::vector<RxByte> whole = ParseInReads(raw, {});
  const std::vector<RxByte> pieces = ParseInReads(raw, splits);
  if (whole.size() > raw.size() || whole.size() != pieces.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].ch != pieces[i].ch || whole[i].lsr != pieces[i].lsr) std::abort();
  }

  uint32_t parityCredited = 0;
  const std::vector<RxByte> counted = ParseCounted(raw, splits, parityCredited);
  if (counted.size() != whole.size()) std::abort();
  uint32_t parityGiven = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (counted[i].ch != whole[i].ch || (counted[i].lsr != 0) != (whole[i].lsr != 0)) std::abort();
    switch (counted[i].lsr) {
      case 0:
      case veq::platform::kLsrFraming:
      case veq::platform::kLsrBreak:
        break;
      case veq::platform::kLsrParity:
        ++parityGiven;
        break;
      default:
        std::abort();
    }
  }
  // The fallback is framing: every parity error given was counted by the driver.
  if (parityGiven > parityCredited) std::abort();
  return 0;
}
