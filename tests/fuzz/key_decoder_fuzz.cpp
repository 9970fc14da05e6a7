// Bytes from the user's terminal, decoded into keys: whatever the split into reads (all at one
// moment), the keys come out the same, and every key is well formed.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/KeyDecoder.h"

namespace {

using veq::platform::KeyDecoder;
using veq::platform::KeyStroke;

constexpr int64_t kLater = 10'000'000'000;

std::vector<KeyStroke> Decode(std::span<const uint8_t> raw, std::span<const uint8_t> splits) {
  KeyDecoder decoder;
  std::vector<KeyStroke> keys;
  size_t at = 0;
  size_t split = 0;
  while (at < raw.size()) {
    const size_t length =
        split < splits.size() ? std::min<size_t>(splits[split++] % 8 + 1, raw.size() - at)
                              : raw.size() - at;
    decoder.Feed(raw.subspan(at, length), 0);
    at += length;
  }
  // Everything held resolves once enough time has passed.
  while (auto key = decoder.Next(kLater)) keys.push_back(*key);
  if (decoder.DueNs().has_value() || decoder.Next(2 * kLater).has_value()) std::abort();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t splitCount = std::min<size_t>(data[0], size - 1);
  const std::span<const uint8_t> splits(data + 1, splitCount);
  const std::span<const uint8_t> raw(data + 1 + splitCount, size - 1 - splitCount);
  const std::vector<KeyStroke> whole = Decode(raw, {});
  if (whole != Decode(raw, splits)) std::abort();
  for (const KeyStroke& key : whole) {
    // An ordinary key has no scan code; an extended one has no character.
    if ((key.ch != 0) == (key.scan != 0)) std::abort();
  }
  return 0;
}
