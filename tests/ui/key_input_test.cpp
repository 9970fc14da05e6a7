/*
 * Checks how the toolkit turns key strokes into a character and a scan code. The polling call also
 * composes bytes from two hex digits typed with hex entry on, and keeps the first digit between
 * calls. The waiting call gives the same result but goes on until a key is complete, while the
 * plain read knows no hex entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::KeyStroke;
using testing::ToolkitRig;

// BIOS scan codes.
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kAlt1 = 0x78;
constexpr uint8_t kAlt4 = 0x7B;
constexpr uint8_t kAlt9 = 0x80;
// Alt+0 follows Alt+9 in the codes, so 0 isn't the digit before Alt+1.
constexpr uint8_t kAlt0 = 0x81;
// Codes of letters follow the place of the keys and not the alphabet, so hex digits A to F can't
// be found by counting on from one code.
constexpr uint8_t kAltB = 0x30;
constexpr uint8_t kAltE = 0x12;
constexpr uint8_t kAltF = 0x21;
constexpr uint8_t kAltG = 0x22;

// The last member marks the stroke as typed with hex entry held; without it the same scan code is
// an ordinary extended key.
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
  // Polls once more than there are keys, so a key delivered twice or too late would be noticed.
  for (size_t i = 0; i <= keys.size(); ++i) {
    uint8_t ch = 0xFF;
    uint8_t scan = 0xFF;
    if (rig.toolkit.PollKey(ch, scan)) out.push_back({ch, scan});
  }
  return out;
}

// The first digit is the high half of the byte: 4 and 1 give 0x41. A key that is no hex digit is
// dropped without harm to the half byte, whereas a key typed without hex entry clears it. After 4,
// F1 and 1 only F1 is delivered, since the 1 then counts as a new first digit.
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
       {Hex(kAlt4), Extended(kF1), Hex(kAlt1)},
       {{27, kF1}}},
      {"a plain character with hex entry held is delivered",
       {Hex(kAlt4), {'$', 0, true}, Hex(kAlt1)},
       {{'$', 0}, {0x41, 0}}},
      {"F1 gives 27 with its scan code", {Extended(kF1)}, {{27, kF1}}},
      {"Esc gives 27 with scan code 0", {Char(27)}, {{27, 0}}},
      {"ordinary key", {Char('a')}, {{'a', 0}}},
      {"Alt+digit without hex entry is an extended key", {Extended(kAlt4)}, {{27, kAlt4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The half byte lives in the toolkit, so a new rig keeps one case from leaking into the next.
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

// The first digit and the dropped key deliver nothing, so WaitKey must read on to the third key.
// As all three are buffered, it never has to wait.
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

// The stroke marked for hex entry comes out at once as an extended key, 27 with its scan code, and
// not as half a byte.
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

}  // namespace
}  // namespace veq::ui
