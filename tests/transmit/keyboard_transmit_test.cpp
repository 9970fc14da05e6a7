#include <gtest/gtest.h>

#include "platform/SerialPort.h"
#include "support/sim_line_rig.h"
#include "transmit/KeyboardTransmit.h"

namespace veq::transmit {
namespace {

constexpr int64_t kMs = 1'000'000;
// 1 start, 8 data and 1 stop bit at 9600 baud.
constexpr int64_t kCharacterNs = 1'041'667;
constexpr char kTimeoutText[] = "       CTS timeout, transmission attempt aborted";

// The keyboard transmission over a simulated COM1.
using TransmitRig = testing::SimLineRig;

// The keys still there for the main loop, wherever they wait; read out.
size_t KeysLeft(TransmitRig& rig) {
  size_t left = 0;
  uint8_t ch = 0;
  uint8_t scan = 0;
  while (rig.ui.toolkit.PollKey(ch, scan)) ++left;
  return left;
}

TEST(KeyboardTransmit, WithoutHandshakeTheCharacterGoesAtOnceAndRtsIsUntouched) {
  TransmitRig rig;
  const size_t outputs = rig.sim.OutputHistory().size();
  const int64_t t0 = rig.Now();
  rig.transmit.TransmitChar('A', false);
  ASSERT_EQ(rig.sim.Sent().size(), 1u);
  EXPECT_EQ(rig.sim.Sent()[0].byte, 'A');
  EXPECT_EQ(rig.sim.Sent()[0].ns, t0);
  EXPECT_EQ(rig.sim.OutputHistory().size(), outputs);
  EXPECT_TRUE(rig.sim.Rts());
  // No local echo: nothing of it in the data window.
  for (int row = 4; row <= 22; ++row) EXPECT_EQ(rig.Row(row, 2, 78), std::string(77, ' '));
}

TEST(KeyboardTransmit, HandshakeRaisesRtsSendsAfterTheDelayAndDropsRtsAfterTheStopBits) {
  struct Case {
    int delayMs;
  } cases[] = {{0}, {1000}};
  for (const Case& c : cases) {
    TransmitRig rig;
    rig.SelectHandshake();
    rig.TransmitterTakesACharacterTime();
    rig.transmit.SetCharDelayMs(c.delayMs);
    rig.sim.SetModemInputs(platform::kMsrCts | platform::kMsrDsr);
    ASSERT_FALSE(rig.sim.Rts());
    const size_t before = rig.sim.OutputHistory().size();
    const int64_t t0 = rig.Now();

    rig.transmit.TransmitChar('Z', false);

    ASSERT_EQ(rig.sim.Sent().size(), 1u) << c.delayMs;
    const int64_t sentAt = rig.sim.Sent()[0].ns;
    EXPECT_EQ(sentAt, t0 + c.delayMs * kMs);
    const auto& history = rig.sim.OutputHistory();
    ASSERT_EQ(history.size(), before + 2) << c.delayMs;
    const auto& raised = history[before];
    const auto& dropped = history[before + 1];
    EXPECT_TRUE(raised.rts);
    EXPECT_TRUE(raised.dtr);
    EXPECT_EQ(raised.ns, t0);
    EXPECT_FALSE(dropped.rts);
    EXPECT_TRUE(dropped.dtr);
    // Not before the last bit has left the line, and without lingering.
    EXPECT_GE(dropped.ns, sentAt + kCharacterNs);
    EXPECT_LE(dropped.ns, sentAt + kCharacterNs + 2 * kMs);
    EXPECT_EQ(rig.transmitSettings.ModemControlBits, capture::kMcrDtr);
    EXPECT_EQ(rig.Row(24, 28, 31), "rts ");
    EXPECT_EQ(rig.Attr(28, 24), 0x1E);
  }
}

TEST(KeyboardTransmit, CtsTimeOutShowsTheMessageSendsNothingAndReleasesRts) {
  TransmitRig rig;
  rig.SelectHandshake();
  const int64_t t0 = rig.Now();
  std::string before;
  std::string during;
  bool rtsDuringWait = false;
  int bellsBefore = -1;
  rig.timeline.At(t0 + 4900 * kMs, [&] {
    before = rig.Row(24, 2, 55);
    rtsDuringWait = rig.sim.Rts();
    bellsBefore = rig.ui.terminal.BellCount();
  });
  rig.timeline.At(t0 + 5200 * kMs, [&] { during = rig.Row(24, 2, 55); });

  rig.transmit.TransmitChar('Q', false);

  EXPECT_EQ(before.substr(1, 4), "COM1");
  EXPECT_TRUE(rtsDuringWait);
  EXPECT_EQ(bellsBefore, 0);
  EXPECT_EQ(during, kTimeoutText + std::string(54 - sizeof kTimeoutText + 1, ' '));
  EXPECT_EQ(rig.ui.terminal.BellCount(), 1);
  EXPECT_TRUE(rig.sim.Sent().empty());
  EXPECT_FALSE(rig.sim.Rts());
  // About 5 s of waiting for CTS, then about 10 s of message without a key.
  const int64_t took = rig.Now() - t0;
  EXPECT_GE(took, 14'800 * kMs);
  EXPECT_LE(took, 15'200 * kMs);
  // The message is gone: row 24 shows the line again, RTS drawn low and the handshake form.
  EXPECT_EQ(rig.Row(24, 3, 40), "COM1 9600 8 N 1  NL>0AH  rts DTR  cts ");
  // The wait kept the status alive.
  EXPECT_GE(rig.refreshes, 500);
}

TEST(KeyboardTransmit, UpToTwentyWaitingKeysAreDiscardedAndTheNextEndsTheMessage) {
  struct Case {
    int typedDuringWait;
    int64_t keyAfterMs;  // a key typed once the message shows; 0 for none
    int64_t endsAfterMs;
    size_t left;
  } cases[] = {
      // The 21st ends the message at once and four stay for the main loop.
      {25, 0, 5000, 4},
      // Twenty are all taken; the message waits for the next key.
      {20, 7000, 7000, 0},
  };
  for (const Case& c : cases) {
    TransmitRig rig;
    rig.SelectHandshake();
    const int64_t t0 = rig.Now();
    for (int i = 0; i < c.typedDuringWait; ++i) {
      rig.ui.keys.At(t0 + (100 + i) * kMs, {static_cast<uint8_t>('a' + i % 26), 0, false});
    }
    if (c.keyAfterMs != 0) rig.ui.keys.At(t0 + c.keyAfterMs * kMs, {'x', 0, false});
    rig.transmit.TransmitChar('Q', false);
    const int64_t took = rig.Now() - t0;
    EXPECT_GE(took, c.endsAfterMs * kMs) << c.typedDuringWait;
    EXPECT_LE(took, (c.endsAfterMs + 150) * kMs) << c.typedDuringWait;
    EXPECT_EQ(KeysLeft(rig), c.left) << c.typedDuringWait;
    EXPECT_TRUE(rig.sim.Sent().empty());
    EXPECT_NE(rig.Row(24, 2, 55), std::string(kTimeoutText) + std::string(6, ' '));
  }
}

TEST(KeyboardTransmit, CtsThatComesDuringTheWaitLetsTheCharacterGo) {
  TransmitRig rig;
  rig.SelectHandshake();
  const int64_t t0 = rig.Now();
  rig.sim.ScheduleModemInputs(t0 + 2000 * kMs, platform::kMsrCts);
  rig.transmit.TransmitChar('K', false);
  ASSERT_EQ(rig.sim.Sent().size(), 1u);
  EXPECT_GE(rig.sim.Sent()[0].ns, t0 + 2000 * kMs);
  EXPECT_LE(rig.sim.Sent()[0].ns, t0 + 2020 * kMs);
  EXPECT_EQ(rig.ui.terminal.BellCount(), 0);
  // The CTS field shows the handshake form, highlighted now that CTS is up.
  EXPECT_EQ(rig.Row(24, 37, 40), "cts ");
  EXPECT_EQ(rig.Attr(37, 24), 0x1C);
}

TEST(KeyboardTransmit, OneSecondDelayPerCharacter) {
  TransmitRig rig;
  rig.transmit.SetCharDelayMs(1000);
  const int64_t t0 = rig.Now();
  rig.transmit.TransmitChar('1', false);
  rig.transmit.TransmitChar('2', false);
  ASSERT_EQ(rig.sim.Sent().size(), 2u);
  EXPECT_EQ(rig.sim.Sent()[0].ns, t0 + 1000 * kMs);
  EXPECT_EQ(rig.sim.Sent()[1].ns, t0 + 2000 * kMs);
}

TEST(KeyboardTransmit, ADelayOutsideItsRangeBecomesZero) {
  TransmitRig rig;
  struct Case {
    int given;
    int16_t kept;
  } cases[] = {{0, 0}, {1, 1}, {1000, 1000}, {1001, 0}, {-1, 0}, {32767, 0}};
  for (const Case& c : cases) {
    rig.transmit.SetCharDelayMs(c.given);
    EXPECT_EQ(rig.transmit.CharDelayMs(), c.kept) << c.given;
  }
}

TEST(KeyboardTransmit, AltXTwiceBlanksThenShowsXonEvenAfterAnXoff) {
  TransmitRig rig;
  rig.transmit.ToggleXonXoff();
  EXPECT_TRUE(rig.transmit.XonXoffEnabled());
  EXPECT_EQ(rig.Row(2, 11, 14), "XON ");
  rig.ring.SetXonState(false);  // an XOFF received
  rig.transmit.ToggleXonXoff();
  EXPECT_FALSE(rig.transmit.XonXoffEnabled());
  EXPECT_EQ(rig.Row(2, 11, 14), "    ");
  rig.ring.SetXonState(false);
  rig.transmit.ToggleXonXoff();
  EXPECT_EQ(rig.Row(2, 11, 14), "XON ");
  EXPECT_EQ(rig.Attr(11, 2), 0x1E);
  EXPECT_TRUE(rig.ring.XonState());
}

}  // namespace
}  // namespace veq::transmit
