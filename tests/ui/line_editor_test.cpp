/*
 * Drives Toolkit::EditLine with scripted keystrokes and checks the edited text, the return value
 * and what the field looks like on the simulated screen. Small helpers turn characters and scan
 * codes into KeyStroke vectors that are joined with +, so a case reads as the sequence a user
 * would type. In most tests the keys are queued before the call, because EditLine returns only
 * once an ending key has been read. The last test schedules keys on the simulated clock instead,
 * to cover the waiting path.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::KeyStroke;
using testing::ToolkitRig;

// A zero character marks the stroke as an extended key, told apart only by its scan code.
KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
// Same as Extended but with the last flag set, which makes the editor treat the stroke as a hex
// digit: Hex(kAlt4) then Hex(kAlt1) enters 0x41, an 'A'.
KeyStroke Hex(uint8_t scan) {
  return {0, scan, true};
}
KeyStroke Char(char c) {
  return {static_cast<uint8_t>(c), 0, false};
}

// BIOS scan codes of the editing keys.
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPgUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kIns = 0x52;
constexpr uint8_t kDel = 0x53;
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kAlt1 = 0x78;
constexpr uint8_t kAlt4 = 0x7B;

// Control characters pass through as plain characters too, which is how "\b" stands for Backspace
// in the cases below.
std::vector<KeyStroke> Typed(std::string_view text) {
  std::vector<KeyStroke> keys;
  for (const char c : text) keys.push_back(Char(c));
  return keys;
}

// The left operand is taken by value, so a chain such as Key(kHome) + Typed("X") + kEnter extends
// a copy and the shared constants stay unchanged.
std::vector<KeyStroke> operator+(std::vector<KeyStroke> a, const std::vector<KeyStroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<KeyStroke> kEnter = {Char('\r')};
const std::vector<KeyStroke> kEsc = {Char(27)};
std::vector<KeyStroke> Key(uint8_t scan) {
  return {Extended(scan)};
}

TEST(EditLine, EditsAsTheKeysSay) {
  const std::string full30(30, 'w');
  struct Case {
    const char* name;
    std::string text;
    // An empty set does not forbid typing: it admits every character from 32 up, so "\x01" is
    // dropped while "\x80" and "\xFF" are kept.
    std::string allowed;
    int maxLength;
    std::vector<KeyStroke> keys;
    // True for Enter, Up and Down, false for Esc. The text keeps its edits either way, so a caller
    // that wants to cancel must hold on to the old text itself.
    bool result;
    std::string edited;
  };
  // Each key list needs a key that ends the edit. In the Up case an 'e' follows the ending key and
  // must not reach the text, so "abc" plus 'd' stays "abcd".
  const Case cases[] = {
      {"appends at the end", "abc", "", 10, Typed("XY") + kEnter, true, "abcXY"},
      {"Esc ends with false and keeps the edits", "abc", "", 10, Typed("d") + kEsc, false, "abcd"},
      {"Up ends like Enter", "abc", "", 10, Typed("d") + Key(kUp) + Typed("e"), true, "abcd"},
      {"Down ends like Enter", "abc", "", 10, Key(kDown), true, "abc"},
      {"Home inserts at the start", "abc", "", 10, Key(kHome) + Typed("X") + kEnter, true, "Xabc"},
      {"End goes past the last character", "abc", "", 10,
       Key(kHome) + Key(kEnd) + Typed("Y") + kEnter, true, "abcY"},
      {"Left twice then Del", "abc", "", 10, Key(kLeft) + Key(kLeft) + Key(kDel) + kEnter, true,
       "ac"},
      {"Left stops at the start", "ab", "", 10,
       Key(kLeft) + Key(kLeft) + Key(kLeft) + Typed("Z") + kEnter, true, "Zab"},
      {"Right stops at the end", "ab", "", 10, Key(kRight) + Typed("c") + kEnter, true, "abc"},
      {"Del at the end does nothing", "ab", "", 10, Key(kDel) + kEnter, true, "ab"},
      {"Backspace deletes before the position", "abc", "", 10, Key(kLeft) + Typed("\b") + kEnter,
       true, "ac"},
      {"Backspace at the start does nothing", "abc", "", 10, Key(kHome) + Typed("\b") + kEnter,
       true, "abc"},
      {"Ins overwrites", "abc", "", 10, Key(kHome) + Key(kIns) + Typed("XY") + kEnter, true, "XYc"},
      {"overwrite appends past the end", "abc", "", 10, Key(kIns) + Typed("d") + kEnter, true,
       "abcd"},
      {"Ins twice inserts again", "abc", "", 10,
       Key(kHome) + Key(kIns) + Key(kIns) + Typed("X") + kEnter, true, "Xabc"},
      {"full text takes nothing in insert mode", full30, "", 30, Typed("Z") + kEnter, true, full30},
      {"full text takes nothing in overwrite mode", full30, "", 30,
       Key(kHome) + Key(kIns) + Typed("Z") + kEnter, true, full30},
      {"full text still edits with Backspace and Del", full30, "", 30,
       Typed("\b") + Key(kHome) + Key(kDel) + Typed("abc") + kEnter, true,
       "ab" + std::string(28, 'w')},
      {"maximum length stops typing", "", "", 3, Typed("abcdef") + kEnter, true, "abc"},
      {"allowed set ignores others", "", "1234567890", 10, Typed("a1b2 ") + kEnter, true, "12"},
      {"empty set takes everything from 32 up", "", "", 10,
       Typed(std::string("\x01 ~\x80\xFF", 5)) + kEnter, true, " ~\x80\xFF"},
      {"other extended keys are ignored", "ab", "", 10, Key(kF1) + Key(kPgUp) + kEnter, true, "ab"},
      {"hex entry types any byte", "", "", 10, std::vector{Hex(kAlt4), Hex(kAlt1)} + kEnter, true,
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case keeps unread keys, like that trailing 'e', out of the next one.
    ToolkitRig rig;
    for (const KeyStroke& key : c.keys) rig.keyboard.Push(key);
    std::string text = c.text;
    EXPECT_EQ(rig.toolkit.EditLine(text, c.allowed, 1, 1, c.maxLength), c.result);
    EXPECT_EQ(text, c.edited);
  }
}

TEST(EditLine, ShowsTheFieldPaddedAndPutsTheCursorAtThePosition) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  // The data window is 77 columns wide, so the dots fill its first row exactly and show any cell
  // written outside the field.
  rig.screen.Write(std::string(77, '.'));
  rig.keyboard.PushText("c");
  rig.keyboard.PushExtended(kLeft);
  rig.keyboard.PushText("\r");
  std::string text = "ab";
  // The field of 5 starts at window column 5, screen column 6 of row 4.
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 5, 1, 5));
  EXPECT_EQ(rig.screen.RowText(4, 2, 12), "....abc  ..");
  // Typing 'c' puts the position after three characters, at column 5 + 3 = 8, and Left brings it
  // back to 7.
  EXPECT_EQ(rig.screen.WhereX(), 7);
  EXPECT_EQ(rig.screen.WhereY(), 1);
}

TEST(EditLine, FieldAtTheWindowCornerDoesNotScroll) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.GotoXY(1, 1);
  rig.screen.Write("top");
  rig.keyboard.PushText("\r");
  std::string text = "end";
  // The field covers window columns 73 to 77 of row 19, so its last cell is the window's last
  // cell. An ordinary write there would scroll the window and carry "top" away.
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 73, 19, 5));
  EXPECT_EQ(rig.screen.RowText(4, 2, 4), "top");
  EXPECT_EQ(rig.screen.RowText(22, 74, 78), "end  ");
}

TEST(EditLine, ALongerTextScrollsWithinItsWidth) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::string shown;  // the field's 8 columns and the one after it
    // Window column of the cursor. The field spans columns 4 to 11; at the end of the 16 letters
    // the cursor needs a blank cell of its own, so only the last seven letters fit and it stands
    // in column 11.
    int cursorColumn;
  } cases[] = {
      {"its end at first", {}, "jklmnop .", 11},
      {"Home shows its start", Key(kHome), "abcdefgh.", 4},
      {"Left past the first column scrolls back", Key(kEnd) + std::vector(8, Extended(kLeft)),
       "ijklmnop.", 4},
      {"typing moves on", Key(kHome) + Typed("123456789"), "3456789a.", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    rig.toolkit.SelectWindow(kWholeScreen);
    rig.screen.GotoXY(1, 24);
    rig.screen.Write(std::string(80, '.'));
    for (const KeyStroke& key : c.keys) rig.keyboard.Push(key);
    rig.keyboard.PushText("\r");
    std::string text = "abcdefghijklmnop";
    // 40 limits the text's length and 8 is the visible width, so the 16 letters are valid but must
    // scroll.
    ASSERT_TRUE(rig.toolkit.EditLine(text, "", 4, 24, 40, 8));
    EXPECT_EQ(rig.screen.RowText(24, 4, 12), c.shown);
    EXPECT_EQ(rig.screen.WhereX(), c.cursorColumn);
  }
}

TEST(EditLine, WaitsForKeysThatComeLater) {
  ToolkitRig rig;
  rig.keys.At(500'000'000, Char('k'));
  rig.keys.At(900'000'000, Char('\r'));
  std::string text;
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 1, 1, 5));
  EXPECT_EQ(text, "k");
  // The clock stands exactly at the time of the Enter key, so the editor slept no longer than it
  // had to.
  EXPECT_EQ(rig.clock.MonotonicNs(), 900'000'000);
  // The field was shown before the editor slept.
  EXPECT_GE(rig.terminal.PresentCount(), 1);
}

}  // namespace
}  // namespace veq::ui
