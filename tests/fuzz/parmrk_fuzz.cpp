// Bytes from a serial line, parsed as the tty reader does: whatever the split into reads, the
// characters and their error bits come out the same, and never more than went in.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/split_input.h"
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
  veq::fuzz::SplitInput::ForEachRead(raw, splits, [&](std::span<const uint8_t> read) {
    const size_t n = parser.Parse(read, chunk.data(), classifier);
    if (n > read.size() + 1) std::abort();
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
  return 0;
}
