// Bytes from a serial line, parsed as the tty reader does: whatever the split into reads, the
// characters and their error bits come out the same, and never more than went in.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/ParmrkParser.h"

namespace {

using veq::platform::MarkClassifier;
using veq::platform::ParmrkParser;
using veq::platform::RxByte;

std::vector<RxByte> ParseInReads(std::span<const uint8_t> raw, std::span<const uint8_t> splits) {
  ParmrkParser parser;
  MarkClassifier classifier;
  std::vector<RxByte> out;
  std::vector<RxByte> chunk(raw.size() + 1);
  size_t at = 0;
  size_t split = 0;
  while (at < raw.size()) {
    const size_t length =
        split < splits.size() ? std::min<size_t>(splits[split++] % 8 + 1, raw.size() - at)
                              : raw.size() - at;
    const size_t n = parser.Parse(raw.subspan(at, length), chunk.data(), classifier);
    if (n > length + 1) std::abort();
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    at += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t splitCount = std::min<size_t>(data[0], size - 1);
  const std::span<const uint8_t> splits(data + 1, splitCount);
  const std::span<const uint8_t> raw(data + 1 + splitCount, size - 1 - splitCount);
  const std::vector<RxByte> whole = ParseInReads(raw, {});
  const std::vector<RxByte> pieces = ParseInReads(raw, splits);
  if (whole.size() > raw.size() || whole.size() != pieces.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].ch != pieces[i].ch || whole[i].lsr != pieces[i].lsr) std::abort();
  }
  return 0;
}
