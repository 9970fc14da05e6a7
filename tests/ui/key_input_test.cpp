#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::KeyStroke;
using testing::ToolkitRig;

constexpr uint8_t kAlt1 = 0x78;
constexpr uint8_t kAlt4 = 0x7B;
constexpr uint8_t kAlt9 = 0x80;
constexpr uint8_t kAlt0 = 0x81;
constexpr uint8_t kAltB = 0x30;
constexpr uint8_t kAltE = 0x12;
constexpr uint8_t kAltF = 0x21;
constexpr uint8_t kAltG = 0x22;

KeyStroke Hex(uint8_t scan) {
  return {0, scan, true};
}
KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
KeyStroke Char(char c) {
  return {static_cast<uint8_t>(c), 0, false};
}

struct Delivered {
  uint8_t ch;
  uint8_t scan;
  bool operator==(const Delivered&) const = default;
};

// Polls once per scripted key and collects what was delivered.
std::vector<Delivered> PollAll(ToolkitRig& rig, const std::vector<KeyStroke>& keys) {
  for (const KeyStroke& key : keys) rig.keyboard.Push(key);
  std::vector<Delivered> out;
  for (size_t i = 0; i <= keys.size(); ++i) {
    uint8_t ch = 0xFF;
    uint8_t scan = 0xFF;
    if (rig.toolkit.PollKey(ch, scan)) out.push_back({ch, scan});
  }
  return out;
}

TEST(PollKey, DeliversKeysAndComposesHexBytes) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    std::vector<Delivered> expected;
  };
  const Case cases[] = {
      {"Alt+4 Alt+1 gives A", {Hex(kAlt4), Hex(kAlt1)}, {{0x41, 0}}},
      {"1B gives the Esc key", {Hex(kAlt1), Hex(kAltB)}, {{27, 0}}},
      {"0F", {Hex(kAlt0), Hex(kAltF)}, {{0x0F, 0}}},
      {"9E", {Hex(kAlt9), Hex(kAltE)}, {{0x9E, 0}}},
      {"Alt+G is dropped", {Hex(kAltG)}, {}},
      {"a dropped key keeps the half byte", {Hex(kAlt4), Hex(kAltG), Hex(kAlt1)}, {{0x41, 0}}},
      {"a plain key forgets the half byte and is delivered",
       {Hex(kAlt4), Char('x'), Hex(kAlt1), Hex(kAltB)},
       {{'x', 0}, {0x1B, 0}}},
      {"an extended key forgets the half byte",
       {Hex(kAlt4), Extended(platform::kScanF1), Hex(kAlt1)},
       {{27, platform::kScanF1}}},
      {"a plain character with hex entry held is delivered",
       {Hex(kAlt4), {'$', 0, true}, Hex(kAlt1)},
       {{'$', 0}, {0x41, 0}}},
      {"F1 gives 27 with its scan code", {Extended(platform::kScanF1)}, {{27, platform::kScanF1}}},
      {"Esc gives 27 with scan code 0", {Char(27)}, {{27, 0}}},
      {"ordinary key", {Char('a')}, {{'a', 0}}},
      {"Alt+digit without hex entry is an extended key", {Extended(kAlt4)}, {{27, kAlt4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitRig rig;
    EXPECT_EQ(PollAll(rig, c.keys), c.expected);
  }
}

TEST(PollKey, HalfByteWaitsWhileNoKeyComes) {
  ToolkitRig rig;
  uint8_t ch = 0;
  uint8_t scan = 0;
  rig.keyboard.Push(Hex(kAlt4));
  EXPECT_FALSE(rig.toolkit.PollKey(ch, scan));
  EXPECT_FALSE(rig.toolkit.PollKey(ch, scan));
  EXPECT_FALSE(rig.toolkit.PollKey(ch, scan));
  rig.keyboard.Push(Hex(kAlt1));
  ASSERT_TRUE(rig.toolkit.PollKey(ch, scan));
  EXPECT_EQ(ch, 0x41);
  EXPECT_EQ(scan, 0);
}

TEST(WaitKey, ReadsBufferedKeysWithoutSleeping) {
  ToolkitRig rig;
  rig.keyboard.Push(Hex(kAlt4));
  rig.keyboard.Push(Hex(kAltG));
  rig.keyboard.Push(Hex(kAlt1));
  uint8_t ch = 0;
  uint8_t scan = 0;
  rig.toolkit.WaitKey(ch, scan);
  EXPECT_EQ(ch, 0x41);
  EXPECT_EQ(rig.waiter.WaitCount(), 0);
}

TEST(GetKey, HasNoHexEntry) {
  ToolkitRig rig;
  uint8_t ch = 0;
  uint8_t scan = 0;
  EXPECT_FALSE(rig.toolkit.GetKey(ch, scan));
  rig.keyboard.Push(Hex(kAlt4));
  ASSERT_TRUE(rig.toolkit.GetKey(ch, scan));
  EXPECT_EQ(ch, 27);
  EXPECT_EQ(scan, kAlt4);
  rig.keyboard.Push(Char('q'));
  ASSERT_TRUE(rig.toolkit.GetKey(ch, scan));
  EXPECT_EQ(ch, 'q');
  EXPECT_EQ(scan, 0);
}

// EditLine

constexpr uint8_t kIns = platform::kScanIns;
constexpr uint8_t kDel = platform::kScanDel;

std::vector<KeyStroke> Typed(std::string_view text) {
  std::vector<KeyStroke> keys;
  for (const char c : text) keys.push_back(Char(c));
  return keys;
}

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
    std::string allowed;
    int maxLength;
    std::vector<KeyStroke> keys;
    bool result;
    std::string edited;
  };
  const Case cases[] = {
      {"appends at the end", "abc", "", 10, Typed("XY") + kEnter, true, "abcXY"},
      {"Esc ends with false and keeps the edits", "abc", "", 10, Typed("d") + kEsc, false, "abcd"},
      {"Up ends like Enter", "abc", "", 10, Typed("d") + Key(platform::kScanUp) + Typed("e"), true,
       "abcd"},
      {"Down ends like Enter", "abc", "", 10, Key(platform::kScanDown), true, "abc"},
      {"Home inserts at the start", "abc", "", 10, Key(platform::kScanHome) + Typed("X") + kEnter,
       true, "Xabc"},
      {"End goes past the last character", "abc", "", 10,
       Key(platform::kScanHome) + Key(platform::kScanEnd) + Typed("Y") + kEnter, true, "abcY"},
      {"Left twice then Del", "abc", "", 10,
       Key(platform::kScanLeft) + Key(platform::kScanLeft) + Key(kDel) + kEnter, true, "ac"},
      {"Left stops at the start", "ab", "", 10,
       Key(platform::kScanLeft) + Key(platform::kScanLeft) + Key(platform::kScanLeft) + Typed("Z") +
           kEnter,
       true, "Zab"},
      {"Right stops at the end", "ab", "", 10, Key(platform::kScanRight) + Typed("c") + kEnter,
       true, "abc"},
      {"Del at the end does nothing", "ab", "", 10, Key(kDel) + kEnter, true, "ab"},
      {"Backspace deletes before the position", "abc", "", 10,
       Key(platform::kScanLeft) + Typed("\b") + kEnter, true, "ac"},
      {"Backspace at the start does nothing", "abc", "", 10,
       Key(platform::kScanHome) + Typed("\b") + kEnter, true, "abc"},
      {"Ins overwrites", "abc", "", 10, Key(platform::kScanHome) + Key(kIns) + Typed("XY") + kEnter,
       true, "XYc"},
      {"overwrite appends past the end", "abc", "", 10, Key(kIns) + Typed("d") + kEnter, true,
       "abcd"},
      {"Ins twice inserts again", "abc", "", 10,
       Key(platform::kScanHome) + Key(kIns) + Key(kIns) + Typed("X") + kEnter, true, "Xabc"},
      {"full text takes nothing in insert mode", full30, "", 30, Typed("Z") + kEnter, true, full30},
      {"full text takes nothing in overwrite mode", full30, "", 30,
       Key(platform::kScanHome) + Key(kIns) + Typed("Z") + kEnter, true, full30},
      {"full text still edits with Backspace and Del", full30, "", 30,
       Typed("\b") + Key(platform::kScanHome) + Key(kDel) + Typed("abc") + kEnter, true,
       "ab" + std::string(28, 'w')},
      {"maximum length stops typing", "", "", 3, Typed("abcdef") + kEnter, true, "abc"},
      {"allowed set ignores others", "", "1234567890", 10, Typed("a1b2 ") + kEnter, true, "12"},
      {"empty set takes everything from 32 up", "", "", 10,
       Typed(std::string("\x01 ~\x80\xFF", 5)) + kEnter, true, " ~\x80\xFF"},
      {"other extended keys are ignored", "ab", "", 10,
       Key(0x3B) + Key(platform::kScanPgUp) + kEnter, true, "ab"},
      {"hex entry types any byte", "", "", 10, std::vector{Hex(kAlt4), Hex(kAlt1)} + kEnter, true,
       "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  rig.screen.Write(std::string(77, '.'));
  rig.keyboard.PushText("c");
  rig.keyboard.PushExtended(platform::kScanLeft);
  rig.keyboard.PushText("\r");
  std::string text = "ab";
  // The field of 5 starts at window column 5, screen column 6 of row 4.
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 5, 1, 5));
  EXPECT_EQ(rig.screen.RowText(4, 2, 12), "....abc  ..");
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
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 73, 19, 5));
  EXPECT_EQ(rig.screen.RowText(4, 2, 4), "top");
  EXPECT_EQ(rig.screen.RowText(22, 74, 78), "end  ");
}

TEST(EditLine, WaitsForKeysThatComeLater) {
  ToolkitRig rig;
  rig.keys.At(500'000'000, Char('k'));
  rig.keys.At(900'000'000, Char('\r'));
  std::string text;
  ASSERT_TRUE(rig.toolkit.EditLine(text, "", 1, 1, 5));
  EXPECT_EQ(text, "k");
  EXPECT_EQ(rig.clock.MonotonicNs(), 900'000'000);
  // The field was shown before the editor slept.
  EXPECT_GE(rig.terminal.PresentCount(), 1);
}

}  // namespace
}  // namespace veq::ui
