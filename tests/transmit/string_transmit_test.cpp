/*
 * Sends stored strings through StringTransmit and ContinuousTransmission over a simulated serial
 * port and compares the bytes, their parity, their times and the RTS changes with what is
 * expected. A test builds a fresh rig, writes text and settings into its table, calls
 * TransmitString or ContinuousStep, and then reads the simulator's records. Time is simulated and
 * TransmitString blocks until it has finished, so whatever must happen in the middle of a
 * transmission has to be scheduled on the timeline or key queue, or hooked to OnSend, before the
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "support/sim_line_rig.h"
#include "transmit/ContinuousTransmission.h"
#include "transmit/StringTransmit.h"

namespace veq::transmit {
namespace {

using platform::Parity;

constexpr int64_t kMs = 1'000'000;
// 1 start, 8 data and 1 stop bit at 9600 baud.
constexpr int64_t kCharacterNs = 1'041'667;

// String transmission over a simulated COM1 at the defaults (9600 8N1, DTR and RTS up).
struct StringRig : testing::SimLineRig {
  strings::StringTable table;
  strings::RepeatDelay delay;
  // Members are built in declaration order, after those of the base rig, so the table and the
  // delay have to stand above the two objects that take them. Tests change both after construction
  // and expect the next transmission to follow.
  StringTransmit strings{transmit, ui.toolkit, driver, comm.Settings(), table, {}};
  ContinuousTransmission continuous{ui.toolkit, strings, table, delay, ui.clock};

  // Drops the time and parity of each record, for tests that compare the bytes alone.
  std::vector<uint8_t> SentBytes() const {
    std::vector<uint8_t> bytes;
    for (const auto& sent : sim.Sent()) bytes.push_back(sent.byte);
    return bytes;
  }
};

// The text has 7 bytes. Position 2 takes the counter and position 3 the length, which is 8 because
// the checksum byte is counted too. The XOR starts at position 2 and leaves out the last byte,
// 0x03: 00^08^61^62^63 = 68. On the second pass the counter is 1, which turns the checksum into
// 69.
TEST(TransmitString, SendsTheComposedBytesAndAdvancesTheCounter) {
  StringRig rig;
  rig.table.String(4).SetText(std::string("\x02NLabc\x03"));
  rig.table.String(4).ChecksumOn = 1;
  rig.table.ChecksumStart = 2;
  rig.table.ChecksumEnd = 1;
  rig.table.CounterPosition = 2;
  rig.table.LengthPosition = 3;
  rig.strings.TransmitString(4);
  rig.strings.TransmitString(4);
  const std::vector<uint8_t> expected = {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x68,
                                         0x02, 0x01, 0x08, 0x61, 0x62, 0x63, 0x03, 0x69};
  EXPECT_EQ(rig.SentBytes(), expected);
  EXPECT_EQ(rig.table.TransmissionCounter, 2);
  // The stored text keeps its placeholders.
  EXPECT_EQ(rig.table.String(4).Text(), "\x02NLabc\x03");
}

TEST(TransmitString, NineBitModeSendsTheAddressByteWithMarkParityAndEmptiesTheRing) {
  struct Case {
    std::string text;
    // For "ABC" the checksum is 41^42^43 = 40. A single "A" is its own checksum, so its second
    // byte shows that a checksum directly after the address byte already goes out with space
    // parity.
    std::vector<uint8_t> line;  // with the XOR checksum over every byte
  } cases[] = {{"A", {0x41, 0x41}}, {"ABC", {0x41, 0x42, 0x43, 0x40}}};
  for (const Case& c : cases) {
    StringRig rig;
    rig.TransmitterTakesACharacterTime();
    rig.comm.Settings().codes.ParityCode = capture::kParityNineBit;
    rig.comm.ReprogramPorts();
    rig.table.String(1).SetText(c.text);
    rig.table.String(1).ChecksumOn = 1;
    // Two received bytes are left waiting, so that the empty ring after the transmission proves
    // something.
    const uint8_t waiting[] = {'x', 'y'};
    rig.sim.DeliverNow(waiting);
    ASSERT_NE(rig.ring.WordCount(), 0);

    rig.strings.TransmitString(1);

    const auto& sent = rig.sim.Sent();
    ASSERT_EQ(rig.SentBytes(), c.line) << c.text;
    EXPECT_EQ(sent[0].parity, Parity::Mark) << c.text;
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].parity, Parity::Space) << c.text;
    // The parity changed back only once the address byte had left the line.
    const auto& params = rig.sim.AppliedParams();
    ASSERT_TRUE(rig.sim.CurrentParams());
    EXPECT_EQ(rig.sim.CurrentParams()->parity, Parity::Space) << c.text;
    // The last two parameter sets applied must be mark and then space, which ties the pair of
    // switches to this one address byte.
    EXPECT_EQ(params[params.size() - 2].parity, Parity::Mark) << c.text;
    EXPECT_GE(rig.Now(), sent[0].ns + kCharacterNs) << c.text;
    EXPECT_EQ(rig.ring.WordCount(), 0) << c.text;
    EXPECT_TRUE(rig.driver.PrimaryOpen()) << c.text;
    EXPECT_TRUE(rig.sim.Dtr() && rig.sim.Rts()) << c.text;
  }
}

TEST(TransmitString, OtherParitiesAreLeftAlone) {
  StringRig rig;
  rig.comm.Settings().codes.ParityCode = capture::kParityMark;
  rig.comm.ReprogramPorts();
  // Counted after ReprogramPorts, so a further parameter set could come only from the transmission
  // itself.
  const size_t applied = rig.sim.AppliedParams().size();
  rig.table.String(1).SetText("AB");
  rig.strings.TransmitString(1);
  ASSERT_EQ(rig.sim.Sent().size(), 2u);
  EXPECT_EQ(rig.sim.Sent()[1].parity, Parity::Mark);
  EXPECT_EQ(rig.sim.AppliedParams().size(), applied);
}

// With no bytes to send, RTS is still raised and dropped once, giving two output records. The
// counter moves on as well, although its position 1 lies beyond the empty text.
TEST(TransmitString, AnEmptyStringStillGoesThroughTheHandshake) {
  StringRig rig;
  rig.SelectHandshake();
  rig.sim.SetModemInputs(platform::kMsrCts);
  rig.table.CounterPosition = 1;
  const size_t before = rig.sim.OutputHistory().size();
  rig.strings.TransmitString(1);
  EXPECT_TRUE(rig.sim.Sent().empty());
  const auto& history = rig.sim.OutputHistory();
  ASSERT_EQ(history.size(), before + 2);
  EXPECT_TRUE(history[before].rts);
  EXPECT_FALSE(history[before + 1].rts);
  EXPECT_EQ(rig.table.TransmissionCounter, 1);
  EXPECT_EQ(rig.Row(24, 28, 31), "rts ");
}

// CTS is never raised here. The counter starts at 7 rather than 0, so both an advance and a reset
// would be noticed.
TEST(TransmitString, ACtsTimeOutSendsNothingAndLeavesTheCounter) {
  StringRig rig;
  rig.SelectHandshake();
  rig.table.CounterPosition = 1;
  rig.table.TransmissionCounter = 7;
  rig.table.String(2).SetText("hello");
  const int64_t t0 = rig.Now();
  rig.strings.TransmitString(2);
  EXPECT_TRUE(rig.sim.Sent().empty());
  EXPECT_EQ(rig.table.TransmissionCounter, 7);
  EXPECT_FALSE(rig.sim.Rts());
  // About 5 s for CTS and 10 s of the message.
  EXPECT_GE(rig.Now() - t0, 14'800 * kMs);
  EXPECT_LE(rig.Now() - t0, 15'200 * kMs);
}

TEST(TransmitString, TheCharacterDelayPrecedesEveryByteIncludingTheChecksum) {
  StringRig rig;
  rig.transmit.SetCharDelayMs(1000);
  rig.table.String(1).SetText("abc");
  rig.table.String(1).ChecksumOn = 1;
  const int64_t t0 = rig.Now();
  rig.strings.TransmitString(1);
  const auto& sent = rig.sim.Sent();
  ASSERT_EQ(sent.size(), 4u);
  // With a delay of 1000 ms the bytes leave at 1, 2, 3 and 4 s: the delay comes before the first
  // byte as well, and the fourth is the checksum, 61^62^63 = 60.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].ns, t0 + (i + 1) * 1000 * kMs) << i;
  EXPECT_EQ(sent[3].byte, 0x60);
}

// One character of 10 bits at 110 baud takes 90,909,090 ns, so 200 of them need about 18.18 s. The
// bytes are accepted long before that, and dropping RTS on acceptance would cut off the tail of
// the string.
TEST(TransmitString, RtsFallsOnlyOnceALongStringHasDrained) {
  StringRig rig;
  rig.comm.Settings().codes.BaudCode = capture::kBaud110;
  rig.SelectHandshake();
  rig.sim.SetModemInputs(platform::kMsrCts);
  // The device queues all 200 bytes: at 110 baud its transmitter empties 18 s later.
  constexpr int64_t kSlowCharacterNs = 90'909'090;
  const int64_t t0 = rig.Now();
  // THRE without TEMT means that the next byte can be taken while earlier ones are still leaving.
  // The hook runs for each byte and schedules the same instant every time, so the repeats change
  // nothing.
  rig.sim.OnSend([&rig, t0](uint8_t) {
    rig.sim.SetLineStatus(platform::kLsrThre);
    rig.timeline.At(t0 + 200 * kSlowCharacterNs,
                    [&rig] { rig.sim.SetLineStatus(platform::kLsrThre | platform::kLsrTemt); });
  });
  rig.table.String(1).SetText(std::string(200, 'z'));
  rig.strings.TransmitString(1);
  ASSERT_EQ(rig.sim.Sent().size(), 200u);
  const auto& dropped = rig.sim.OutputHistory().back();
  EXPECT_FALSE(dropped.rts);
  EXPECT_GE(dropped.ns, t0 + 200 * kSlowCharacterNs);
  EXPECT_LE(dropped.ns, t0 + 200 * kSlowCharacterNs + 2 * kMs);
}

TEST(TransmitString, ALineThatNeverDrainsReleasesRtsAfterALimit) {
  StringRig rig;
  rig.SelectHandshake();
  rig.sim.SetModemInputs(platform::kMsrCts);
  // TEMT is never set and nothing is scheduled to set it, so waiting for the transmitter to empty
  // can end only through the time limit.
  rig.sim.SetLineStatus(platform::kLsrThre);
  rig.table.String(1).SetText("abc");
  const int64_t t0 = rig.Now();
  rig.strings.TransmitString(1);
  EXPECT_FALSE(rig.sim.Rts());
  EXPECT_LE(rig.Now() - t0, 3000 * kMs);
}

TEST(TransmitString, ALineThatTakesNothingForAWhileIsWaitedForAndLosesNothing) {
  struct Case {
    int delayMs;
  } cases[] = {{0}, {10}};
  // The delay is tried at 0 and at 10 ms. The upper time limit allows the 3 s pause, 200 delays
  // and 50 ms to spare, which makes 3050 ms and 5050 ms.
  for (const Case& c : cases) {
    StringRig rig;
    rig.transmit.SetCharDelayMs(c.delayMs);
    rig.table.CounterPosition = 1;
    std::string text(200, 'a');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    rig.table.String(1).SetText(text);
    // The counter stands in for the first byte. The reader pauses for 3 s after the 50th.
    const int64_t t0 = rig.Now();
    // A byte is already in the record when the hook runs, so a size of 50 means that the 50th was
    // accepted and the 51st is the first one refused.
    rig.sim.OnSend([&rig](uint8_t) {
      if (rig.sim.Sent().size() != 50) return;
      rig.sim.RefuseBytes(platform::SimSerialPort::kRefuseAlways);
      rig.timeline.At(rig.Now() + 3000 * kMs, [&rig] { rig.sim.RefuseBytes(0); });
    });
    rig.strings.TransmitString(1);
    ASSERT_EQ(rig.sim.Sent().size(), 200u) << c.delayMs;
    const std::vector<uint8_t> bytes = rig.SentBytes();
    // The comparison starts at index 1 because the first byte is the counter and not the 'a' of
    // the text.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end()), text.substr(1)) << c.delayMs;
    EXPECT_EQ(rig.table.TransmissionCounter, 1) << c.delayMs;
    EXPECT_GE(rig.Now() - t0, 3000 * kMs) << c.delayMs;
    EXPECT_LE(rig.Now() - t0, (3000 + 200 * c.delayMs + 50) * kMs) << c.delayMs;
  }
}

TEST(TransmitString, EscOrALostDeviceEndsTheWaitAndACutStringIsToldAndNotCounted) {
  enum class End { Esc, Lost };
  struct Case {
    End end;
    int delayMs;
    size_t sent;
  } cases[] = {{End::Esc, 0, 50}, {End::Lost, 0, 50}, {End::Esc, 1000, 2}};
  // With a delay of 0, 50 bytes go out before the port refuses more, and the end comes during that
  // wait. With 1000 ms the bytes leave at 1 s and 2 s, and Esc at 2.5 s falls into the third
  // delay, so 2 have been sent.
  for (const Case& c : cases) {
    StringRig rig;
    rig.transmit.SetCharDelayMs(c.delayMs);
    rig.table.CounterPosition = 1;
    rig.table.TransmissionCounter = 7;
    rig.table.String(3).SetText(std::string(200, 'q'));
    if (c.delayMs == 0) {
      rig.sim.OnSend([&rig](uint8_t) {
        if (rig.sim.Sent().size() == 50)
          rig.sim.RefuseBytes(platform::SimSerialPort::kRefuseAlways);
      });
    }
    const int64_t endAt = rig.Now() + 2500 * kMs;
    if (c.end == End::Esc) {
      rig.ui.keys.At(endAt, {platform::kKeyEsc, 0, false});
    } else {
      rig.timeline.At(endAt, [&rig] { rig.sim.SetLost("Device lost: gone"); });
    }
    const std::string told =
        "String 3: " + std::to_string(c.sent) + " of 200 bytes sent, transmission aborted";
    rig.strings.TransmitString(3);
    EXPECT_EQ(rig.sim.Sent().size(), c.sent) << int(c.end);
    EXPECT_EQ(rig.table.TransmissionCounter, 7) << int(c.end);
    // PresentedRow reads what has been presented, so pending output is brought out first.
    rig.ui.toolkit.Present();
    EXPECT_EQ(ui::testing::PresentedRow(rig.ui, 24, 2, 1 + static_cast<int>(told.size())), told)
        << int(c.end);
    EXPECT_LE(rig.Now(), endAt + 4000 * kMs) << int(c.end);
  }
}

TEST(ContinuousTransmission, SendsTheCurrentStringWithTheRepeatDelayBetween) {
  StringRig rig;
  rig.delay.Ms = 120;
  rig.table.CurrentString = 12;
  rig.table.String(12).SetText("Q");
  std::string whileSending;
  uint8_t attrWhileSending = 0;
  // The hook samples the indicator at the moment a byte goes out. The highlight is gone again once
  // the step returns, so it can't be checked afterwards.
  rig.sim.OnSend([&](uint8_t) {
    whileSending = rig.Row(2, 29, 32);
    attrWhileSending = rig.Attr(29, 2);
  });

  EXPECT_FALSE(rig.continuous.ContinuousStep());
  rig.continuous.ToggleContinuous();
  EXPECT_EQ(rig.Row(2, 29, 32), "X12 ");
  const int64_t t0 = rig.Now();
  int sends = 0;
  while (rig.Now() < t0 + 400 * kMs) sends += rig.continuous.ContinuousStep() ? 1 : 0;
  // Steps send at 0, 120, 240 and 360 ms. The next is due at 480 ms, beyond the 400 ms window, and
  // steps in between return false while simulated time moves on.
  EXPECT_EQ(sends, 4);
  const auto& sent = rig.sim.Sent();
  ASSERT_GE(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].ns, t0 + i * 120 * kMs) << i;
  EXPECT_EQ(whileSending, "X12 ");
  EXPECT_EQ(attrWhileSending, rig.ui.toolkit.HighlightAttr());
  EXPECT_EQ(rig.Attr(29, 2), rig.ui.toolkit.NormalAttr());

  // Another current string goes next.
  rig.table.CurrentString = 3;
  rig.table.String(3).SetText("R");
  while (rig.sim.Sent().size() < 5) rig.continuous.ContinuousStep();
  EXPECT_EQ(rig.sim.Sent().back().byte, 'R');
  EXPECT_EQ(rig.Row(2, 29, 32), "X3  ");

  rig.continuous.ToggleContinuous();
  EXPECT_EQ(rig.Row(2, 29, 31), "   ");
  EXPECT_FALSE(rig.continuous.ContinuousStep());
}

}  // namespace
}  // namespace veq::transmit
