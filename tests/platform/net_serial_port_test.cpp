#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxClock.h"
#include "platform/linux/NetSerialPort.h"
#include "support/loopback_server.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using testing::Chars;
using testing::CollectingReceiver;
using testing::LoopbackServer;

// Waits (bounded) until check holds.
template <class Check>
bool Eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return check();
}

TEST(NetAddress, HostAndPortOrTheReason) {
  struct Case {
    std::string text;
    bool ok;
    std::string host;
    std::string port;
  };
  const Case cases[] = {
      {"127.0.0.1:2000", true, "127.0.0.1", "2000"},
      {"localhost:1", true, "localhost", "1"},
      {"[::1]:65535", true, "::1", "65535"},
      {"::1:2000", false, "", ""},
      {"127.0.0.1", false, "", ""},
      {":2000", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:20x", false, "", ""},
      {"host:", false, "", ""},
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

TEST(NetSerialPort, AServerThatGoesIsLostAndReconnectedWhenItAnswersAgain) {
  LinuxClock clock;
  LoopbackServer server;
  auto port = NetSerialPort::Open("tcp:" + server.Address(), clock);
  ASSERT_TRUE(port) << port.error();
  CollectingReceiver rx;
  (*port)->Start(rx);
  ASSERT_TRUE(server.Accept());
  server.DropPeer();
  ASSERT_TRUE(Eventually([&] { return (*port)->LostReason().has_value(); }));
  EXPECT_EQ(*(*port)->LostReason(), "connection closed by the server");
  EXPECT_EQ((*port)->Reconnections(), 0u);
  // Lost: the modem inputs no longer read as asserted.
  EXPECT_EQ((*port)->ReadModemStatus() & 0xF0, 0);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(Eventually([&] { return (*port)->Reconnections() == 1; }));
  EXPECT_FALSE((*port)->LostReason());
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
  // Sending to a lost port drops the byte at once.
  (*port)->SendByte('x');
  (*port)->Stop();
}

}  // namespace
}  // namespace veq::platform
