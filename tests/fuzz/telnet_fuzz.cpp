// What a Telnet / RFC 2217 server sends, parsed as the remote port's reader does: whatever the
// split into reads, the data, the commands with their places in the data and the answers come
// out the same, never more data than went in; and data escaped as it travels comes back as it
// was sent.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz/split_input.h"
#include "platform/linux/TelnetClient.h"

namespace {

using veq::platform::TelnetClient;
using veq::platform::TelnetEvents;

struct Recorded {
  std::vector<uint8_t> data;
  std::vector<uint32_t> events;  // kind, value and place packed, in order
  std::string reply;
  bool operator==(const Recorded&) const = default;
};

class Recorder final : public TelnetEvents {
 public:
  explicit Recorder(Recorded& out) : out_(out) {}
  void OnModemState(uint8_t state, size_t dataSoFar) override { Add(1, state, dataSoFar); }
  void OnLineState(uint8_t state, size_t dataSoFar) override { Add(2, state, dataSoFar); }
  void OnBaudRate(uint32_t rate) override {
    out_.events.push_back(3);
    out_.events.push_back(rate);
  }
  void OnFlowSuspend(bool suspended) override { out_.events.push_back(suspended ? 4 : 5); }
  void OnLineSetting(uint8_t command, uint8_t value) override {
    out_.events.push_back(6u << 24 | static_cast<uint32_t>(command) << 8 | value);
  }
  size_t base = 0;

 private:
  void Add(uint32_t kind, uint8_t state, size_t dataSoFar) {
    out_.events.push_back(kind << 24 | state);
    out_.events.push_back(static_cast<uint32_t>(base + dataSoFar));
  }
  Recorded& out_;
};

Recorded ParseInReads(std::span<const uint8_t> raw, std::span<const uint8_t> splits) {
  TelnetClient client(true);
  Recorded out;
  out.reply = client.Greeting();
  Recorder recorder(out);
  std::vector<uint8_t> chunk(raw.size());
  veq::fuzz::SplitInput::ForEachRead(raw, splits, [&](std::span<const uint8_t> read) {
    recorder.base = out.data.size();
    const size_t n = client.Parse(read, chunk.data(), recorder, out.reply);
    if (n > read.size()) std::abort();
    out.data.insert(out.data.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [splits, raw] = veq::fuzz::SplitInput::From(data, size);
  const Recorded whole = ParseInReads(raw, {});
  if (whole.data.size() > raw.size()) std::abort();
  // Each answer is three bytes for at least three bytes received.
  if (whole.reply.size() > 15 + raw.size()) std::abort();
  if (!(ParseInReads(raw, splits) == whole)) std::abort();

  // The same bytes as data, escaped as a server sends them in binary mode.
  std::string escaped;
  for (const uint8_t byte : raw) TelnetClient::AppendData(byte, true, escaped);
  const std::span<const uint8_t> travelled(reinterpret_cast<const uint8_t*>(escaped.data()),
                                           escaped.size());
  const Recorded back = ParseInReads(travelled, splits);
  if (back.data.size() != raw.size() || !std::equal(raw.begin(), raw.end(), back.data.begin()) ||
      !back.events.empty()) {
    std::abort();
  }
  return 0;
}
