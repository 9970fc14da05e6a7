/*
 * Drives the communication setup row over a simulated COM1 and checks what is drawn in row 24,
 * what the port was programmed with and what became of the settings and the event ring. The first
 * tests select a field directly and call StepSetupField, which changes the value, redraws the row
 * and, for a line parameter, reopens the port. The last three schedule keys, and in one case
 * received data, on the simulated clock and then call Run, which works through them until a key
 * ends it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/CommSetup.h"
#include "platform/Keyboard.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"

namespace veq::display {
namespace {

using shell::testing::Timeline;

constexpr int64_t kMs = 1'000'000;
// Bit 7 of a text attribute makes the cell blink, so each blinking value is its steady one plus
// 0x80: 0x1E becomes 0x9E and 0x1C becomes 0x9C.
constexpr uint8_t kNormal = 0x1E;
constexpr uint8_t kNormalBlink = 0x9E;
constexpr uint8_t kHighlight = 0x1C;
constexpr uint8_t kHighlightBlink = 0x9C;
// BIOS scan codes of the keys the setup reads.
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kF1 = 0x3B;

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}

// The setup over a simulated COM1 at the defaults, its loop's hooks recording what they get.
struct SetupRig : testing::LineRig {
  Timeline timeline{ui.clock};
  std::vector<uint8_t> dispatched;
  std::vector<uint8_t> transmitted;
  SetupHooks hooks;

  // The hooks capture this, so a rig must stay where it was built; a copy would still record into
  // the vectors of the original.
  SetupRig() : LineRig(kSimLine) {
    comm.ResetCommParams();
    hooks.DispatchEvent = [this](const capture::LineEvent& e) { dispatched.push_back(e.Char); };
    hooks.TransmitChar = [this](uint8_t ch) { transmitted.push_back(ch); };
    hooks.Idle = [this] { ui.toolkit.Idle(10); };
  }
  void Select(uint8_t field) { comm.Settings().SetupField = field; }
  std::string CommRow() const { return Row(24, 3, 35); }
  size_t Applied() const { return sim.AppliedParams().size(); }
  const platform::LineParams& Line() const { return sim.AppliedParams().back(); }
  void StoreEvent() {
    capture::FixedTickSource stamp({0, 0});
    const capture::InterruptGuard guard(ring.InterruptLock());
    ring.StoreCharacter(capture::kChannelPrimary, 'A', 0, 0, stamp);
  }
};

// Starts at the default 9600, so the first step up gives 10K5, which is 115200 / 11 or about
// 10472.73 bit/s. Stepping up from 115K wraps to 110, and stepping down from there wraps back.
TEST(CommSetup, BaudRateCyclesThroughTheTableAndEachStepProgramsThePort) {
  SetupRig rig;
  rig.Select(kFieldBaud);
  struct Step {
    bool up;
    const char* shown;
    double rate;
  } steps[] = {
      {true, "10K5 ", 115200.0 / 11}, {true, "14K4 ", 14400},   {true, "19K2 ", 19200},
      {true, "38K4 ", 38400},         {true, "57K6 ", 57600},   {true, "115K ", 115200},
      {true, " 110 ", 110},           {false, "115K ", 115200}, {false, "57K6 ", 57600},
  };
  for (const Step& s : steps) {
    const size_t applied = rig.Applied();
    rig.comm.StepSetupField(s.up);
    EXPECT_EQ(rig.Row(24, 8, 12), s.shown);
    // Blinking while it is the selected field.
    EXPECT_EQ(rig.Attr(8, 24), kNormalBlink);
    // A step must program the port exactly once. This is an ASSERT because Line() would otherwise
    // show an earlier setting.
    ASSERT_EQ(rig.Applied(), applied + 1) << s.shown;
    EXPECT_NEAR(rig.Line().bitRate, s.rate, 0.01) << s.shown;
  }
  // From 110 and up through the BIOS rates to 9600.
  rig.comm.Settings().codes.BaudCode = 2;
  const char* slow[] = {" 150 ", " 300 ", " 600 ", "1200 ", "2400 ", "4800 ", "9600 "};
  for (const char* shown : slow) {
    rig.comm.StepSetupField(true);
    EXPECT_EQ(rig.Row(24, 8, 12), shown);
  }
}

// Up from None runs M, S, 9, E, O and back to N. Both S and 9 reach the port as Space parity, so
// only the drawn letter tells them apart here.
TEST(CommSetup, ParityDataAndStopBitsCycleAndReachThePort) {
  SetupRig rig;
  rig.Select(kFieldParity);
  struct Step {
    const char* shown;
    platform::Parity parity;
  } parity[] = {
      {"M ", platform::Parity::Mark},  {"S ", platform::Parity::Space},
      {"9 ", platform::Parity::Space},  // nine-bit mode: sent with the ninth bit 0
      {"E ", platform::Parity::Even},  {"O ", platform::Parity::Odd},
      {"N ", platform::Parity::None},
  };
  for (const Step& s : parity) {
    rig.comm.StepSetupField(true);
    EXPECT_EQ(rig.Row(24, 15, 16), s.shown);
    EXPECT_EQ(rig.Line().parity, s.parity) << s.shown;
  }
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Row(24, 15, 16), "O ");

  rig.Select(kFieldDataBits);
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.Row(24, 13, 14), "7 ");
  EXPECT_EQ(rig.Line().dataBits, 7);
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Line().dataBits, 8);

  rig.Select(kFieldStopBits);
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Row(24, 17, 18), "2 ");
  EXPECT_EQ(rig.Line().stopBits, 2);
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.Row(24, 17, 18), "1 ");
  EXPECT_EQ(rig.Line().stopBits, 1);
}

// Each case gets a fresh rig with one stored event, which takes 4 words of the ring. A count of 0
// therefore means that the port was reopened, and 4 that it was left alone.
TEST(CommSetup, OnlyTheLineParametersReopenThePorts) {
  struct Case {
    uint8_t field;
    bool reopens;
    size_t appliedToCom1;  // COM2 primary has no device here, and COM1 rests as the secondary
  } cases[] = {
      {kFieldPort, true, 0},         {kFieldBaud, true, 1},     {kFieldDataBits, true, 1},
      {kFieldParity, true, 1},       {kFieldStopBits, true, 1}, {kFieldNewlineBefore, false, 0},
      {kFieldNewlineChar, false, 0}, {kFieldRts, false, 0},     {kFieldDtr, false, 0},
  };
  for (const Case& c : cases) {
    SetupRig rig;
    rig.Select(c.field);
    rig.StoreEvent();
    const size_t applied = rig.Applied();
    rig.comm.StepSetupField(true);
    // Reopening empties the ring; the others leave the waiting event where it is.
    EXPECT_EQ(rig.ring.WordCount(), c.reopens ? 0 : 4) << int(c.field);
    EXPECT_EQ(rig.Applied(), applied + c.appliedToCom1) << int(c.field);
  }
}

TEST(CommSetup, ReopeningClearsTheErrorIndicatorsSource) {
  SetupRig rig;
  const uint8_t byte[] = {0x41};
  rig.sim.DeliverNow(byte, platform::kLsrFraming);
  // Makes sure the framing error was recorded first; without that, the zero checked after the step
  // would prove nothing.
  ASSERT_NE(rig.ring.LineErrors(), 0);
  rig.Select(kFieldBaud);
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.ring.LineErrors(), 0);
}

// The newline character is a byte shown as two hexadecimal digits: up from FF gives 00 and down
// from 00 gives FF. The side has two states, so a step in either direction flips it.
TEST(CommSetup, NewlineCharacterWrapsBothWaysAndTheSideToggles) {
  SetupRig rig;
  rig.Select(kFieldNewlineChar);
  rig.comm.Settings().NewlineChar = 0xFF;
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.Row(24, 23, 24), "00");
  EXPECT_EQ(rig.Attr(23, 24), kNormalBlink);
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Row(24, 23, 24), "FF");
  rig.Select(kFieldNewlineBefore);
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Row(24, 19, 22), " NL<");
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.Row(24, 19, 22), " NL>");
}

// The rig starts with RTS on. Lower-case rts and cts stand for the handshake and upper case for
// manual control, where the attribute tells on from off. Four steps go once round the three states
// and one further, so the loop ends in handshake mode.
TEST(CommSetup, RtsFieldCyclesOffOnHandshakeAndTheCtsFieldFollows) {
  SetupRig rig;
  rig.signals.DrawModemSignals(platform::kMsrCts);
  rig.Select(kFieldRts);
  struct Step {
    const char* rts;
    uint8_t rtsAttr;  // selected, so blinking
    const char* cts;
    bool portRts;
  } steps[] = {
      {"rts ", kNormalBlink, "cts ", false},    // RTS on to handshake
      {"RTS ", kNormalBlink, "CTS ", false},    // handshake to RTS off
      {"RTS ", kHighlightBlink, "CTS ", true},  // RTS off to RTS on
      {"rts ", kNormalBlink, "cts ", false},
  };
  for (const Step& s : steps) {
    rig.comm.StepSetupField(true);
    EXPECT_EQ(rig.Row(24, 28, 31), s.rts);
    EXPECT_EQ(rig.Attr(28, 24), s.rtsAttr) << s.rts;
    EXPECT_EQ(rig.Row(24, 37, 40), s.cts);
    // CTS is asserted: highlighted in either form.
    EXPECT_EQ(rig.Attr(37, 24), kHighlight) << s.cts;
    // The output follows at the next event taken.
    rig.event.ModemControl = rig.transmitSettings.ModemControlBits;
    // A step only stores the wanted control bits in the transmit settings; they reach the port
    // when NextEvent is called with them in the event.
    rig.driver.NextEvent(rig.event);
    EXPECT_EQ(rig.sim.Rts(), s.portRts) << s.rts;
  }
  EXPECT_TRUE(rig.transmitSettings.RtsCtsMode);

  rig.Select(kFieldDtr);
  rig.comm.StepSetupField(false);
  EXPECT_EQ(rig.Attr(32, 24), kNormalBlink);
  rig.comm.DrawCommLine(false);
  EXPECT_EQ(rig.Attr(32, 24), kNormal);
  rig.driver.NextEvent(rig.event);
  rig.event.ModemControl = rig.transmitSettings.ModemControlBits;
  rig.driver.NextEvent(rig.event);
  EXPECT_FALSE(rig.sim.Dtr());
}

// In each case only the selected field's code is out of range and the others are the same
// throughout, so the blank can come from nothing but that code. Neither direction may move it back
// into the table, so both are tried.
TEST(CommSetup, ADamagedCodeStaysBlankAndTheArrowsLeaveIt) {
  struct Case {
    uint8_t field;
    capture::CommParams codes;
    int column;
    int width;
  } cases[] = {
      {kFieldPort, {7, 9, 11, 14, 16}, 3, 5},    {kFieldBaud, {0, 14, 11, 14, 16}, 8, 5},
      {kFieldBaud, {0, 255, 11, 14, 16}, 8, 5},  {kFieldDataBits, {0, 9, 12, 14, 16}, 13, 2},
      {kFieldParity, {0, 9, 11, 15, 16}, 15, 2}, {kFieldStopBits, {0, 9, 11, 14, 99}, 17, 2},
  };
  for (const Case& c : cases) {
    SetupRig rig;
    rig.comm.Settings().codes = c.codes;
    rig.Select(c.field);
    for (bool up : {true, false}) {
      rig.comm.StepSetupField(up);
      EXPECT_EQ(rig.comm.Settings().codes, c.codes) << int(c.field);
      EXPECT_EQ(rig.Row(24, c.column, c.column + c.width - 1), std::string(c.width, ' '));
    }
  }
  // A damaged selection moves to a real field and changes nothing.
  SetupRig rig;
  // The fields are numbered 0 to 8, so 200 selects none: a step has nothing to change, the next
  // field is the first one and the previous is the last.
  rig.Select(200);
  const CommSettings before = rig.comm.Settings();
  const uint8_t outputsBefore = rig.transmitSettings.ModemControlBits;
  rig.comm.StepSetupField(true);
  EXPECT_EQ(rig.comm.Settings().codes, before.codes);
  EXPECT_EQ(rig.transmitSettings.ModemControlBits, outputsBefore);
  rig.comm.NextSetupField();
  EXPECT_EQ(rig.comm.Settings().SetupField, kFieldPort);
  rig.Select(200);
  rig.comm.PrevSetupField();
  EXPECT_EQ(rig.comm.Settings().SetupField, kFieldDtr);
}

// Starting from field 0, nine presses of Right 1 ms apart give 1 to 8 and then 0, and Left from 0
// gives 8. The timeline reads the selection half a millisecond after each Right and 1 ms after
// Left.
TEST(CommSetup, ArrowsMoveRoundTheFieldsATypedLetterIsSentEscEnds) {
  SetupRig rig;
  const int64_t t0 = rig.ui.clock.MonotonicNs();
  std::vector<uint8_t> selections;
  for (int i = 0; i < 9; ++i) {
    rig.ui.keys.At(t0 + (10 + i) * kMs, Extended(kRight));
    rig.timeline.At(t0 + (10 + i) * kMs + kMs / 2,
                    [&] { selections.push_back(rig.comm.Settings().SetupField); });
  }
  rig.ui.keys.At(t0 + 30 * kMs, Extended(kLeft));
  rig.timeline.At(t0 + 31 * kMs, [&] { selections.push_back(rig.comm.Settings().SetupField); });
  rig.ui.keys.At(t0 + 40 * kMs, {'a', 0, false});
  uint8_t blinkWhileOpen = 0;
  rig.timeline.At(t0 + 45 * kMs, [&] { blinkWhileOpen = rig.Attr(32, 24); });
  rig.ui.keys.At(t0 + 50 * kMs, {27, 0, false});

  // Run returns only after a key ends the setup, so the keys and timeline actions, Esc included,
  // have to be scheduled before it.
  rig.comm.Run(rig.hooks);

  EXPECT_EQ(selections, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 8}));
  EXPECT_EQ(rig.transmitted, std::vector<uint8_t>{'a'});
  // DTR selected and on.
  EXPECT_EQ(blinkWhileOpen, kHighlightBlink);
  // Ended: the row without blinking.
  EXPECT_EQ(rig.Attr(32, 24), kHighlight);
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
  EXPECT_LT(rig.ui.clock.MonotonicNs(), t0 + 100 * kMs);
}

TEST(CommSetup, AnySpecialKeyButTheArrowsEndsIt) {
  for (const platform::KeyStroke key :
       {platform::KeyStroke{27, 0, false}, Extended(kF1), Extended(0x47), Extended(0x3C)}) {
    SetupRig rig;
    rig.ui.keys.At(rig.ui.clock.MonotonicNs() + 10 * kMs, key);
    rig.comm.Run(rig.hooks);
    // The key that ends the setup is also used up by it, so the caller's loop will not see it
    // again.
    EXPECT_EQ(rig.ui.keyboard.Pending(), 0u) << int(key.scan);
    EXPECT_EQ(rig.Attr(3, 24), kNormal) << int(key.scan);
  }
}

// Right moves from the port to the baud field, and Up at 40 ms takes 9600 to 10K5, which reopens
// the port and empties the ring. The first bytes come 20 ms before that and must have been
// dispatched by then; the byte at 50 ms shows that reception goes on afterwards.
TEST(CommSetup, DataKeepsArrivingAndIsDispatchedDuringTheSetup) {
  SetupRig rig;
  const int64_t t0 = rig.ui.clock.MonotonicNs();
  const uint8_t first[] = {'H', 'i'};
  const uint8_t second[] = {'!'};
  rig.sim.ScheduleBytes(t0 + 20 * kMs, first);
  // After the port was reprogrammed by a change of the baud rate.
  rig.ui.keys.At(t0 + 30 * kMs, Extended(kRight));
  rig.ui.keys.At(t0 + 40 * kMs, Extended(kUp));
  rig.sim.ScheduleBytes(t0 + 50 * kMs, second);
  rig.sim.ScheduleModemInputs(t0 + 55 * kMs, platform::kMsrDsr);
  rig.ui.keys.At(t0 + 60 * kMs, {27, 0, false});
  rig.comm.Run(rig.hooks);
  // The characters, and the modem-status change as an event of its own.
  EXPECT_EQ(rig.dispatched, (std::vector<uint8_t>{'H', 'i', '!', 0}));
  EXPECT_EQ(rig.Row(24, 8, 12), "10K5 ");
  // The change of the modem inputs was drawn at once: DSR highlighted.
  EXPECT_EQ(rig.Attr(41, 24), kHighlight);
  EXPECT_EQ(rig.transmitSettings.LastModemStatus & platform::kMsrDsr, platform::kMsrDsr);
}

}  // namespace
}  // namespace veq::display
