/*
 * Feeds received characters into an armed trigger engine and checks what reaches the displays,
 * which answer strings are sent, what is moved into the string table and what the indicator shows.
 * Armed, the engine holds characters back while it matches the pattern; a match releases the
 * requested history and, if asked, the pattern, and then the post count is collected. Completion
 * does the move and the answer, and the engine then re-arms or halts and drops data. Arm is a
 * toggle: a second call switches the trigger off, and a third starts matching afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/trigger_rig.h"

namespace veq::trigger {
namespace {

using testing::TriggerRig;

// One case of received input against a trigger: what reaches the displays.
struct PassCase {
  const char* name;
  std::string pattern;
  // The number of characters to show from before the match; 255 stands for ALL, which lets
  // characters through as they arrive.
  uint8_t pre;
  bool show;
  // Primary characters; '~' before a character sends it on the secondary channel.
  std::string input;
  std::string shown;
  // How many times the answer string is expected to be sent, which equals the number of completed
  // matches.
  int answers;
};

// The '~' applies to the next character alone, since the flag is cleared after each one. It can't
// be sent as data itself.
void Feed(TriggerRig& rig, const std::string& input) {
  bool secondary = false;
  for (const char c : input) {
    if (c == '~') {
      secondary = true;
      continue;
    }
    if (secondary) {
      rig.Secondary(static_cast<uint8_t>(c));
    } else {
      rig.Primary(static_cast<uint8_t>(c));
    }
    secondary = false;
  }
}

TEST(TriggerEngine, HoldsBackAndReleasesAroundTheMatch) {
  // In "AAB" the second A fails at position 2 and is not tried again at position 1, so B then
  // fails there too. With ALL, "xAB" shows x and A on arrival and the match adds AB, giving
  // "xAAB"; without showing the pattern, just the final B is hidden. A secondary character goes
  // into the history, so "12~sX" with two before gives "2sX", yet it leaves a match in progress
  // alone.
  const std::vector<PassCase> cases = {
      {"failed character not tried again", "AB", 0, true, "AAB", "", 0},
      {"then a fresh match", "AB", 0, true, "AABAB", "AB", 1},
      {"secondary neither advances nor resets", "AB", 0, true, "A~xB", "AB", 1},
      {"three before with the pattern", "X", 3, true, "12345X", "345X", 1},
      {"three before without the pattern", "X", 3, false, "12345X", "345", 1},
      {"five asked, one there", "X", 5, true, "1X", "1X", 1},
      {"secondary characters count as history", "X", 2, true, "12~sX", "2sX", 1},
      {"ALL shows the pattern twice", "AB", 255, true, "xAB", "xAAB", 1},
      {"ALL without show hides the last", "AB", 255, false, "xAB", "xA", 1},
      {"nothing before, nothing shown", "AB", 0, false, "zzAB", "", 1},
      {"empty pattern never matches", "", 0, true, "AAA", "", 0},
      {"empty pattern with ALL", "", 255, true, "AAA", "AAA", 0},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerRig rig;
    rig.Pattern(c.pattern);
    rig.Settings().PreTrigCount = c.pre;
    rig.Settings().ShowTriggerString = c.show;
    rig.Settings().AutoRearm = true;
    rig.Settings().AnswerStringNo = 7;
    rig.Arm();
    Feed(rig, c.input);
    EXPECT_EQ(rig.Shown(), c.shown);
    // The parentheses matter: they make a vector of that many sevens, where braces would make a
    // list of two numbers.
    EXPECT_EQ(rig.sent, std::vector<int>(static_cast<size_t>(c.answers), 7));
  }
}

TEST(TriggerEngine, TheHistoryKeepsTheNewest255Pairs) {
  TriggerRig rig;
  rig.Pattern("0123456789");
  // 254 characters are requested, but 10 of the 255 pairs hold the pattern, which leaves 245. Of
  // the 300 characters fed, the first 45 have been pushed out, so the shown text starts at index
  // 45.
  rig.Settings().PreTrigCount = 254;
  rig.Arm();
  std::string input;
  // The filler runs from 'a' to 't' and holds no digit, so no match can begin before the real
  // pattern.
  for (int i = 0; i < 290; ++i) input.push_back(static_cast<char>('a' + i % 20));
  input += "0123456789";
  rig.Primary(input);
  // 255 pairs kept, of which the newest ten are the pattern.
  EXPECT_EQ(rig.Shown(), input.substr(300 - 255, 245));
}

TEST(TriggerEngine, CompareModesOnUnsignedBytes) {
  struct Case {
    uint8_t mode;
    std::string pattern;
    std::string input;
    std::string shown;
  };
  // The byte 0x90 is greater than 'A' as an unsigned value but would be negative in a signed char,
  // which would reverse both the greater and the less cases. In the anywhere mode each position
  // accepts any character of the pattern: "ZZX" matches "XYZ" although Z repeats and Y is missing,
  // and order doesn't count.
  const std::vector<Case> cases = {
      {kCompareEqual, "A", "@BA", "A"},          {kCompareGreater, "A", "A\x90", "\x90"},
      {kCompareGreater, "\x90", "\xFF", "\xFF"}, {kCompareLess, "A", "A\x90@", "@"},
      {kCompareLess, "\x90", "A", "A"},          {kCompareAnywhere, "XYZ", "aZZX", "ZZX"},
      {kCompareAnywhere, "XY", "YX", "YX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    TriggerRig rig;
    rig.Pattern(c.pattern);
    rig.Settings().CompareMode = c.mode;
    rig.Settings().ShowTriggerString = true;
    rig.Settings().AutoRearm = false;
    rig.Arm();
    rig.Primary(c.input);
    EXPECT_EQ(rig.Shown(), c.shown);
    EXPECT_TRUE(rig.engine.Halted());
  }
}

TEST(TriggerEngine, APatternShortenedDuringAMatchMatchesNothingThere) {
  TriggerRig rig;
  rig.Pattern("ABC");
  rig.Settings().ShowTriggerString = true;
  rig.Settings().AutoRearm = true;
  rig.Arm();
  rig.Primary("AB");
  rig.strings.String(1).SetText("A");
  // The third position is beyond the pattern: no match, and the engine starts over.
  rig.Primary('C');
  EXPECT_EQ(rig.Shown(), "");
  // MatchPos counts from 1, so 1 means that the engine is waiting for the first character of the
  // pattern again. The held A and B are dropped along with the C.
  EXPECT_EQ(rig.engine.MatchPos(), 1u);
  rig.Primary('A');
  EXPECT_EQ(rig.Shown(), "A");
}

TEST(TriggerEngine, PostTriggerCounts) {
  struct Case {
    const char* name;
    uint8_t post;
    std::string input;
    std::string shown;
    int answers;
  };
  // With a count of 2, K12 completes, the 3 is dropped by the re-armed trigger and K45 completes
  // again. The value 254 collects until a newline on the primary channel: the secondary one is
  // shown but doesn't end the collection. With 255 the collection has no end, so no answer is ever
  // sent.
  const std::vector<Case> cases = {
      {"two after", 2, "K123K45", "K12K45", 2},
      {"until a primary newline", 254, "K1~\n2\nzz", "K1\n2\n", 1},
      {"all never completes", 255, "K1\n2\nzz", "K1\n2\nzz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerRig rig;
    rig.comm.NewlineChar = '\n';
    rig.Pattern("K");
    rig.Settings().ShowTriggerString = true;
    rig.Settings().PostTrigCount = c.post;
    rig.Settings().AutoRearm = true;
    rig.Settings().AnswerStringNo = 3;
    rig.Arm();
    Feed(rig, c.input);
    EXPECT_EQ(rig.Shown(), c.shown);
    EXPECT_EQ(rig.sent.size(), static_cast<size_t>(c.answers));
  }
}

TEST(TriggerEngine, TheCollectedTextStopsAt255WhileTheCharactersAreStillShown) {
  TriggerRig rig;
  rig.comm.NewlineChar = '\n';
  rig.Pattern("K");
  rig.Settings().PostTrigCount = kPostUntilNewline;
  rig.Settings().MoveStringNo = 9;
  rig.Settings().MoveCount = 255;
  rig.Settings().MoveFrom = 1;
  rig.Settings().MoveTo = 1;
  // The destination already has its full 255 characters, so every one of them is replaced and a
  // shorter captured text would leave dashes behind.
  rig.strings.String(9).SetText(std::string(255, '-'));
  rig.Arm();
  std::string after;
  for (int i = 0; i < 300; ++i) after.push_back(static_cast<char>('a' + i % 26));
  rig.Primary("K" + after + "\n");
  // All 300 characters and the newline are displayed, while the string receives just the first
  // 255: the limit on the collected text neither stops the display nor keeps the newline from
  // completing the trigger.
  EXPECT_EQ(rig.Shown(), after + "\n");
  EXPECT_EQ(rig.strings.String(9).Text(), after.substr(0, 255));
}

TEST(TriggerEngine, TheMoveCopiesCapturedCharactersIntoAString) {
  struct Case {
    const char* name;
    std::string destination;
    // Positions count from 1, in the destination as well as in the captured text.
    uint8_t to, count, from;
    std::string input;  // two before the pattern "T", pattern shown, post count 3
    std::string result;
  };
  // The captured text is "xyT123". To 3, count 2, from 1 puts "xy" over "CD". To 4 with three
  // characters replaces the D and lengthens "ABCD" to "ABC123", but a start at 3 in the
  // two-character "AB" is refused. From 4, count 4 would need 7 characters where 6 exist, so
  // nothing is moved, not even the part that is there.
  const std::vector<Case> cases = {
      {"into the middle", "ABCDEFGH", 3, 2, 1, "xyT123", "ABxyEFGH"},
      {"from later in the text", "ABCDEFGH", 1, 3, 3, "xyT123", "T12DEFGH"},
      {"past the destination's end", "ABCD", 4, 3, 4, "xyT123", "ABC123"},
      {"destination shorter than the position", "AB", 3, 2, 1, "xyT123", "AB"},
      {"captured text too short", "ABCDEFGH", 1, 4, 4, "xyT123", "ABCDEFGH"},
      {"nothing to move", "ABCDEFGH", 1, 0, 1, "xyT123", "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TriggerRig rig;
    rig.Pattern("T");
    rig.Settings().PreTrigCount = 2;
    rig.Settings().ShowTriggerString = true;
    rig.Settings().PostTrigCount = 3;
    rig.Settings().MoveStringNo = 10;
    rig.Settings().MoveTo = c.to;
    rig.Settings().MoveCount = c.count;
    rig.Settings().MoveFrom = c.from;
    rig.strings.String(10).SetText(c.destination);
    rig.Arm();
    rig.Primary(c.input);
    EXPECT_EQ(rig.strings.String(10).Text(), c.result);
  }
}

// In the greater mode Q and R match "AA" without being equal to it, so the moved text shows which
// of the two was captured.
TEST(TriggerEngine, TheMoveTakesTheCharactersThatMatchedNotThePattern) {
  TriggerRig rig;
  rig.Pattern("AA");
  rig.Settings().CompareMode = kCompareGreater;
  rig.Settings().ShowTriggerString = true;
  rig.Settings().MoveStringNo = 2;
  rig.Settings().MoveCount = 2;
  rig.strings.String(2).SetText("--");
  rig.Arm();
  rig.Primary("QR");
  EXPECT_EQ(rig.strings.String(2).Text(), "QR");
}

TEST(TriggerEngine, MovePositionsAreComputedWide) {
  // 255 + 255 - 1 wraps to 253 in a byte, which a captured text of 255 would satisfy.
  TriggerRig rig;
  rig.comm.NewlineChar = '\n';
  rig.Pattern("K");
  rig.Settings().PostTrigCount = kPostUntilNewline;
  rig.Settings().MoveStringNo = 4;
  rig.Settings().MoveCount = 255;
  rig.Settings().MoveFrom = 255;
  rig.Settings().MoveTo = 1;
  rig.Settings().AutoRearm = true;
  rig.strings.String(4).SetText("unchanged");
  rig.Arm();
  // The captured text is the 254 x and the newline, 255 in all; K is not part of it because the
  // pattern is not shown. The range asked for would end at 509.
  rig.Primary("K" + std::string(254, 'x') + "\n");
  EXPECT_EQ(rig.strings.String(4).Text(), "unchanged");

  // A full destination takes the insertion and stays at 255.
  rig.Settings().MoveCount = 2;
  rig.Settings().MoveFrom = 1;
  rig.Settings().MoveTo = 2;
  rig.strings.String(4).SetText(std::string(255, '='));
  rig.engine.ResetTrigger();
  rig.Primary("Kab\n");
  // Positions 2 and 3 now hold "ab", and 1 + 2 + 252 characters keep the length at 255.
  const std::string expected = "=ab" + std::string(252, '=');
  EXPECT_EQ(rig.strings.String(4).Text(), expected);
}

TEST(TriggerEngine, CompletionPausesBeforeTheAnswer) {
  TriggerRig rig;
  rig.Pattern("Q");
  rig.Settings().AnswerStringNo = 76;
  rig.Settings().AutoRearm = true;
  rig.Arm();
  int64_t answeredAt = 0;
  // The hook runs while the answer is being sent, so the clock is read there and not after the
  // whole completion has returned.
  rig.duringAnswer = [&](int) { answeredAt = rig.ui.clock.MonotonicNs(); };
  const int64_t start = rig.ui.clock.MonotonicNs();
  rig.Primary('Q');
  EXPECT_EQ(rig.sent, std::vector<int>{76});
  EXPECT_GE(answeredAt - start, 50'000'000);
}

TEST(TriggerEngine, WithoutRearmItHaltsAndDropsDataUntilAltATwice) {
  TriggerRig rig;
  rig.Pattern("H");
  rig.Settings().ShowTriggerString = true;
  rig.Settings().AutoRearm = false;
  rig.Settings().AnswerStringNo = 5;
  rig.Arm();
  // The H completes the trigger at once. The x, the y and the secondary s arrive after the halt
  // and must not appear.
  rig.Primary("Hxy");
  rig.Secondary('s');
  EXPECT_TRUE(rig.engine.Halted());
  EXPECT_EQ(rig.Indicator(), "TRIG-HALT ");
  // A character that would match is fed on purpose: a halted engine neither shows nor answers it.
  rig.Primary("H");
  EXPECT_EQ(rig.Shown(), "H");
  EXPECT_EQ(rig.sent, std::vector<int>{5});
  // Off: everything passes.
  rig.Arm();
  rig.Primary("ab");
  EXPECT_EQ(rig.Shown(), "Hab");
  EXPECT_EQ(rig.Indicator(), std::string(10, ' '));
  // On again: matching afresh.
  rig.Arm();
  EXPECT_EQ(rig.Indicator(), "TRIG-ARM  ");
  rig.Primary("cH");
  // The c before the second match is held back and dropped, so just the H is added to the text
  // that passed while the trigger was off.
  EXPECT_EQ(rig.Shown(), "HabH");
  EXPECT_EQ(rig.sent, (std::vector<int>{5, 5}));
}

TEST(TriggerEngine, TheCntModesLeaveItsStateAlone) {
  for (const display::DisplayMode mode :
       {display::DisplayMode::Cnt, display::DisplayMode::CntTraces}) {
    TriggerRig rig;
    rig.Pattern("ABC");
    rig.Settings().ShowTriggerString = true;
    rig.Arm();
    rig.Primary("AB");
    rig.display.Mode = mode;
    // In the counting modes characters go past the engine: "xyz" is passed on at once, while the
    // held A and B stay in place and the match still waits for its third character. The later C
    // therefore releases "ABC" behind "xyz".
    rig.Primary("xyz");
    EXPECT_EQ(rig.engine.MatchPos(), 3u);
    rig.display.Mode = display::DisplayMode::Hex;
    rig.Primary('C');
    EXPECT_EQ(rig.Shown(), "xyzABC");
  }
}

TEST(TriggerEngine, ReleasedCharactersKeepTheirOwnLineStatus) {
  constexpr uint8_t kParity = 0x04;
  constexpr uint8_t kFraming = 0x08;
  constexpr uint8_t kBreak = 0x10;
  TriggerRig rig;
  rig.comm.codes.ParityCode = 19;  // nine-bit multidrop: parity marks the address bit
  rig.Pattern("AB");
  rig.Settings().PreTrigCount = 2;
  rig.Settings().ShowTriggerString = true;
  rig.Arm();
  rig.Primary('1', kParity);
  rig.Secondary('2', kFraming);
  rig.Primary('A', kBreak);
  rig.Primary('B');
  using Logged = display::testing::RecordingLog::Logged;
  // B arrives without any error bits, so its 0 shows that a released character doesn't take over
  // the break status of the A before it.
  const std::vector<Logged> expected = {
      {'1', false, kParity}, {'2', true, kFraming}, {'A', false, kBreak}, {'B', false, 0}};
  EXPECT_EQ(rig.log.chars, expected);
  // On the screen: the address byte inverse, the framing and break marks where they arrived,
  // and the character that completed the match clean.
  EXPECT_EQ(rig.ui.screen.RowText(4, 3, 14), "31 FE BK 42 ");
  // AttrAt takes the column first and the row second, the other way round from RowText. Each
  // character fills three columns, so column 3 is the address byte and column 12 the B.
  EXPECT_EQ(rig.ui.screen.AttrAt(3, 4), rig.ui.toolkit.InverseAttr());
  EXPECT_EQ(rig.ui.screen.AttrAt(12, 4), rig.ui.toolkit.NormalAttr());
}

TEST(TriggerEngine, AnAnswerThatRewritesTheSharedEventLeavesTheCharacterAsItArrived) {
  constexpr uint8_t kParity = 0x04;
  TriggerRig rig;
  rig.comm.codes.ParityCode = 19;
  rig.Pattern("A");
  rig.Settings().ShowTriggerString = true;
  rig.Settings().AutoRearm = true;
  rig.Settings().AnswerStringNo = 3;
  rig.Arm();
  // The main loop's one record: the answer's handshake and reopen write into it.
  capture::LineEvent shared =
      display::testing::DisplayRig::Event(capture::kKindPrimaryChar, 'A', kParity);
  // A usage value that the answer also wipes out: the ring must still report 40 after the
  // dispatch, so it has to come from the event as it arrived.
  shared.Usage = 40;
  rig.duringAnswer = [&](int) {
    shared = capture::LineEvent{};
    shared.Kind = capture::kKindPrimaryModem;
    shared.LineStatus = 0x60;
  };
  rig.data.DispatchEvent(shared);
  using Logged = display::testing::RecordingLog::Logged;
  EXPECT_EQ(rig.log.chars, (std::vector<Logged>{{'A', false, kParity}}));
  EXPECT_EQ(rig.Shown(), "A");
  EXPECT_EQ(rig.ring.RingUsage(), 40);
}

TEST(TriggerEngine, EveryIndicatorState) {
  TriggerRig rig;
  const uint8_t normal = rig.ui.toolkit.NormalAttr();
  const uint8_t blink = rig.ui.toolkit.HighlightBlinkAttr();
  rig.Pattern("K");
  // One character to collect keeps the engine in the collecting state between K and x, so that its
  // indicator can be seen. Without re-arming, the x then leads to the halt.
  rig.Settings().PostTrigCount = 1;
  rig.Settings().AutoRearm = false;
  // Drawn from inside a dialog with its own colour and window: both come back.
  rig.ui.toolkit.InverseColour();
  rig.ui.screen.GotoXY(5, 6);
  const uint8_t dialogAttr = rig.ui.screen.Attribute();

  EXPECT_EQ(rig.Indicator(), std::string(10, ' '));
  rig.Arm();
  EXPECT_EQ(rig.Indicator(), "TRIG-ARM  ");
  // The label starts at column 16 and keeps the normal attribute; the state word starts at column
  // 21 and blinks.
  EXPECT_EQ(rig.ui.screen.AttrAt(16, 2), normal);
  EXPECT_EQ(rig.ui.screen.AttrAt(21, 2), blink);
  EXPECT_EQ(rig.ui.screen.Attribute(), dialogAttr);
  EXPECT_EQ(rig.ui.screen.WhereX(), 5);
  EXPECT_EQ(rig.ui.screen.WhereY(), 6);
  rig.Primary('K');
  // Four spaces after the label while collecting.
  EXPECT_EQ(rig.Indicator().substr(0, 9), "TRIG-    ");
  EXPECT_EQ(rig.ui.screen.AttrAt(21, 2), normal);
  rig.Primary('x');
  EXPECT_EQ(rig.Indicator(), "TRIG-HALT ");
  EXPECT_EQ(rig.ui.screen.AttrAt(16, 2), normal);
  // Column 25 is the blank behind HALT, so the blinking attribute covers the whole five-column
  // state field.
  EXPECT_EQ(rig.ui.screen.AttrAt(25, 2), blink);
  rig.Arm();
  EXPECT_EQ(rig.Indicator(), std::string(10, ' '));
  // Switching off must clear the attribute as well as the text, or the blank field would keep the
  // blinking one.
  EXPECT_EQ(rig.ui.screen.AttrAt(21, 2), normal);
  EXPECT_EQ(rig.ui.screen.Attribute(), dialogAttr);
}

TEST(TriggerEngine, AResetWhileHaltedStaysHalted) {
  struct Case {
    const char* name;
    uint8_t postAtReset;
  };
  // A count of 3 would show and collect the next characters if the reset left the halt, and a
  // count of 0 leaves nothing to wait for, so a completion could follow at once. Both have to stay
  // halted.
  for (const Case& c : {Case{"post count to collect", 3}, Case{"nothing to collect", 0}}) {
    SCOPED_TRACE(c.name);
    TriggerRig rig;
    rig.Pattern("H");
    rig.Settings().AnswerStringNo = 8;
    rig.Settings().MoveStringNo = 9;
    rig.Settings().MoveCount = 1;
    rig.strings.String(9).SetText("-");
    rig.Arm();
    rig.Primary('H');
    ASSERT_TRUE(rig.engine.Halted());
    // Leaving the programming screen.
    rig.Settings().PostTrigCount = c.postAtReset;
    rig.engine.ResetTrigger();
    rig.engine.DrawTriggerIndicator();
    EXPECT_EQ(rig.Indicator(), "TRIG-HALT ");
    rig.Primary("abcdef");
    // Nothing shown, moved or answered without a match.
    EXPECT_EQ(rig.Shown(), "");
    // The single 8 is from the match on H before the reset.
    EXPECT_EQ(rig.sent, std::vector<int>{8});
    EXPECT_EQ(rig.strings.String(9).Text(), "-");
  }
}

TEST(TriggerEngine, AResetWhileCollectingCollectsAfresh) {
  TriggerRig rig;
  rig.Pattern("C");
  rig.Settings().PostTrigCount = 4;
  rig.Settings().AnswerStringNo = 2;
  rig.Arm();
  rig.Primary("Cab");
  rig.engine.ResetTrigger();
  rig.Primary("wxyz");
  // The two characters collected before the reset are already on the display and stay there, but
  // the count starts again at 4. Had it gone on from 2, the trigger would have completed after
  // "wx".
  EXPECT_EQ(rig.Shown(), "abwxyz");
  EXPECT_EQ(rig.sent, std::vector<int>{2});
}

}  // namespace
}  // namespace veq::trigger
