/*
 * Drives a Telnet client with raw server bytes and compares the data, the replies and the reported
 * events with what the protocol calls for. Feed cuts the input into reads and passes them to
 * Parse, while a Recorder turns the callbacks into a list of events that can be compared. Most
 * parsing cases start from a client that has already produced its greeting. The static Append
 * functions are tested separately, by the exact bytes they add to a string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/TelnetClient.h"

namespace veq::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Telnet command bytes. IAC introduces a command, so a data byte of 255 has to be sent twice.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
// The option number of com port control (RFC 2217); its subnegotiations carry the serial line's
// settings and states.
constexpr uint8_t COM = 44;

// One callback in comparable form. Kind P, a line setting, packs command and value into one
// number; at is filled in for M and L and stays 0 for the other kinds.
struct Event {
  char kind;  // M modem state, L line state, B baud rate, S suspend, R resume
  uint32_t value;
  size_t at;
  bool operator==(const Event&) const = default;
};

class Recorder final : public TelnetEvents {
 public:
  void OnModemState(uint8_t state, size_t dataSoFar) override {
    events.push_back({'M', state, base + dataSoFar});
  }
  void OnLineState(uint8_t state, size_t dataSoFar) override {
    events.push_back({'L', state, base + dataSoFar});
  }
  void OnBaudRate(uint32_t rate) override { events.push_back({'B', rate, 0}); }
  void OnLineSetting(uint8_t command, uint8_t value) override {
    // The server's answer 102 with value 7 is expected as 0x0207: the command arrives here as 2,
    // without the 100 that marks the server's side.
    events.push_back({'P', static_cast<uint32_t>(command << 8 | value), 0});
  }
  void OnFlowSuspend(bool suspended) override { events.push_back({suspended ? 'S' : 'R', 0, 0}); }
  std::vector<Event> events;
  // Data bytes delivered by earlier reads. Parse counts from the start of its own read, so adding
  // this gives the same position however the input is cut: after one data byte, 0 + 1 in a single
  // read or 1 + 0 in a later one.
  size_t base = 0;
};

struct Parsed {
  Bytes data;
  Bytes reply;
  std::vector<Event> events;
};

// Feeds the bytes in reads of the given size (0: all at once).
Parsed Feed(TelnetClient& client, const Bytes& raw, size_t readSize = 0) {
  Parsed out;
  Recorder recorder;
  std::string reply;
  for (size_t at = 0; at < raw.size();) {
    // The last read may be shorter: 8 bytes in reads of 3 go as 3, 3 and 2.
    const size_t n = readSize == 0 ? raw.size() : std::min(readSize, raw.size() - at);
    // As long as the read itself, so Parse must not produce more data bytes than it is given.
    Bytes data(n);
    recorder.base = out.data.size();
    const size_t got =
        client.Parse(std::span<const uint8_t>(raw.data() + at, n), data.data(), recorder, reply);
    out.data.insert(out.data.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(got));
    at += n;
  }
  out.reply.assign(reply.begin(), reply.end());
  out.events = recorder.events;
  return out;
}

// The greeting's bytes are dropped here, so the replies that Feed collects hold just the answers
// to the server.
TelnetClient Greeted() {
  TelnetClient client(true);
  (void)client.Greeting();
  return client;
}

TEST(TelnetClient, GreetingOffersBinaryNoGoAheadAndComPortControl) {
  TelnetClient client(true);
  const std::string greeting = client.Greeting();
  EXPECT_EQ(Bytes(greeting.begin(), greeting.end()),
            (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, COM}));
}

TEST(TelnetClient, DataCommandsAndRepliesWhateverTheReads) {
  struct Case {
    const char* what;
    Bytes raw;
    Bytes data;
    Bytes reply;
    std::vector<Event> events;
  };
  // The rate case unpacks to 00 00 FF 00, most significant byte first, which is 0xFF00. In the
  // case of an option turned off, the second DONT 0 gets no answer, because confirming a state
  // that already holds could keep both sides answering each other. In the last case the unfinished
  // modem state gives no event, while WILL 1 is still refused and 0x41 is data.
  const Case cases[] = {
      {"a doubled IAC is one FF", {0x41, IAC, IAC, 0x42}, {0x41, 0xFF, 0x42}, {}, {}},
      {"the server's agreement to what we offered needs no answer",
       {IAC, DO, 0, IAC, WILL, 0, IAC, DO, COM, 0x30},
       {0x30},
       {},
       {}},
      {"echo and unknown options are refused",
       {IAC, WILL, 1, IAC, DO, 24, IAC, DO, 1},
       {},
       {IAC, DONT, 1, IAC, WONT, 24, IAC, WONT, 1},
       {}},
      {"an option turned off is confirmed once",
       {IAC, DONT, 0, IAC, DONT, 0, IAC, WONT, 3},
       {},
       {IAC, WONT, 0, IAC, DONT, 3},
       {}},
      {"modem and line state come where they stood in the data",
       {0x31, IAC, SB, COM, 107, 0x31, IAC, SE, 0x32, IAC, SB, COM, 106, 0x04, IAC, SE, 0x33},
       {0x31, 0x32, 0x33},
       {},
       {{'M', 0x31, 1}, {'L', 0x04, 2}}},
      {"the rate the server runs at, an FF in it doubled",
       {IAC, SB, COM, 101, 0x00, 0x00, IAC, IAC, 0x00, IAC, SE},
       {},
       {},
       {{'B', 0xFF00, 0}}},
      {"the data size, parity and stop size the server answers with",
       {IAC, SB,  COM, 102, 7,  IAC, SE,  IAC, SB,  COM, 103,
        5,   IAC, SE,  IAC, SB, COM, 104, 2,   IAC, SE},
       {},
       {},
       {{'P', 0x0207, 0}, {'P', 0x0305, 0}, {'P', 0x0402, 0}}},
      {"flow control suspend and resume",
       {IAC, SB, COM, 108, IAC, SE, IAC, SB, COM, 109, IAC, SE},
       {},
       {},
       {{'S', 0, 0}, {'R', 0, 0}}},
      {"NOP, go-ahead and data mark carry nothing",
       {IAC, 241, 0x61, IAC, 249, IAC, 242},
       {0x61},
       {},
       {}},
      {"an overlong or short subnegotiation is dropped",
       {IAC, SB,  COM, 107, 1,  2,   3,   4,   5,  6,   7,  8,  9,   10, 11,  12, 13,  14,
        15,  IAC, SE,  IAC, SB, COM, 107, IAC, SE, IAC, SB, 24, 107, 1,  IAC, SE, 0x7A},
       {0x7A},
       {},
       {}},
      {"IAC and a command inside a subnegotiation ends it and counts as the command",
       {IAC, SB, COM, 107, 0x10, IAC, WILL, 1, 0x41},
       {0x41},
       {IAC, DONT, 1},
       {}},
  };
  for (const Case& c : cases) {
    // Reads of one byte split each sequence at every possible place, even between IAC and its
    // command, so the parser has to keep its state from call to call.
    for (const size_t readSize : {size_t{0}, size_t{1}, size_t{3}}) {
      // A new client for each run, since option states changed by one run would alter the replies
      // in the next.
      TelnetClient client = Greeted();
      const Parsed got = Feed(client, c.raw, readSize);
      EXPECT_EQ(got.data, c.data) << c.what << ", reads of " << readSize;
      EXPECT_EQ(got.reply, c.reply) << c.what << ", reads of " << readSize;
      EXPECT_EQ(got.events, c.events) << c.what << ", reads of " << readSize;
    }
  }
}

TEST(TelnetClient, OutsideBinaryModeCrNulIsACrBothWays) {
  TelnetClient client = Greeted();
  // The server will not send binary: CR NUL from it is a lone CR, CR LF stays.
  const Parsed got = Feed(client, {IAC, WONT, 0, 0x0D, 0x00, 0x41, 0x0D, 0x0A});
  EXPECT_EQ(got.data, (Bytes{0x0D, 0x41, 0x0D, 0x0A}));
  // The flag selects binary mode: without it a CR is followed by NUL, with it the CR goes alone.
  // FF is doubled even in binary mode, as it would otherwise start a command.
  std::string out;
  TelnetClient::AppendData(0x0D, false, out);
  TelnetClient::AppendData(0x0D, true, out);
  TelnetClient::AppendData(0xFF, true, out);
  EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0x0D, 0x00, 0x0D, 0xFF, 0xFF}));
}

// The refusal is both remembered and answered: the client had offered the option, so DONT is
// confirmed with WONT.
TEST(TelnetClient, ARefusalOfComPortControlIsSeen) {
  TelnetClient client = Greeted();
  EXPECT_FALSE(client.ComPortRefused());
  const Parsed got = Feed(client, {IAC, DONT, COM});
  EXPECT_TRUE(client.ComPortRefused());
  EXPECT_EQ(got.reply, (Bytes{IAC, WONT, COM}));
}

// Four commands in fixed order: 1 rate, 2 data size, 3 parity, 4 stop size. The rate takes four
// bytes, most significant first, so 19200 is 00 00 4B 00.
TEST(TelnetClient, LineParametersAsComPortCommands) {
  struct Case {
    LineParams params;
    Bytes bytes;
  };
  const Case cases[] = {
      {{19200, 8, Parity::None, 1},
       {IAC, SB,  COM, 1,   0x00, 0x00, 0x4B, 0x00, IAC, SE, IAC, SB, COM, 2,   8, IAC,
        SE,  IAC, SB,  COM, 3,    1,    IAC,  SE,   IAC, SB, COM, 4,  1,   IAC, SE}},
      // 115200 / 11 goes as 10473; mark parity is 4, two stop bits 2.
      {{115200.0 / 11, 7, Parity::Mark, 2},
       {IAC, SB,  COM, 1,   0x00, 0x00, 0x28, 0xE9, IAC, SE, IAC, SB, COM, 2,   7, IAC,
        SE,  IAC, SB,  COM, 3,    4,    IAC,  SE,   IAC, SB, COM, 4,  2,   IAC, SE}},
      // A rate with an FF byte in it: the byte doubled inside the command.
      {{65535, 5, Parity::Space, 1},
       {IAC, SB, COM, 1,  0x00, 0x00, IAC, IAC, IAC, IAC, IAC, SE,  IAC, SB, COM, 2, 5,
        IAC, SE, IAC, SB, COM,  3,    5,   IAC, SE,  IAC, SB,  COM, 4,   1,  IAC, SE}},
  };
  for (const Case& c : cases) {
    std::string out;
    TelnetClient::AppendLineParams(c.params, out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), c.bytes) << c.params.bitRate;
  }
  std::string parity;
  for (const Parity p : {Parity::Odd, Parity::Even}) {
    std::string out;
    TelnetClient::AppendLineParams({9600, 8, p, 1}, out);
    // The rate command takes 10 bytes, as 9600 is 0x2580 and has no FF to double, and the data
    // size command 7. The parity command starts at 17, and its value follows IAC, SB, COM and 3,
    // at 21.
    parity.push_back(out[21]);
  }
  EXPECT_EQ(parity, std::string("\x02\x03", 2));
}

// The first four subnegotiations are counted and give no event, even the line state whose value
// had arrived before IAC DO cut it off. The fifth belongs to option 24 and is skipped uncounted,
// and 0x41 after it is data again.
TEST(TelnetClient, MalformedComPortCommandsAreCountedOthersOptionsAreNot) {
  TelnetClient client = Greeted();
  const Parsed got = Feed(client, {IAC, SB, COM, 107, 1,   2,   IAC, SE,       // too long
                                   IAC, SB, COM, 101, 0,   0,   1,   IAC, SE,  // a rate of 3 bytes
                                   IAC, SB, COM, IAC, SE,                      // no command
                                   IAC, SB, COM, 106, 4,   IAC, DO,  0,        // cut short
                                   IAC, SB, 24,  0,   IAC, SE,  0x41});        // another option's
  EXPECT_EQ(client.Malformed(), 4u);
  EXPECT_EQ(got.data, (Bytes{0x41}));
  EXPECT_TRUE(got.events.empty());
}

}  // namespace
}  // namespace veq::platform
