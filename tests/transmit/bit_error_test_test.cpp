/*
 * Runs the bit error test against a simulated port on a fake clock, then compares its counters,
 * the bytes sent and the screen with worked-out values. Run does not return until it takes an Esc,
 * so the far end, the keys and the observers are set up before it is called. What happens in
 * between is caught in the refresh hook or by actions set for a given fake time. Because time is
 * simulated, pauses of seconds cost nothing and most send times can be compared to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/SerialPort.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "support/display_rig.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"
#include "transmit/BitErrorTest.h"

namespace veq::transmit {
namespace {

using display::testing::LineRig;
using platform::KeyStroke;
using shell::testing::Timeline;

// The fake clock counts nanoseconds, so a time in milliseconds is multiplied by this.
constexpr int64_t kMs = 1'000'000;
constexpr KeyStroke kEsc{platform::kKeyEsc, 0};
// A keystroke pairs a character code with a scan code. Function keys have character 0 and
// consecutive scan codes, so F2 and F3 are reached by counting up from F1.
constexpr KeyStroke kF1{0, platform::kScanF1};
constexpr KeyStroke kF2{0, platform::kScanF1 + 1};
constexpr KeyStroke kF3{0, platform::kScanF1 + 2};

// The bit error test over a simulated COM1 at the defaults (9600 8N1), testing string 3.
struct BitRig : LineRig {
  // Members are initialised in the order written: the table and the delay must stay above the
  // test, whose initialiser names them. The clock and the driver come from the base, which is
  // built earlier.
  Timeline timeline{ui.clock};
  strings::StringTable table;
  strings::RepeatDelay delay;
  BitErrorTest test{ui.toolkit, driver,   comm.Settings(),
                    signals,    transmit, table,
                    delay,      ui.clock, BitErrorTestHooks{[] { return std::string(); }}};

  // The string is filled in after the test object exists, which works because its text and name
  // are looked up during Run. A test that changes the line settings later has to call
  // ReprogramPorts again for them to reach the port.
  explicit BitRig(std::string_view text, std::string_view name = "LOOP") : LineRig(kSimLine) {
    comm.ResetCommParams();
    comm.ReprogramPorts();
    ui.toolkit.SelectWindow(ui::kDataWindow);
    table.String(3).SetText(text);
    table.String(3).SetName(name);
  }
  // What the far end does with each byte sent.
  void Echo(int copies, int offset = 0) {
    // The reply is delivered inside the send callback, so it arrives at the same fake instant as
    // the byte leaves. With 0 copies the line is silent; with offset 1 an 'A' comes back as 'B'.
    // The arguments are captured by value because the callback runs after Echo has returned.
    sim.OnSend([this, copies, offset](uint8_t b) {
      for (int i = 0; i < copies; ++i) {
        const uint8_t back[] = {static_cast<uint8_t>(b + offset)};
        sim.DeliverNow(back);
      }
    });
  }
  int64_t Now() const { return ui.clock.MonotonicNs(); }
  // Times count from the rig's construction, not from the call, so keys can be listed in any order
  // of writing.
  void KeyAt(int64_t ms, KeyStroke key) { ui.keys.At(start + ms * kMs, key); }
  void At(int64_t ms, std::function<void()> action) {
    timeline.At(start + ms * kMs, std::move(action));
  }
  // Data window line and columns.
  std::string Line(int line, int from = 1, int to = 77) const {
    return ui.screen.RowText(line + 3, from + 1, to + 1);
  }
  std::string DelayField() const { return Line(7, 37, 61); }
  std::string Sent() const {
    std::string s;
    for (const auto& b : sim.Sent()) s.push_back(static_cast<char>(b.byte));
    return s;
  }
  // Taken before the constructor's body runs; KeyAt and At use it as their zero.
  const int64_t start = ui.clock.MonotonicNs();
};

TEST(BitErrorTest, APerfectLoopBackCountsInStepAndPausesOnceBetweenPasses) {
  BitRig rig("AB");
  rig.delay.Ms = 0;
  rig.Echo(1);
  // The screen after the first character.
  std::vector<std::string> lines;
  rig.onRefresh = [&] {
    // The hook runs on each refresh, so the check for an empty list keeps the first picture and
    // ignores later ones.
    if (lines.empty()) {
      for (int line = 1; line <= 18; ++line) lines.push_back(rig.Line(line));
    }
  };
  rig.KeyAt(60, kEsc);
  rig.test.Run(3);
  // A low floor is enough: a pass of A, B and an empty cycle takes 3 ms, so 60 ms leave room for
  // about 40 characters.
  EXPECT_GT(rig.test.TransmittedCount(), 10u);
  EXPECT_EQ(rig.test.ReceivedCount(), rig.test.TransmittedCount());
  EXPECT_EQ(rig.test.ReceptionErrors(), 0u);
  EXPECT_EQ(rig.test.TimeoutErrors(), 0u);
  EXPECT_TRUE(rig.Sent().starts_with("ABABAB"));
  // Every third cycle sends nothing: its wait is the only one between B and the next A.
  const auto& sent = rig.sim.Sent();
  // With the first A at 0 ms, B leaves at 1 ms and the next A at 3 ms, the empty cycle having
  // taken the step at 2 ms.
  EXPECT_EQ(sent[1].ns - sent[0].ns, 1 * kMs);
  EXPECT_EQ(sent[2].ns - sent[1].ns, 2 * kMs);

  ASSERT_EQ(lines.size(), 18u);
  const auto padded = display::testing::Padded;
  EXPECT_EQ(lines[2], padded("                            BIT ERROR MEASUREMENT"));
  EXPECT_EQ(lines[5], padded("  Transmitt characters from string: 3    LOOP"));
  EXPECT_EQ(lines[6], padded("  Approx. transmission delay:       0/0 mS"));
  // Values at columns 17, 38 and 70.
  EXPECT_EQ(lines[8],
            padded("  Transmitted:  1         Received:  1             Reception errors: 0"));
  EXPECT_EQ(lines[9],
            padded("  Transmitting: 'A' 41H   Receiving: 'A' 41H       Timeout errors:   0"));
  EXPECT_EQ(lines[13], padded("  F1  - Set transmission delay"));
  EXPECT_EQ(lines[14], padded("  F2  - Clear all counters"));
  EXPECT_EQ(lines[15], padded("  F3  - Clear error counters"));
  EXPECT_EQ(lines[16], padded(""));
  EXPECT_EQ(lines[17], padded("  ESC - Abort"));
  // The editor's screen is back.
  EXPECT_EQ(rig.Line(3), padded(""));
}

// Stops after exactly three characters for each kind of echo. With two copies, the first two
// characters each leave a spare that is counted both as received and as an error, giving 3 + 2 = 5
// received and 2 errors; the spare of the third is not reached before Esc. With the wrong echo
// each reply is counted as received and as an error.
TEST(BitErrorTest, EchoFaults) {
  struct Case {
    const char* what;
    int copies;
    int offset;
    uint32_t received, receptionErrors, timeouts;
  } cases[] = {
      // Three characters: A, B, A.
      {"no echo: one time-out each", 0, 0, 0, 0, 3},
      {"a double echo: the drain finds the second copy", 2, 0, 5, 2, 0},
      {"a wrong echo", 1, 1, 3, 3, 0},
  };
  for (const Case& c : cases) {
    BitRig rig("AB");
    rig.delay.Ms = 0;
    rig.Echo(c.copies, c.offset);
    std::string receiving = "?";
    rig.onRefresh = [&] {
      // The field is read again at each refresh while the count stands at 3, so the value compared
      // is the last one before the test ends.
      if (rig.test.TransmittedCount() == 3) {
        receiving = rig.Line(10, 38, 45);
        rig.ui.keyboard.Push(kEsc);
      }
    };
    rig.test.Run(3);
    ASSERT_EQ(rig.test.TransmittedCount(), 3u) << c.what;
    EXPECT_EQ(rig.test.ReceivedCount(), c.received) << c.what;
    EXPECT_EQ(rig.test.ReceptionErrors(), c.receptionErrors) << c.what;
    EXPECT_EQ(rig.test.TimeoutErrors(), c.timeouts) << c.what;
    if (c.copies == 0) {
      EXPECT_EQ(receiving, "        ");
      // About 100 ms for each echo that never came.
      EXPECT_GE(rig.Now() - rig.start, 300 * kMs);
      EXPECT_LT(rig.Now() - rig.start, 320 * kMs);
    }
    // The third character is 'A', so its echo with offset 1 is 'B', 42H.
    if (c.offset != 0) {
      EXPECT_EQ(receiving, "'B' 42H ") << c.what;
    }
  }
}

// Six characters at 110 baud last about 545 ms. The echo at 364 ms falls inside that window but
// far outside the 100 ms allowed at 9600 baud, so a fixed limit would show up here as a time-out.
TEST(BitErrorTest, TheEchoWindowCoversSixCharacterTimesAtLowRates) {
  BitRig rig("A");
  rig.delay.Ms = 0;
  rig.comm.Settings().codes.BaudCode = capture::kBaud110;
  rig.comm.ReprogramPorts();
  // 110 baud 8N1: 90.9 ms a character; the echo comes after 4 of them.
  rig.sim.OnSend([&](uint8_t b) {
    const uint8_t back[] = {b};
    rig.sim.ScheduleBytes(rig.Now() + 364 * kMs, back);
  });
  rig.onRefresh = [&] {
    if (rig.test.TransmittedCount() == 1 && rig.test.ReceivedCount() == 1) {
      rig.ui.keyboard.Push(kEsc);
    }
  };
  // A fallback that lets Run return, and the test fail, if the echo is not counted.
  rig.KeyAt(5000, kEsc);
  rig.test.Run(3);
  EXPECT_EQ(rig.test.ReceivedCount(), 1u);
  EXPECT_EQ(rig.test.TimeoutErrors(), 0u);
}

// The left number starts at the full delay and drops once a second: 2500 becomes 1500 after 1 s
// and 500 after 2 s. From 60000 ms on, both numbers are in seconds, while 59999 is still shown in
// milliseconds.
TEST(BitErrorTest, TheDelayFieldCountsDownInMillisecondsOrSeconds) {
  struct Case {
    int32_t ms;
    std::vector<std::string> shown;  // at the start, then after 0.5 s, 1.5 s, 2.5 s
  } cases[] = {
      {2500, {"0/2500 mS", "2500/2500 mS", "1500/2500 mS", "500/2500 mS"}},
      {59999, {"0/59999 mS", "59999/59999 mS", "58999/59999 mS", "57999/59999 mS"}},
      {60000, {"0/60 S ", "60/60 S ", "59/60 S ", "58/60 S "}},
      {90000, {"0/90 S ", "90/90 S ", "89/90 S ", "88/90 S "}},
  };
  for (const Case& c : cases) {
    // With an empty string no byte goes out, so the pause is all there is to time.
    BitRig rig("");
    rig.delay.Ms = c.ms;
    std::vector<std::string> shown;
    std::string line6;
    uint8_t attr = 0;
    // Keys are looked at first between the field's 0 and the pause.
    rig.onRefresh = [&] {
      if (!shown.empty()) return;
      shown.push_back(rig.DelayField());
      line6 = rig.Line(6);
      attr = rig.ui.screen.AttrAt(43, 9);
    };
    // The samples are taken half-way between two updates, so a small shift in the redraw cannot
    // change what they see.
    for (const int64_t ms : {500, 1500, 2500})
      rig.At(ms, [&] { shown.push_back(rig.DelayField()); });
    rig.KeyAt(2600, kEsc);
    rig.test.Run(3);
    // Stops here if a sample is missing, since the loop below indexes four of them.
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      std::string expected = c.shown[i] + "     ";
      expected.resize(25, ' ');
      EXPECT_EQ(shown[i], expected) << c.ms << " " << i;
    }
    EXPECT_EQ(line6, display::testing::Padded(
                         "  Transmitt characters from string: 3    THE STRING IS EMPTY"));
    EXPECT_EQ(attr, rig.ui.toolkit.HighlightBlinkAttr());
    EXPECT_TRUE(rig.sim.Sent().empty());
  }
}

// The new delay applies from Enter at 2003 ms: the empty cycle lasts until 2503 ms, where A is
// sent again, and the next A follows at about 3503 ms, still ahead of the Esc at 4000 ms.
TEST(BitErrorTest, F1SetsTheDelayAndEndsTheLongPauseAtOnce) {
  BitRig rig("A");
  rig.delay.Ms = 60000;
  rig.Echo(1);
  rig.KeyAt(2000, kF1);
  // Over the offered 60000.
  for (int i = 0; i < 8; ++i) rig.KeyAt(2001, KeyStroke{platform::kKeyBackspace, 0});
  for (const char ch : std::string("500")) rig.KeyAt(2002, KeyStroke{static_cast<uint8_t>(ch), 0});
  rig.KeyAt(2003, KeyStroke{platform::kKeyEnter, 0});
  std::string prompt;
  // Half a millisecond after the digits and before Enter, while the typed value is still in the
  // prompt. At takes whole milliseconds, so the timeline is used directly.
  rig.timeline.At(rig.start + 2002 * kMs + kMs / 2, [&] { prompt = rig.Row(24, 2, 45); });
  rig.KeyAt(4000, kEsc);
  rig.test.Run(3);
  EXPECT_EQ(prompt, " Character transmission delay (mS): 500     ");
  EXPECT_EQ(rig.delay.Ms, 500);
  EXPECT_EQ(rig.delay.Text, "500");
  // A at once; the 60 s pause cut at 2 s; then the empty cycle and A again, 500 ms apart.
  const auto& sent = rig.sim.Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].ns - rig.start, 0);
  EXPECT_GE(sent[1].ns - rig.start, 2503 * kMs);
  EXPECT_LT(sent[1].ns - rig.start, 2520 * kMs);
  EXPECT_EQ(sent[2].ns - sent[1].ns, 1000 * kMs);
}

// The limit itself, 10000000, is accepted and one more is refused, leaving the initial 1000. An
// empty entry is stored as 0, and the text is set to "0" along with the number.
TEST(BitErrorTest, ADelayOverTheLimitIsRefusedAndTheOldOneStays) {
  struct Case {
    std::string typed;
    int32_t ms;
    std::string text;
    bool refused;
  } cases[] = {
      {"10000001", 1000, "1000", true},
      {"10000000", 10'000'000, "10000000", false},
      {"", 0, "0", false},
  };
  for (const Case& c : cases) {
    BitRig rig("");
    rig.KeyAt(10, kF1);
    for (int i = 0; i < 8; ++i) rig.KeyAt(11, KeyStroke{platform::kKeyBackspace, 0});
    for (const char ch : c.typed) rig.KeyAt(12, KeyStroke{static_cast<uint8_t>(ch), 0});
    rig.KeyAt(13, KeyStroke{platform::kKeyEnter, 0});
    std::string message;
    rig.At(500, [&] { message = ui::testing::PresentedRow(rig.ui, 24, 2, 55); });
    rig.KeyAt(6000, kEsc);
    rig.test.Run(3);
    EXPECT_EQ(rig.delay.Ms, c.ms) << c.typed;
    EXPECT_EQ(rig.delay.Text, c.text) << c.typed;
    if (c.refused) {
      // Screen columns 2 to 55 are 54 characters, so the expected text is filled with blanks to
      // that width.
      std::string expected = "Maximum delay is 10 000 000 mS";
      expected.resize(54, ' ');
      EXPECT_EQ(message, expected);
    }
  }
}

// Works in steps, one for each refresh: F3 is pushed at 30 characters, its result is read at the
// next refresh and F2 pushed, then that result is read and Esc ends the run. The word "pending"
// marks the refresh between pushing F3 and reading the screen.
TEST(BitErrorTest, F2AndF3ClearTheCounters) {
  BitRig rig("A");
  rig.delay.Ms = 0;
  rig.Echo(2);  // every second character counts as an error
  std::string afterF3;
  std::string afterF2;
  rig.onRefresh = [&] {
    if (rig.test.TransmittedCount() == 30 && afterF3.empty()) {
      rig.ui.keyboard.Push(kF3);
      afterF3 = "pending";
    } else if (afterF3 == "pending") {
      afterF3 = rig.Line(9, 17, 77) + "|" + rig.Line(10, 70, 77);
      rig.ui.keyboard.Push(kF2);
    } else if (afterF2.empty() && !afterF3.empty()) {
      afterF2 = rig.Line(9, 17, 77) + "|" + rig.Line(10, 70, 77);
      rig.ui.keyboard.Push(kEsc);
    }
  };
  rig.test.Run(3);
  // F3 leaves the transmitted count alone. The text starts at column 17, so offset 53 is column
  // 70, where the error counts stand.
  EXPECT_EQ(afterF3.substr(0, 3), "30 ");
  EXPECT_EQ(afterF3.substr(53), "0       |0       ");
  // Each redrawn as 0 and seven blanks (six for the time-outs), which the labels' blanks leave
  // room for.
  EXPECT_EQ(afterF2, "0         Received:  0             Reception errors: 0       |0       ");
}

TEST(BitErrorTest, EscEndsTheTestWhileCtsIsMissing) {
  struct Case {
    int64_t escMs;  // during the CTS wait (thrown away with the waiting keys) or on the message
  } cases[] = {{1000}, {7000}};
  for (const Case& c : cases) {
    BitRig rig("AB");
    rig.transmitSettings.RtsCtsMode = true;
    rig.KeyAt(c.escMs, kEsc);
    // Ends Run if the earlier Esc did not; the 20 s bound below shows that it was not needed.
    rig.KeyAt(60'000, kEsc);
    rig.test.Run(3);
    // The character counts as transmitted and timed out although no byte reached the port.
    EXPECT_EQ(rig.test.TransmittedCount(), 1u) << c.escMs;
    EXPECT_EQ(rig.test.TimeoutErrors(), 1u) << c.escMs;
    EXPECT_TRUE(rig.sim.Sent().empty());
    EXPECT_LT(rig.Now() - rig.start, 20'000 * kMs) << c.escMs;
  }
}

TEST(BitErrorTest, AnEmptyStringWithoutDelaySleepsUntilAKey) {
  BitRig rig("");
  rig.delay.Ms = 0;
  int cycles = 0;
  rig.onRefresh = [&] { ++cycles; };
  rig.KeyAt(10'000, kEsc);
  const int waitsBefore = rig.ui.waiter.WaitCount();
  // The bound allows two refreshes for each of 11 cycles in 10 s. The waits are compared as a
  // difference because the counter already runs while the rig is built.
  rig.test.Run(3);
  // A cycle a second, not a thousand; Esc ends it at once.
  EXPECT_LE(cycles, 2 * 11);
  EXPECT_LE(rig.ui.waiter.WaitCount() - waitsBefore, 30);
  EXPECT_LE(rig.Now() - rig.start, 10'005 * kMs);
}

}  // namespace
}  // namespace veq::transmit
