// Bytes from the user's terminal, decoded into keys: whatever the split into reads (all at one
// moment), the keys come out the same, and every key is well formed.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/split_input.h"
#include "platform/linux/KeyDecoder.h"

namespace {

using veq::platform::KeyDecoder;
using veq::platform::KeyStroke;

constexpr int64_t kLater = 10'000'000'000;

std::vector<KeyStroke> Decode(std::span<const uint8_t> raw, std::span<const uint8_t> splits) {
  KeyDecoder decoder;
  std::vector<KeyStroke> keys;
  veq::fuzz::SplitInput::ForEachRead(raw, splits,
                                     [&](std::span<const uint8_t> read) { decoder.Feed(read, 0); });
  // Everything held resolves once enough time has passed.
  while (auto key = decoder.Next(kLater)) keys.push_back(*key);
  if (decoder.DueNs().has_value() || decoder.Next(2 * kLater).has_value()) std::abort();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [splits, raw] = veq::fuzz::SplitInput::From(data, size);
  const std::vector<KeyStroke> whole = Decode(raw, {});
  if (whole != Decode(raw, splits)) std::abort();
  for (const KeyStroke& key : whole) {
    // An ordinary key has no scan code; an extended one has no character.
    if ((key.ch != 0) == (key.scan != 0)) std::abort();
  }
  return 0;
}
