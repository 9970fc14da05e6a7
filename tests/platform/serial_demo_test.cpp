/*
 * Checks the scripted demo traffic in two ways: as a bare list of events drawn from the script
 * with no waiting, and as played in real time by two ports that share one line. The script tests
 * rest on the seed alone, so they are repeatable. The line tests start ports on receivers, wait
 * with a limit for bytes to arrive and judge their stamps, characters and status bits. A
 * receiver's record keeps growing across a stop and a restart, so those tests pick out new bytes
 * by time or by count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/demo/DemoSerialPort.h"
#include "platform/linux/LinuxClock.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using testing::CollectingReceiver;

constexpr int64_t kSecondNs = 1'000'000'000;

std::vector<DemoEvent> ScriptFor(int64_t untilNs, uint32_t seed = kDemoSeed) {
  DemoScript script(seed);
  std::vector<DemoEvent> events;
  // Stops at the first event at or past untilNs, which is drawn and dropped; this works because
  // times never decrease.
  for (DemoEvent e = script.Next(); e.atNs < untilNs; e = script.Next()) events.push_back(e);
  return events;
}

std::string TextOf(const std::vector<DemoEvent>& events, DemoChannel channel) {
  std::string text;
  for (const DemoEvent& e : events) {
    if (!e.modem && e.channel == channel) text += static_cast<char>(e.ch);
  }
  return text;
}

TEST(DemoScript, IsTheSameSequenceEveryTimeAndNeverGoesBackInTime) {
  const auto first = ScriptFor(30 * kSecondNs);
  EXPECT_TRUE(first == ScriptFor(30 * kSecondNs));
  EXPECT_FALSE(first == ScriptFor(30 * kSecondNs, kDemoSeed + 1));
  for (size_t i = 1; i < first.size(); ++i) {
    // Equal times pass, since the list merges two channels and the modem changes.
    EXPECT_GE(first[i].atNs, first[i - 1].atNs) << i;
    // Characters of one channel are at least a character time apart, as on a real line.
    if (!first[i].modem && !first[i - 1].modem && first[i].channel == first[i - 1].channel) {
      EXPECT_GE(first[i].atNs - first[i - 1].atNs, kDemoCharacterNs) << i;
    }
  }
}

// Each display mode needs something of its own: text lines, binary bytes of every range, line
// errors, modem changes.
TEST(DemoScript, GivesEveryDisplayModeSomethingToShowAtAGentleRate) {
  const int64_t span = 60 * kSecondNs;
  const auto events = ScriptFor(span);
  const std::string requests = TextOf(events, DemoChannel::Com1);
  const std::string answers = TextOf(events, DemoChannel::Com2);
  EXPECT_NE(requests.find("?T1\r"), std::string::npos);
  EXPECT_NE(answers.find("TEMP="), std::string::npos);
  EXPECT_NE(answers.find("C\r\n"), std::string::npos);
  EXPECT_NE(answers.find("HUM="), std::string::npos);

  bool highByte = false;
  bool telegram = false;
  uint8_t errors = 0;
  uint8_t deltas = 0;
  size_t bytes = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const DemoEvent& e = events[i];
    if (e.modem) {
      EXPECT_EQ(e.channel, DemoChannel::Com1);
      // Only RI rising changes an input without a delta bit.
      if ((e.msr & 0x0F) == 0) {
        EXPECT_NE(e.msr & kMsrRi, 0);
      }
      deltas |= e.msr & 0x0F;
      continue;
    }
    ++bytes;
    errors |= e.lsr;
    highByte |= e.ch >= 0x80;
    // 01 03 opens the Modbus read request; the bound on i keeps the look-ahead inside the list.
    if (i + 1 < events.size() && e.ch == 0x01 && events[i + 1].ch == 0x03) telegram = true;
  }
  EXPECT_TRUE(highByte);
  EXPECT_TRUE(telegram);
  // Equality, not a bit test: each of the three errors must occur and no other error bit may.
  EXPECT_EQ(errors, kLsrParity | kLsrFraming | kLsrBreak);
  EXPECT_EQ(deltas, kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd | kMsrTrailingRi);
  const double perSecond = static_cast<double>(bytes) / 60;
  // Over the 60 seconds this allows more than 1,200 and fewer than 30,000 bytes, both channels
  // together.
  EXPECT_GT(perSecond, 20);
  EXPECT_LT(perSecond, 500);
}

TEST(DemoScript, TelegramsCarryAValidCrc) {
  const auto events = ScriptFor(10 * kSecondNs);
  // Read request: 01 03 00 6B 00 03 and its CRC-16 (Modbus), low byte first: 74 17.
  const std::string requests = TextOf(events, DemoChannel::Com1);
  // The length is given because the telegram contains NULs: without it the string would end after
  // 01 03.
  EXPECT_NE(requests.find(std::string("\x01\x03\x00\x6B\x00\x03\x74\x17", 8)), std::string::npos);
}

class DemoLineTest : public ::testing::Test {
 protected:
  LinuxClock clock_;
  // Before the ports: a port still started at the end delivers until its destructor stops it.
  CollectingReceiver rx1_;
  CollectingReceiver rx2_;
  // Both ports share ownership of the line. Destruction runs upwards from com2_, so the ports go
  // before the receivers, and the clock goes last.
  std::shared_ptr<DemoLine> line_ = std::make_shared<DemoLine>(clock_);
  DemoSerialPort com1_{line_, DemoChannel::Com1};
  DemoSerialPort com2_{line_, DemoChannel::Com2};
};

TEST_F(DemoLineTest, PlaysRequestsOnCom1AndAnswersOnCom2InRealTime) {
  const int64_t start = clock_.MonotonicNs();
  com1_.Start(rx1_);
  com2_.Start(rx2_);
  ASSERT_TRUE(rx2_.WaitForBytes(12, std::chrono::seconds(10)));
  // Both ports stop before the end time is taken, so no stamp should lie past it.
  com1_.Stop();
  com2_.Stop();
  const int64_t end = clock_.MonotonicNs();
  for (const auto* rx : {&rx1_, &rx2_}) {
    const auto bytes = rx->Bytes();
    ASSERT_FALSE(bytes.empty());
    for (size_t i = 0; i < bytes.size(); ++i) {
      EXPECT_GE(bytes[i].ns, start);
      EXPECT_LE(bytes[i].ns, end);
      if (i > 0) {
        EXPECT_GE(bytes[i].ns - bytes[i - 1].ns, kDemoCharacterNs);
      }
    }
  }
  EXPECT_EQ(rx1_.Bytes().front().ch, '?');
  EXPECT_EQ(rx1_.Bytes().front().msr, kMsrCts | kMsrDsr | kMsrDcd);
  EXPECT_EQ(rx2_.Bytes().front().msr, 0);
  EXPECT_EQ(com1_.ReadModemStatus(), kMsrCts | kMsrDsr | kMsrDcd);
  EXPECT_EQ(com2_.ReadModemStatus(), 0);
  EXPECT_EQ(com1_.Name(), "demo");
}

TEST_F(DemoLineTest, EchoesWhatIsSentOnTheSameChannel) {
  com1_.Start(rx1_);
  const int64_t sent = clock_.MonotonicNs();
  for (const uint8_t b : {uint8_t{'Z'}, uint8_t{0xA5}}) com1_.SendByte(b);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<RxByte> echoed;
  while (echoed.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    // Waits for one byte more than are there now, or 50 ms; the result is ignored because the
    // script's own traffic counts too. The list is then rebuilt from the whole record, so clearing
    // it first keeps an echo from being counted twice.
    rx1_.WaitForBytes(rx1_.Bytes().size() + 1, std::chrono::milliseconds(50));
    echoed.clear();
    for (const RxByte& b : rx1_.Bytes()) {
      if (b.ns >= sent && (b.ch == 'Z' || b.ch == 0xA5)) echoed.push_back(b);
    }
  }
  ASSERT_EQ(echoed.size(), 2u);
  EXPECT_EQ(echoed[0].ch, 'Z');
  EXPECT_EQ(echoed[1].ch, 0xA5);
  // The echo comes after the device's delay, not at once (how soon is a speed, for bench/).
  EXPECT_GE(echoed[0].ns - sent, 2'000'000);
  EXPECT_GE(echoed[1].ns - echoed[0].ns, kDemoCharacterNs);

  const int64_t breakSent = clock_.MonotonicNs();
  com1_.SetBreak(true);
  com1_.SetBreak(false);
  bool breakEchoed = false;
  for (int i = 0; i < 200 && !breakEchoed; ++i) {
    rx1_.WaitForBytes(rx1_.Bytes().size() + 1, std::chrono::milliseconds(50));
    for (const RxByte& b : rx1_.Bytes()) {
      // A break arrives as a NUL with only the break bit set, which tells it from a plain 0x00
      // byte.
      breakEchoed |= b.ns >= breakSent && b.ch == 0 && b.lsr == kLsrBreak;
    }
  }
  EXPECT_TRUE(breakEchoed);
}

TEST_F(DemoLineTest, StopsAtOnceAndGoesOnAfterARestart) {
  com2_.Start(rx2_);
  ASSERT_TRUE(rx2_.WaitForBytes(1, std::chrono::seconds(10)));
  com2_.Stop();
  const size_t seen = rx2_.Bytes().size();
  // The line runs on for COM1: once COM1 has seen more, COM2's receiver has been passed by.
  com1_.Start(rx1_);
  ASSERT_TRUE(rx1_.WaitForBytes(5, std::chrono::seconds(10)));
  com1_.Stop();
  EXPECT_EQ(rx2_.Bytes().size(), seen);  // nothing after Stop
  com2_.Start(rx2_);
  // The receiver still holds the bytes from before the stop, so only seen + 1 proves a new
  // delivery.
  EXPECT_TRUE(rx2_.WaitForBytes(seen + 1, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace veq::platform
