#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/NetAddress.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/NetSerialPort.h"
#include "platform/sim/FakeClock.h"
#include "support/loopback_server.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using testing::Chars;
using testing::CollectingReceiver;
using testing::Eventually;
using testing::LoopbackServer;

TEST(NetAddress, HostAndPortOrTheReason) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:2000", true, "127.0.0.1", 2000},
      {"localhost:1", true, "localhost", 1},
      {"[::1]:65535", true, "::1", 65535},
      {"::1:2000", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {":2000", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:20x", false, "", 0},
      {"host:", false, "", 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseNetAddress(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*parsed, (NetAddress{c.host, c.port})) << c.text;
    }
  }
}

TEST(NetSerialPort, BadDeviceTextsAreRefusedWithTheForm) {
  LinuxClock clock;
  const auto port = NetSerialPort::Open("rfc2217:nohost", clock);
  ASSERT_FALSE(port);
  EXPECT_NE(port.error().find("rfc2217:127.0.0.1:2000"), std::string::npos) << port.error();
}

TEST(NetSerialPort, RawStreamCarriesEveryByteBothWaysUnchanged) {
  LinuxClock clock;
  LoopbackServer server;
  auto port = NetSerialPort::Open("tcp:" + server.Address(), clock);
  ASSERT_TRUE(port) << port.error();
  EXPECT_FALSE((*port)->HasLineControl());
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(server.Accept());
  const std::vector<uint8_t> sent = {0x41, 0xFF, 0x00, 0x0D, 0x0A, 0xFF, 0xFF, 0xFA};
  server.Send(sent);
  ASSERT_TRUE(rx.WaitForBytes(sent.size()));
  const std::vector<RxByte> got = rx.Bytes();
  EXPECT_EQ(Chars(got), sent);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].ns, got[i - 1].ns);
  for (const uint8_t byte : sent) (*port)->SendByte(byte);
  EXPECT_EQ(server.Receive(sent.size()), sent);
  EXPECT_FALSE((*port)->LostReason());
  (*port)->Stop();
}

TEST(NetSerialPort, BytesOfOneReadAreStampedBackFromTheRead) {
  // The fake clock stands still: the read's time is its time.
  FakeClock clock(5'000'000'000);
  LoopbackServer server;
  auto port = NetSerialPort::Open("tcp:" + server.Address(), clock);
  ASSERT_TRUE(port) << port.error();
  const LineParams params{9600, 8, Parity::None, 1};
  (*port)->ApplyLineParams(params);
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(server.Accept());
  server.Send({1, 2, 3, 4});
  ASSERT_TRUE(rx.WaitForBytes(4));
  ASSERT_EQ(rx.Batches(), 1u);
  // The last byte came with the read, each earlier one a character time (10 bits at 9600
  // baud) before the next.
  ASSERT_NEAR(params.CharacterNs(), 1'041'667, 1);
  const std::vector<RxByte> got = rx.Bytes();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ns, 5'000'000'000 - static_cast<int64_t>(3 - i) * params.CharacterNs()) << i;
  }
  (*port)->Stop();
}

TEST(NetSerialPort, AServerThatGoesIsLostAndReconnectedWhenItAnswersAgain) {
  LinuxClock clock;
  LoopbackServer server;
  auto port = NetSerialPort::Open("tcp:" + server.Address(), clock);
  ASSERT_TRUE(port) << port.error();
  EXPECT_TRUE((*port)->Connecting());
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(Eventually([&] { return !(*port)->Connecting(); }));
  EXPECT_EQ((*port)->Losses().count, 0u);
  server.DropPeer();
  ASSERT_TRUE(Eventually([&] { return (*port)->LostReason().has_value(); }));
  EXPECT_EQ(*(*port)->LostReason(), "connection closed by the server");
  EXPECT_EQ((*port)->Reconnections(), 0u);
  EXPECT_EQ((*port)->Losses().count, 1u);
  EXPECT_EQ((*port)->Losses().lastReason, "connection closed by the server");
  // Lost: the modem inputs no longer read as asserted.
  EXPECT_EQ((*port)->ReadModemStatus() & 0xF0, 0);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(Eventually([&] { return (*port)->Reconnections() == 1; }));
  EXPECT_FALSE((*port)->LostReason());
  // The loss stays counted with its reason after the return.
  EXPECT_EQ((*port)->Losses().count, 1u);
  EXPECT_EQ((*port)->Losses().lastReason, "connection closed by the server");
  server.Send({0x31, 0x32});
  ASSERT_TRUE(rx.WaitForBytes(2));
  EXPECT_EQ(Chars(rx.Bytes()), (std::vector<uint8_t>{0x31, 0x32}));
  (*port)->Stop();
}

TEST(NetSerialPort, ARefusedConnectionIsLostWithTheReasonAndStopEndsTheRetries) {
  LinuxClock clock;
  std::string address;
  {
    LoopbackServer gone;
    address = gone.Address();
  }
  auto port = NetSerialPort::Open("tcp:" + address, clock);
  ASSERT_TRUE(port) << port.error();
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(Eventually([&] { return (*port)->LostReason().has_value(); }));
  EXPECT_EQ(*(*port)->LostReason(), "Connection refused");
  EXPECT_FALSE((*port)->Connecting());
  // Sending to a lost port drops the byte at once.
  (*port)->SendByte('x');
  (*port)->Stop();
}

std::vector<uint8_t> Command(uint8_t command, std::vector<uint8_t> payload) {
  payload.insert(payload.begin(), {0xFF, 0xFA, 44, command});
  payload.push_back(0xFF);
  payload.push_back(0xF0);
  return payload;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What the client says on every new connection before any setting: its offers, then the
// notification masks and no flow control.
std::vector<uint8_t> Opening() {
  return Join({{0xFF, 0xFB, 0, 0xFF, 0xFD, 0, 0xFF, 0xFB, 3, 0xFF, 0xFD, 3, 0xFF, 0xFB, 44},
               Command(11, {0xFF, 0xFF}),
               Command(10, {0x1E}),
               Command(5, {1})});
}

// A remote port ("tcp:" or "rfc2217:") started and connected to a server of the test's; for
// RFC 2217 the client's opening commands are already read. Stopped before its receiver goes.
struct ConnectedPort {
  explicit ConnectedPort(const std::string& scheme) {
    auto opened = NetSerialPort::Open(scheme + server.Address(), clock);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return;
    port = std::move(*opened);
    port->Start(rx);
    connected = server.Accept() && (scheme != "rfc2217:" ||
                                    server.Receive(Opening().size()).size() == Opening().size());
  }

  LinuxClock clock;
  LoopbackServer server;
  CollectingReceiver rx;
  std::unique_ptr<NetSerialPort> port;
  bool connected = false;
};

TEST(NetSerialPort, Rfc2217CarriesSettingsModemOutputsBreakAndEscapedData) {
  LinuxClock clock;
  LoopbackServer server;
  auto port = NetSerialPort::Open("rfc2217:" + server.Address(), clock);
  ASSERT_TRUE(port) << port.error();
  EXPECT_TRUE((*port)->HasLineControl());
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(server.Accept());
  EXPECT_EQ(server.Receive(Opening().size()), Opening());

  (*port)->ApplyLineParams({19200, 7, Parity::Even, 2});
  const auto settings =
      Join({Command(1, {0, 0, 0x4B, 0}), Command(2, {7}), Command(3, {3}), Command(4, {2})});
  EXPECT_EQ(server.Receive(settings.size()), settings);
  (*port)->SetModemOutputs(true, false);
  const auto outputs = Join({Command(5, {8}), Command(5, {12})});
  EXPECT_EQ(server.Receive(outputs.size()), outputs);
  (*port)->SetBreak(true);
  (*port)->SetBreak(false);
  const auto breaks = Join({Command(5, {5}), Command(5, {6})});
  EXPECT_EQ(server.Receive(breaks.size()), breaks);
  (*port)->SendByte(0xFF);
  (*port)->SendByte(0x0D);
  EXPECT_EQ(server.Receive(3), (std::vector<uint8_t>{0xFF, 0xFF, 0x0D}));

  // On a new connection the settings of the moment go again.
  server.DropPeer();
  ASSERT_TRUE(server.Accept());
  const auto again = Join({Opening(), settings, outputs});
  EXPECT_EQ(server.Receive(again.size()), again);
  (*port)->Stop();
}

TEST(NetSerialPort, Rfc2217NotificationsBecomeModemEventsLineErrorsAndProblems) {
  ConnectedPort c("rfc2217:");
  ASSERT_TRUE(c.connected);
  c.port->ApplyLineParams({19200, 8, Parity::None, 1});
  // CTS and DSR on, DCD off: an event with the server's delta and DCD's fall; then a parity
  // error reported before the byte it belongs to, and a break before the next read's byte.
  c.server.Send(
      Join({{0x30}, Command(107, {0x31}), Command(106, {0x04}), {0x41}, Command(106, {0x10})}));
  ASSERT_TRUE(c.rx.WaitForBytes(2));
  ASSERT_TRUE(c.rx.WaitForModem(1));
  c.server.Send({0x00});
  ASSERT_TRUE(c.rx.WaitForBytes(3));
  const std::vector<RxByte> got = c.rx.Bytes();
  EXPECT_EQ(Chars(got), (std::vector<uint8_t>{0x30, 0x41, 0x00}));
  EXPECT_EQ(got[0].lsr, 0);
  EXPECT_EQ(got[1].lsr, kLsrParity);
  EXPECT_EQ(got[2].lsr, kLsrBreak);
  EXPECT_EQ(got[1].msr, kMsrCts | kMsrDsr);
  EXPECT_EQ(c.rx.Modem().back().first, kMsrCts | kMsrDsr | kMsrDeltaCts | kMsrDeltaDcd);
  EXPECT_EQ(c.port->ReadModemStatus(), kMsrCts | kMsrDsr | kMsrDeltaCts | kMsrDeltaDcd);
  EXPECT_EQ(c.port->ReadModemStatus(), kMsrCts | kMsrDsr);

  // A malformed command is dropped and told once; the data around it arrives.
  c.server.Send(Join({Command(107, {1, 2}), {0x42}, Command(106, {}), {0x43}}));
  ASSERT_TRUE(c.rx.WaitForBytes(5));
  EXPECT_EQ(Chars(c.rx.Bytes()), (std::vector<uint8_t>{0x30, 0x41, 0x00, 0x42, 0x43}));
  EXPECT_EQ(c.port->TakeProblem(), "malformed RFC 2217 command from the server, ignored");
  EXPECT_EQ(c.port->TakeProblem(), std::nullopt);

  // The server runs at another rate than asked: told once.
  c.server.Send(Command(101, {0, 0, 0x25, 0x80}));
  ASSERT_TRUE(
      Eventually([&] { return c.port->TakeProblem() == "19200 baud refused, runs at 9600"; }));
}

TEST(NetSerialPort, Rfc2217AnswersThatDifferFromTheSettingsAskedForAreTold) {
  ConnectedPort c("rfc2217:");
  ASSERT_TRUE(c.connected);
  c.port->ApplyLineParams({9600, 7, Parity::Even, 2});
  struct Case {
    std::vector<uint8_t> answer;
    std::optional<std::string> problem;
  } cases[] = {
      {Command(101, {0, 0, 0x25, 0x80}), std::nullopt},
      {Command(102, {7}), std::nullopt},
      {Command(103, {3}), std::nullopt},
      {Command(104, {2}), std::nullopt},
      {Command(102, {8}), "7 data bits refused, runs at 8"},
      {Command(103, {5}), "even parity refused, runs at space"},
      {Command(104, {1}), "2 stop bits refused, runs at 1"},
  };
  for (const Case& each : cases) {
    // A byte after each answer: once it has come, the answer has been read.
    const size_t before = c.rx.Bytes().size();
    c.server.Send(Join({each.answer, {0x41}}));
    ASSERT_TRUE(c.rx.WaitForBytes(before + 1));
    EXPECT_EQ(c.port->TakeProblem(), each.problem) << int(each.answer[4]);
    EXPECT_EQ(c.port->TakeProblem(), std::nullopt) << int(each.answer[4]);
  }
}

// How long a call took, in milliseconds.
template <class Call>
int64_t MsOf(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(NetSerialPort, SendingNeverWaitsForAServerThatReadsNothingAndLosesNothingItTook) {
  ConnectedPort c("tcp:");
  ASSERT_TRUE(c.connected);
  ASSERT_TRUE(Eventually([&] { return !c.port->Connecting(); }));
  // Blocks of a counting pattern until the port takes no more: each call returns at once.
  std::vector<uint8_t> block(64 * 1024);
  size_t taken = 0;
  int64_t slowest = 0;
  for (int i = 0; i < 200; ++i) {
    for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<uint8_t>((taken + j) % 251);
    size_t now = 0;
    slowest = std::max(slowest, MsOf([&] { now = c.port->SendSome(block); }));
    taken += now;
    if (now < block.size()) break;
  }
  EXPECT_LT(slowest, 100);
  EXPECT_GE(taken, NetSerialPort::kOutQueueBytes);
  EXPECT_LT(taken, 200 * block.size());
  bool sent = true;
  EXPECT_LT(MsOf([&] { sent = c.port->SendByte('x'); }), 100);
  EXPECT_FALSE(sent);
  EXPECT_EQ(c.port->ReadLineStatus(), kLsrThre);
  // Once the server reads, everything taken arrives in order.
  const std::vector<uint8_t> got = c.server.Receive(taken);
  ASSERT_EQ(got.size(), taken);
  for (size_t j = 0; j < got.size(); ++j) ASSERT_EQ(got[j], j % 251) << j;
}

TEST(NetSerialPort, AServerThatNegotiatesWithoutEndAndReadsNothingNeverHoldsUpTheCaller) {
  ConnectedPort c("rfc2217:");
  ASSERT_TRUE(c.connected);
  // DO ECHO, refused every time: each one is owed an answer the server never reads.
  std::vector<uint8_t> flood;
  for (int i = 0; i < 100'000; ++i) flood.insert(flood.end(), {0xFF, 0xFD, 1});
  std::thread hostile([&] {
    for (int i = 0; i < 20; ++i) c.server.Send(flood);
    c.server.Send({0x41});
  });
  int64_t slowest = 0;
  for (int i = 0; i < 200 && !c.rx.WaitForBytes(1, std::chrono::milliseconds(5)); ++i) {
    slowest = std::max(slowest, MsOf([&] {
                         c.port->SendByte('k');
                         c.port->ApplyLineParams({19200, 8, Parity::None, 1});
                         c.port->SetModemOutputs(true, true);
                         c.port->ReadLineStatus();
                       }));
  }
  hostile.join();
  EXPECT_LT(slowest, 100);
  // All 6 MB of it were read (the data after it arrived); the answers owed were not all kept.
  ASSERT_TRUE(c.rx.WaitForBytes(1));
  EXPECT_EQ(Chars(c.rx.Bytes()), (std::vector<uint8_t>{0x41}));
  EXPECT_LT(MsOf([&] { c.port->Stop(); }), 100);
}

}  // namespace
}  // namespace veq::platform
