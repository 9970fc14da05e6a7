/*
 * Checks the two looping transmissions: one string repeated at a set delay, and a script string
 * whose X, W and S commands send, wait and stop. Keys and probes are queued beforehand along a
 * running time in the rig, because RepeatString and RunScript block until an Esc or the script's
 * end. Probes copy screen rows into locals while the loop runs; those and the simulated port's
 * record with its times are compared after the return. Waits pass on the simulated clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "support/string_screens_rig.h"

namespace veq::strings {
namespace {

using namespace testing;

const platform::KeyStroke kBackspace = Ch(8);

// 77 columns is the full width of a window row; resizing would also cut a longer text.
std::string Padded(std::string text, size_t width = 77) {
  text.resize(width, ' ');
  return text;
}

// The delay field from column 31 of row 8: 19 columns.
std::string DelayField(const StringScreensRig& rig) {
  return rig.WindowRow(8, 31, 49);
}

TEST(RepeatString, DrawsTheScreenAndCountsTheDelayDownInSeconds) {
  StringScreensRig rig;
  rig.table.String(4).SetText("ab");
  rig.Name(4, "Four");
  rig.delay.Ms = 2500;
  std::vector<std::string> rows;
  std::vector<std::string> fields;
  // The waits add up, so the four probes look at 0.5, 1.5, 2.5 and 3.5 s. The first still shows
  // 2500, since the display drops in whole seconds.
  rig.ThenAfter(500, [&] {
    for (const int row : {3, 7, 8, 9, 12, 13, 16}) rows.push_back(rig.WindowRow(row));
    fields.push_back(DelayField(rig));
  });
  rig.ThenAfter(1000, [&] { fields.push_back(DelayField(rig)); });
  rig.ThenAfter(1000, [&] { fields.push_back(DelayField(rig)); });
  rig.ThenAfter(1000, [&] { fields.push_back(DelayField(rig) + rig.WindowRow(9, 31, 33)); });
  rig.KeyAfter(100, kEsc);
  rig.repetition.RepeatString(4);

  const std::vector<std::string> expected = {
      Padded("                       REPETITIVE STRING TRANSMISSION"),
      Padded("  String:                4    Four"),
      Padded("  Approx. transmission delay: 2500/2500 mS"),
      Padded("  Transmission no:            1"),
      Padded("  ESC - Abort"),
      Padded("  F1  - Set transmission delay"),
      Padded("  "),
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(fields, (std::vector<std::string>{"2500/2500 mS       ", "1500/2500 mS       ",
                                              "500/2500 mS        ", "2500/2500 mS       2  "}));
  // Sent at 0 and 2.5 s; Esc at 3.6 s ends the second countdown.
  ASSERT_EQ(rig.Sent(), "abab");
  // Bytes 0 and 2 are the two times 'a' was sent, so this is the distance from one transmission to
  // the next.
  EXPECT_EQ(rig.sim.Sent()[2].ns - rig.sim.Sent()[0].ns, 2500 * kMs);
}

TEST(RepeatString, ShowsMillisecondsBelowAMinuteAndSecondsFromThere) {
  struct Case {
    int32_t ms;
    std::string field;
  };
  // The unit changes at exactly 60000 ms, so the first two cases sit on either side of it;
  // 10,000,000 ms is the largest delay accepted.
  const Case cases[] = {{59999, "59999/59999 mS     "},
                        {60000, "60/60 S            "},
                        {10'000'000, "10000/10000 S      "},
                        {0, "0/0 mS             "}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.delay.Ms = c.ms;
    std::string field;
    rig.Then([&] { field = DelayField(rig); });
    rig.Keys({kEsc});
    rig.repetition.RepeatString(1);
    EXPECT_EQ(field, c.field) << c.ms;
  }
}

TEST(RepeatString, F1SetsTheDelayAndRefusesMoreThanTenMillion) {
  struct Case {
    std::string typed;  // after the starting text is deleted
    int32_t ms;
    std::string text;
    bool refused;
  };
  const Case cases[] = {{"2000", 2000, "2000", false},
                        {"10000000", 10'000'000, "10000000", false},
                        {"10000001", 1000, "1000", true},
                        {"", 0, "0", false}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.delay.Ms = 1000;
    std::string prompt, message;
    rig.Keys({F(1)});
    rig.Then([&] { prompt = rig.ui.screen.RowText(24, 2, 31); });
    // One backspace for each character of the starting text "1000".
    rig.Keys({kBackspace, kBackspace, kBackspace, kBackspace});
    rig.Type(c.typed);
    rig.Keys({kEnter});
    rig.Then([&] { message = ui::testing::PresentedRow(rig.ui, 24, 2, 40); });
    rig.KeyAfter(100, kEsc);
    rig.KeyAfter(100, kEsc);
    rig.repetition.RepeatString(1);
    EXPECT_EQ(prompt, " Transmission delay (mS): 1000") << c.typed;
    EXPECT_EQ(rig.delay.Ms, c.ms) << c.typed;
    EXPECT_EQ(rig.delay.Text, c.text) << c.typed;
    // Compared with the flag, so an accepted entry must also show no refusal message. An empty
    // entry is accepted and counts as 0.
    EXPECT_EQ(message == std::string(kMaxDelayText), c.refused) << c.typed << message;
  }
}

TEST(RepeatString, ANewDelayEndsTheWaitAtOnceAndEscWithoutIt) {
  StringScreensRig rig;
  rig.table.String(1).SetText("z");
  rig.delay.Ms = 5000;
  // 1.3 s into a wait of 5 s, so the second 'z' can be on time after ENTER just by ending that
  // wait early.
  rig.KeyAfter(1300, F(1));
  rig.Keys({kBackspace, kBackspace, kBackspace, kBackspace});
  rig.Type("300");
  rig.Keys({kEnter});
  const int64_t entered = rig.t;
  // Sent at 0, right after ENTER, then 300 ms later; Esc in the wait after that.
  rig.KeyAfter(450, kEsc);
  const int64_t escaped = rig.t;
  rig.repetition.RepeatString(1);
  ASSERT_EQ(rig.Sent(), "zzz");
  EXPECT_LT(rig.sim.Sent()[1].ns - entered, 5 * kMs);
  EXPECT_EQ(rig.sim.Sent()[2].ns - rig.sim.Sent()[1].ns, 300 * kMs);
  EXPECT_LT(rig.ui.clock.MonotonicNs() - escaped, 5 * kMs);
}

TEST(RepeatString, ANothingToSendWithoutDelayWaitsAMillisecondEachTime) {
  StringScreensRig rig;
  rig.delay.Ms = 0;
  std::string count;
  // The transmission number stands in for the sent bytes, as string 1 is empty and nothing reaches
  // the port. It must be read before the Esc closes the screen.
  rig.ThenAfter(1000, [&] { count = rig.WindowRow(9, 31, 36); });
  rig.Keys({kEsc});
  rig.repetition.RepeatString(1);
  // About one transmission per millisecond: the loop waited, it did not spin.
  EXPECT_GE(std::stoi(count), 900);
  EXPECT_LE(std::stoi(count), 1001);
}

TEST(RepeatString, EscDuringACtsTimeOutStopsTheLoop) {
  for (const bool duringMessage : {false, true}) {
    StringScreensRig rig;
    // CTS is not raised in this test, so the 'q' waits until the time-out and is not sent.
    rig.transmitSettings.RtsCtsMode = true;
    rig.table.String(1).SetText("q");
    // Before the 5 s time-out the key is among those thrown away; after it, it ends the message.
    const int64_t start = rig.ui.clock.MonotonicNs();
    rig.KeyAfter(duringMessage ? 6000 : 1000, kEsc);
    rig.repetition.RepeatString(1);
    EXPECT_EQ(rig.Sent(), "") << duringMessage;
    // Back without a second time-out: once the message has ended, by the key or after its
    // 9.9 s.
    EXPECT_LT(rig.ui.clock.MonotonicNs() - start, (duringMessage ? 6100 : 15000) * kMs)
        << duringMessage;
  }
}

TEST(RunScript, DrawsTheScreenAndRunsX01WX02S) {
  StringScreensRig rig;
  rig.table.String(1).SetText("a");
  rig.table.String(2).SetText("b");
  rig.Name(2, "Second");
  rig.Name(9, "Script");
  // The second W keeps the screen up from 500 to 1000 ms, so that the probe at 600 ms can still
  // see string 2 as the activity. With S directly after X02 the script would already have ended.
  rig.table.String(9).SetText("X01WX02WS");
  std::vector<std::string> rows;
  rig.ThenAfter(100, [&] {
    for (const int row : {3, 7, 9, 10, 12, 15, 16, 17, 19}) rows.push_back(rig.WindowRow(row));
  });
  std::string activity;
  rig.ThenAfter(500,
                [&] { activity = rig.WindowRow(9, 28, 77) + "|" + rig.WindowRow(10, 28, 30); });
  rig.repetition.RunScript(9);

  const std::vector<std::string> expected = {
      Padded("                       SCRIPTED STRING TRANSMISSION"),
      Padded("  Scriptstring:            9    Script"),
      Padded("  Activity:                Xmitting string  1  \xFF"),
      Padded("  Transmission no.         1"),
      Padded("  ESC - Abort"),
      Padded("  Script syntax: Transmitt:   Xnn   nn = string 01-76"),
      Padded("                 Wait 500 mS: W"),
      Padded("                 Stop:        S"),
      Padded("  "),
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(activity, Padded("Xmitting string  2  Second", 50) + "|2  ");
  EXPECT_EQ(rig.Sent(), "ab");
}

TEST(RunScript, X01WX02SSendsOneWaitsSendsTwoAndEnds) {
  StringScreensRig rig;
  rig.table.String(1).SetText("a");
  rig.table.String(2).SetText("b");
  rig.table.String(9).SetText("X01WX02S");
  // Returns by itself: no Esc is typed.
  rig.repetition.RunScript(9);
  ASSERT_EQ(rig.Sent(), "ab");
  // W alone makes this gap: it sets the delay to 500 ms and waits that long.
  EXPECT_EQ(rig.sim.Sent()[1].ns - rig.sim.Sent()[0].ns, 500 * kMs);
  // For good, but the entry keeps its text.
  EXPECT_EQ(rig.delay.Ms, 500);
  EXPECT_EQ(rig.delay.Text, "1000");
}

TEST(RunScript, ScriptsWithoutAStopRepeatUntilEsc) {
  struct Case {
    std::string script;
    std::string sentPrefix;
  };
  // Commands work in either case and the blank is skipped. A letter as second digit counts as its
  // character code less that of '0': "1A" is 10 + 17 = 27, and "1a" is 10 + 49 = 59, hence the
  // strings filled below.
  const Case cases[] = {{"x05 x07", "57575757"}, {"X1A", "[[[["}, {"x1a", "&&&&"}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.table.String(5).SetText("5");
    rig.table.String(7).SetText("7");
    rig.table.String(27).SetText("[");
    rig.table.String(59).SetText("&");
    rig.table.String(1).SetText(c.script);
    rig.KeyAfter(50, kEsc);
    rig.repetition.RunScript(1);
    const std::string sent = rig.Sent();
    EXPECT_EQ(sent.substr(0, c.sentPrefix.size()), c.sentPrefix) << c.script;
    // The prefix serves as a set of allowed characters here, since Esc may cut the output after
    // any number of repeats.
    EXPECT_EQ(sent.find_first_not_of(c.sentPrefix), std::string::npos) << c.script;
  }
}

TEST(RunScript, InvalidNumbersAndATrailingXEndTheScriptSilently) {
  struct Case {
    std::string script;
    std::string sent;
  };
  // 00 and 77 lie just outside 01 to 76, and X needs both digits, so "X5" at the end sends
  // nothing. What went out before the faulty command stays sent.
  const Case cases[] = {{"X00", ""},    {"X77", ""},      {"X01X", "a"},
                        {"X01X5", "a"}, {"X01SX02", "a"}, {"SW", ""}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.table.String(1).SetText("a");
    rig.table.String(2).SetText("b");
    rig.table.String(9).SetText(c.script);
    // Returns by itself: no Esc is typed.
    rig.repetition.RunScript(9);
    EXPECT_EQ(rig.Sent(), c.sent) << c.script;
  }
  // A W after the stop still sets the delay, without waiting.
  StringScreensRig rig;
  rig.table.String(9).SetText("SW");
  const int64_t start = rig.ui.clock.MonotonicNs();
  rig.repetition.RunScript(9);
  EXPECT_EQ(rig.delay.Ms, 500);
  EXPECT_LT(rig.ui.clock.MonotonicNs() - start, 5 * kMs);
}

TEST(RunScript, AScriptThatCanSendNothingSleepsUntilEsc) {
  // Neither script contains an X, W or S, so a loop without a sleep would spin.
  for (const std::string script : {"", "abc"}) {
    StringScreensRig rig;
    rig.table.String(3).SetText(script);
    rig.ui.screen.GotoXY(1, 1);
    rig.ui.screen.Write("before");
    rig.KeyAfter(10'000, kEsc);
    const int waitsBefore = rig.ui.waiter.WaitCount();
    const int64_t t0 = rig.ui.clock.MonotonicNs();
    rig.repetition.RunScript(3);
    EXPECT_EQ(rig.Sent(), "") << script;
    // Woken for the status refresh alone, not every millisecond; Esc ends it at once.
    EXPECT_LE(rig.ui.waiter.WaitCount() - waitsBefore, 250) << script;
    EXPECT_LE(rig.ui.clock.MonotonicNs() - t0, 10'005 * kMs) << script;
    // The text written before the run is on the screen again after it.
    EXPECT_EQ(rig.WindowRow(1, 1, 6), "before") << script;
  }
}

}  // namespace
}  // namespace veq::strings
