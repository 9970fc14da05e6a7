#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veq::fuzz {

// A fuzz input read as: a count n, n lengths of reads, then the bytes to read. So that a parser
// can be fed the same bytes whole and split the way the fuzzer chose.
struct SplitInput {
  std::span<const uint8_t> splits;
  std::span<const uint8_t> raw;

  static SplitInput From(const uint8_t* data, size_t size) {
    const size_t count = size == 0 ? 0 : std::min<size_t>(data[0], size - 1);
    const size_t rawStart = size == 0 ? 0 : 1 + count;
    return {std::span<const uint8_t>(data + std::min<size_t>(1, size), count),
            std::span<const uint8_t>(data + rawStart, size - rawStart)};
  }

  // Calls read with each piece of raw: cut as splits say (1 to 8 bytes each), then the rest.
  template <class Read>
  static void ForEachRead(std::span<const uint8_t> raw, std::span<const uint8_t> splits,
                          Read read) {
    size_t at = 0;
    size_t split = 0;
    while (at < raw.size()) {
      const size_t length = split < splits.size()
                                ? std::min<size_t>(splits[split++] % 8 + 1, raw.size() - at)
                                : raw.size() - at;
      read(raw.subspan(at, length));
      at += length;
    }
  }
};

}  // namespace veq::fuzz
