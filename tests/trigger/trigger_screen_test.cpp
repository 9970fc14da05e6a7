/*
 * Drives the trigger screen with scripted keys on a fake clock and checks what it draws and what
 * it leaves in the settings, the engine and the window below. A test first prepares strings and
 * settings, then queues keys, each of which also books a shot of the window rows a little later.
 * Nothing happens until the run call, which adds the closing Esc and lets the screen work through
 * the queue. All keys must therefore be queued before it, and the shots read after it. Shot i
 * belongs to the key with index i.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Keyboard.h"
#include "support/shell_rig.h"
#include "support/trigger_rig.h"
#include "trigger/TriggerScreen.h"
#include "ui/Help.h"

namespace veq::trigger {
namespace {

constexpr int64_t kMs = 1'000'000;
// Alt keys carry no character, so the screen can tell them apart by scan code alone.
constexpr uint8_t kScanAltA = 0x1E;
constexpr uint8_t kScanAltF3 = 0x6A;

const platform::KeyStroke kUp{0, platform::kScanUp, false};
const platform::KeyStroke kDown{0, platform::kScanDown, false};
const platform::KeyStroke kPlus{'+', 0, false};
const platform::KeyStroke kMinus{'-', 0, false};
const platform::KeyStroke kEsc{platform::kKeyEsc, 0, false};

class CountingHelp final : public ui::Help {
 public:
  int shown = 0;
  void ShowHelp() override { ++shown; }
  void ShowHelpAt(int) override { ++shown; }
};

// The screen as the analyzer opens it over the data window, with the keys typed 10 ms apart
// and the window's rows taken 5 ms after each key.
struct ScreenRig : testing::TriggerRig {
  using Shot = std::vector<std::string>;
  // Shares the rig's clock with the keys, so shots and checks fall at fixed times between key
  // presses.
  shell::testing::Timeline timeline{ui.clock};
  CountingHelp help;
  int edits = 0;
  int editedString = 0;
  // The callback stands in for the string editor. It notes CurrentString at the moment of the
  // call, which shows what the screen had selected before it asked for the edit.
  TriggerScreen screen{ui.toolkit, engine, strings, [this] {
                         ++edits;
                         editedString = strings.CurrentString;
                       }};
  // Time of the last key queued, in nanoseconds. It only grows, so keys from several calls keep
  // their order.
  int64_t at = 0;
  std::vector<Shot> shots;

  ScreenRig() {
    // The first two callbacks stay empty because the screen needs no status line here. The idle
    // callback lets the fake clock move on to the next key or shot.
    ui.toolkit.SetDialogContext({{}, {}, [this] { ui.toolkit.Idle(1000); }, &help});
    at = ui.clock.MonotonicNs();
  }

  void Key(const platform::KeyStroke& key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      // With a start at 0 the first key comes at 10 ms, its shot at 15 ms and the second key at 20
      // ms, so a shot shows the effect of its own key and not of the next.
      at += 10 * kMs;
      ui.keys.At(at, key);
      // The rows are read when the time comes, not now, while the keys are still being queued.
      timeline.At(at + 5 * kMs, [this] { shots.push_back(WindowRows()); });
    }
  }
  void KeyAltOf(uint8_t scan) { Key(platform::KeyStroke{0, scan, false}); }
  // Runs while the screen is shown, after the keys typed so far.
  void WhileShown(std::function<void()> check) { timeline.At(at + 6 * kMs, std::move(check)); }
  // Esc after the keys typed so far.
  void Run() {
    // Esc gets its own 10 ms step, so the last shot and a check 1 ms after it still find the
    // screen open. It books no shot, which keeps the number of shots equal to the number of keys
    // typed.
    at += 10 * kMs;
    ui.keys.At(at, kEsc);
    screen.Run();
  }
  Shot WindowRows() const {
    Shot rows;
    for (int line = 1; line <= 19; ++line) rows.push_back(ui.screen.RowText(line + 3, 2, 78));
    return rows;
  }
  // Line of the data window (1-based) in a shot, columns from..to of the window.
  static std::string Line(const Shot& shot, int line, int from = 1, int to = 77) {
    // Both ends are counted from 1 and included. Columns 36 to 77 give 42 characters, the width to
    // which the tests pad the values they expect.
    return shot[static_cast<size_t>(line - 1)].substr(static_cast<size_t>(from - 1),
                                                      static_cast<size_t>(to - from + 1));
  }
  // The value of a field (line 4 + field) from column 36.
  static std::string Value(const Shot& shot, int field) { return Line(shot, 4 + field, 36); }
  // The marker stands in window columns 2 and 3, as "->" on the selected field and as two blanks
  // elsewhere.
  static std::string Marker(const Shot& shot, int field) { return Line(shot, 4 + field, 2, 3); }
};

// Rows are read at full width, so expected text needs its trailing blanks; they prove that nothing
// older is left behind the value. Text longer than the width would be cut.
std::string Pad(std::string text, size_t width = 77) {
  text.resize(width, ' ');
  return text;
}

TEST(TriggerScreen, DrawsEveryLineCharacterForCharacter) {
  ScreenRig rig;
  rig.strings.String(1).SetName("Pattern");
  // Going to 76 and back makes the compared shot a redrawn one, so a digit left over from "76"
  // would show.
  rig.Key(kMinus);  // field 0 from 1 to 76
  rig.Key(kPlus);   // and back
  uint8_t markerAttr = 0;
  uint8_t valueAttr = 0;
  rig.WhileShown([&] {
    markerAttr = rig.ui.screen.AttrAt(3, 7);
    valueAttr = rig.ui.screen.AttrAt(37, 7);
  });
  rig.Run();
  // Stops the test here if a shot is missing, since the next line would read past the end of the
  // vector.
  ASSERT_EQ(rig.shots.size(), 2u);
  const ScreenRig::Shot& shot = rig.shots[1];
  const std::vector<std::string> expected = {
      "",
      "                          TRIGGER PROGRAMMING",
      "",
      " -> Trigger in string:             1   Pattern",
      "    Display pre trig characters:   0",
      "    Display triggerstring:         NO",
      "    Display post trig characters:  0",
      "    Automatic trigger rearm:       NO",
      "    Received characters must be:   = trigger string",
      "    Transmitt string after trigg:  NO",
      "    - Move characters to string:   NO",
      "    - No. of characters to move:   0",
      "    - Move from position:          1",
      "    - Move to position:            1",
      "",
      "    ALT A   Arm trigger              ALT F3   Program trigger string",
      "    Arrows  Select parameter         +/-      Parameter entry",
      "    ESC     Abort",
      "",
  };
  for (size_t line = 0; line < expected.size(); ++line) {
    EXPECT_EQ(shot[line], Pad(expected[line])) << "line " << line + 1;
  }
  EXPECT_EQ(markerAttr, rig.ui.toolkit.HighlightAttr());
  EXPECT_EQ(valueAttr, rig.ui.toolkit.NormalAttr());
}

// The count 255 is shown as ALL. Starting from 254, plus gives 255, plus again wraps to 0, and
// minus wraps back to 255.
TEST(TriggerScreen, PreTriggerCountWrapsThroughAll) {
  ScreenRig rig;
  rig.Settings().SelectedField = 1;
  rig.Settings().PreTrigCount = 254;
  rig.Key(kPlus);
  rig.Key(kPlus);
  rig.Key(kMinus);
  rig.Run();
  EXPECT_EQ(ScreenRig::Value(rig.shots[0], 1), Pad("ALL  --  including the trigger string", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[1], 1), Pad("0", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 1), Pad("ALL  --  including the trigger string", 42));
  EXPECT_EQ(rig.Settings().PreTrigCount, 255);
}

// Answer string 0 is shown as NO and lies between 76 and 1 in both directions. From 0 the keys
// lead to 76, 0, 1 and 0 again, and the padded NO shows that the name before it was wiped.
TEST(TriggerScreen, AnswerStringWrapsThroughNoWithItsName) {
  ScreenRig rig;
  rig.strings.String(76).SetName("Last one");
  rig.strings.String(1).SetName("First");
  rig.Settings().SelectedField = 6;
  rig.Key(kMinus);
  rig.Key(kPlus);
  rig.Key(kPlus);
  rig.Key(kMinus);
  rig.Run();
  EXPECT_EQ(ScreenRig::Value(rig.shots[0], 6), Pad("76  Last one", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[1], 6), Pad("NO", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 6), Pad("1   First", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[3], 6), Pad("NO", 42));
}

// A name starts at the same column after a number of one digit or two, in the trigger string field
// and in the move string field.
TEST(TriggerScreen, NamesStandAtColumn40) {
  ScreenRig rig;
  rig.strings.String(9).SetName("Nine");
  rig.strings.String(10).SetName("Ten");
  rig.Settings().TriggerStringNo = 8;
  rig.Settings().SelectedField = 7;
  rig.Settings().MoveStringNo = 9;
  // Six presses cover seven field numbers because field 5 is skipped: 7, 6, 4, 3, 2, 1, 0. These
  // keys take shots 0 to 5, so the two plus keys that follow take shots 6 and 7.
  rig.Key(kUp, 6);    // to field 0
  rig.Key(kPlus, 2);  // 9, 10
  rig.Key(kDown, 6);  // to field 7
  rig.Key(kPlus);     // 10
  rig.Run();
  EXPECT_EQ(ScreenRig::Line(rig.shots[6], 4, 36, 45), "9   Nine  ");
  EXPECT_EQ(ScreenRig::Line(rig.shots[7], 4, 36, 45), "10  Ten   ");
  EXPECT_EQ(ScreenRig::Line(rig.shots[0], 11, 36, 45), "9   Nine  ");
  EXPECT_EQ(ScreenRig::Line(rig.shots.back(), 11, 36, 45), "10  Ten   ");
}

// The fields run from 0 to 10, and field 5, the compare mode, can't be selected. Down from 4 lands
// on 6, up from 6 on 4, and the two ends lead to each other.
TEST(TriggerScreen, ArrowsSkipTheCompareModeAndWrap) {
  struct Case {
    uint16_t from;
    platform::KeyStroke key;
    uint16_t to;
  };
  const std::vector<Case> cases = {
      {4, kDown, 6}, {6, kUp, 4}, {0, kUp, 10}, {10, kDown, 0}, {3, kDown, 4}, {9, kUp, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ScreenRig rig;
    rig.Settings().SelectedField = c.from;
    rig.Key(c.key);
    rig.Run();
    EXPECT_EQ(rig.Settings().SelectedField, c.to);
    EXPECT_EQ(ScreenRig::Marker(rig.shots[0], c.to), "->");
    // The old marker must be blanked, or two fields would look selected.
    EXPECT_EQ(ScreenRig::Marker(rig.shots[0], c.from), "  ");
  }
}

// Values wrap at both ends, and the lower end depends on the field. The trigger string and the two
// move positions start at 1, so plus on 76 or 255 gives 1. The answer and move strings and the
// counts include 0, so plus there gives 0.
TEST(TriggerScreen, PlusAndMinusOfEachField) {
  struct Case {
    uint16_t field;
    int from;
    int plus;
    int minus;
  };
  // Every field's ends; the flags toggle both ways.
  const std::vector<Case> cases = {
      {0, 76, 1, 75},   {0, 1, 2, 76},  {1, 255, 0, 254}, {1, 0, 1, 255}, {3, 255, 0, 254},
      {3, 0, 1, 255},   {6, 76, 0, 75}, {6, 0, 1, 76},    {7, 76, 0, 75}, {7, 0, 1, 76},
      {8, 255, 0, 254}, {8, 0, 1, 255}, {9, 255, 1, 254}, {9, 1, 2, 255}, {10, 255, 1, 254},
      {10, 1, 2, 255},  {2, 0, 1, 1},   {4, 1, 0, 0},
  };
  // Reads a field by its number on the screen. Number 5 has no case because the arrows never reach
  // it, and 10 falls to the default.
  auto value = [](TriggerSettings& s, uint16_t field) -> int {
    switch (field) {
      case 0:
        return s.TriggerStringNo;
      case 1:
        return s.PreTrigCount;
      case 2:
        return s.ShowTriggerString;
      case 3:
        return s.PostTrigCount;
      case 4:
        return s.AutoRearm;
      case 6:
        return s.AnswerStringNo;
      case 7:
        return s.MoveStringNo;
      case 8:
        return s.MoveCount;
      case 9:
        return s.MoveFrom;
      default:
        return s.MoveTo;
    }
  };
  // The counterpart of the reader above, with the same numbers. A field added to one must be added
  // to the other, or the default would quietly use MoveTo.
  auto set = [](TriggerSettings& s, uint16_t field, int v) {
    const auto b = static_cast<uint8_t>(v);
    switch (field) {
      case 0:
        s.TriggerStringNo = b;
        break;
      case 1:
        s.PreTrigCount = b;
        break;
      case 2:
        s.ShowTriggerString = v != 0;
        break;
      case 3:
        s.PostTrigCount = b;
        break;
      case 4:
        s.AutoRearm = v != 0;
        break;
      case 6:
        s.AnswerStringNo = b;
        break;
      case 7:
        s.MoveStringNo = b;
        break;
      case 8:
        s.MoveCount = b;
        break;
      case 9:
        s.MoveFrom = b;
        break;
      default:
        s.MoveTo = b;
        break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "field " << c.field << " from " << c.from);
    // Each direction gets a new rig, so minus starts from the same value as plus and not from its
    // result.
    for (const bool raise : {true, false}) {
      ScreenRig rig;
      rig.Settings().SelectedField = c.field;
      set(rig.Settings(), c.field, c.from);
      rig.Key(raise ? kPlus : kMinus);
      rig.Run();
      EXPECT_EQ(value(rig.Settings(), c.field), raise ? c.plus : c.minus);
    }
  }
}

// Two post trigger counts are shown as words: 254 as "Until NL" and 255 as "All". Three plus keys
// from 253 pass through both and wrap to 0. The other fields are set beforehand and must show
// their values without being selected.
TEST(TriggerScreen, ValuesOfTheOtherFields) {
  ScreenRig rig;
  TriggerSettings& s = rig.Settings();
  s.SelectedField = 3;
  s.PostTrigCount = 253;
  s.CompareMode = kCompareLess;
  s.ShowTriggerString = true;
  s.MoveCount = 200;
  s.MoveFrom = 12;
  s.MoveTo = 255;
  rig.Key(kPlus);
  rig.Key(kPlus);
  rig.Key(kPlus);
  rig.Run();
  EXPECT_EQ(ScreenRig::Value(rig.shots[0], 3), Pad("Until NL", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[1], 3), Pad("All", 42));
  // "0" and eight spaces leave the rest of "All" behind them blank.
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 3), Pad("0", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 2), Pad("YES", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 5), Pad("< trigger string", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 8), Pad("200", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 9), Pad("12", 42));
  EXPECT_EQ(ScreenRig::Value(rig.shots[2], 10), Pad("255", 42));
}

// Alt F3 must make the trigger string current before it calls the editor. CurrentString starts at
// 3, so the callback sees 12 only if the screen has already changed it.
TEST(TriggerScreen, AltAArmsAltF3EditsTheTriggerStringF10Helps) {
  ScreenRig rig;
  rig.Settings().TriggerStringNo = 12;
  rig.strings.CurrentString = 3;
  rig.KeyAltOf(kScanAltA);
  rig.KeyAltOf(kScanAltF3);
  rig.KeyAltOf(platform::kScanF10);
  rig.Run();
  EXPECT_TRUE(rig.engine.TriggerArmed());
  EXPECT_EQ(rig.edits, 1);
  EXPECT_EQ(rig.editedString, 12);
  // The current string stays the trigger string.
  EXPECT_EQ(rig.strings.CurrentString, 12);
  EXPECT_EQ(rig.help.shown, 1);
  EXPECT_EQ(rig.Indicator(), "TRIG-ARM  ");
}

// Field 5 can't be selected, 11 is just past the last field and 0xFFFF is the largest value. With
// each of them the screen starts on field 0, so plus raises the trigger string from 1 to 2.
TEST(TriggerScreen, ADamagedFieldStartsOnTheFirst) {
  for (const uint16_t field : {uint16_t{5}, uint16_t{11}, uint16_t{0xFFFF}}) {
    ScreenRig rig;
    rig.Settings().SelectedField = field;
    rig.Key(kPlus);
    rig.Run();
    EXPECT_EQ(ScreenRig::Marker(rig.shots[0], 0), "->");
    EXPECT_EQ(rig.Settings().TriggerStringNo, 2);
  }
}

TEST(TriggerScreen, EscPacksRestartsAndGivesTheDataWindowBack) {
  ScreenRig rig;
  rig.Pattern("AB");
  rig.Settings().ShowTriggerString = true;
  rig.Settings().AutoRearm = true;
  rig.Arm();
  // The "h" matches nothing and the "A" is the first character of the pattern, so the engine now
  // waits for position 2. This half match must be gone once the screen closes.
  rig.Primary("hA");
  EXPECT_EQ(rig.engine.MatchPos(), 2u);
  // HEX lines before: 16 characters and one more, through the display without the trigger.
  rig.Arm();
  rig.Primary("0123456789abcdefg");
  rig.Arm();
  // Kept for comparison: closing the screen must bring back the text, the cursor position and the
  // colour.
  const std::vector<std::string> before = rig.WindowRows();
  const int x = rig.ui.screen.WhereX();
  const int y = rig.ui.screen.WhereY();
  const uint8_t attr = rig.ui.screen.Attribute();

  rig.Settings().SelectedField = 1;
  // Raises the pre trigger count from 0 to 3.
  rig.Key(kPlus, 3);
  rig.Run();
  // The low byte of the flags word holds the pre trigger count, so 3 shows that the edited
  // settings were packed on leaving.
  EXPECT_EQ(rig.engine.SavedWords().Flags & 0xFF, 3);
  EXPECT_EQ(rig.engine.SavedWords().ScreenField, 1);
  // Position 1 is the start of the pattern, so the half match was dropped.
  EXPECT_EQ(rig.engine.MatchPos(), 1u);
  EXPECT_EQ(rig.WindowRows(), before);
  EXPECT_EQ(rig.ui.screen.WhereX(), x);
  EXPECT_EQ(rig.ui.screen.WhereY(), y);
  EXPECT_EQ(rig.ui.screen.Attribute(), attr);
  EXPECT_EQ(rig.Indicator(), "TRIG-ARM  ");
  // The matching starts afresh with three characters before the pattern, and the next
  // character lands beside the last one shown.
  rig.Primary("xyzwAB");
  // Of "xyzw" only the last three characters are kept before the match, so "x" is lost. The
  // pattern follows because ShowTriggerString is set.
  EXPECT_EQ(rig.Shown(), "0123456789abcdefgyzwAB");
  // The first 16 characters fill row 4, so "g" opens row 5 at text column 62 and the five new ones
  // follow it. In the hex part "g" takes columns 3 to 5 and "y", 79, starts at column 6.
  EXPECT_EQ(rig.ui.screen.RowText(5, 62, 67), "gyzwAB");
  EXPECT_EQ(rig.ui.screen.RowText(5, 6, 20), "79 7A 77 41 42 ");
}

TEST(TriggerScreen, LeavingItWhileHaltedKeepsTheTriggerHalted) {
  ScreenRig rig;
  rig.Pattern("H");
  rig.Settings().AnswerStringNo = 4;
  rig.Settings().PostTrigCount = 2;
  rig.Arm();
  rig.Primary('H');
  // These two characters use up the post trigger count of 2. Without automatic rearm the engine
  // then halts.
  rig.Primary("ab");
  ASSERT_TRUE(rig.engine.Halted());
  // No key was queued, so the screen gets Esc alone and no setting changes.
  rig.Run();
  EXPECT_EQ(rig.Indicator(), "TRIG-HALT ");
  // No match, so nothing is collected, shown or answered.
  rig.Primary("cdef");
  EXPECT_EQ(rig.Shown(), "ab");
  // The single 4 is the answer to the first match; a restart on leaving would have let later input
  // trigger again.
  EXPECT_EQ(rig.sent, std::vector<int>{4});
}

}  // namespace
}  // namespace veq::trigger
