/*
 * Runs terminal byte sequences through the key decoder, the keyboard queue and the toolkit, and
 * checks the character and scan code pair that comes out at the far end. Deliver is the shared
 * path: it decodes all the bytes first, pushes each key into the rig's keyboard, then polls the
 * toolkit until the queue is empty. The tests compare its whole result, so a missing key fails as
 * surely as a surplus one. A last test skips that path and holds the named constants directly
 * against literal codes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/linux/KeyDecoder.h"
#include "support/toolkit_rig.h"

namespace veq::platform {
namespace {

// What the key table means by each key: the BIOS (character, scan code) pair the toolkit
// delivers for the bytes an xterm sends. Every expected value is the BIOS code itself.
struct KeyCase {
  const char* key;
  // A view of a string literal, which lives for the whole program. The view's length is found by
  // looking for the terminating NUL, so a sequence holding a NUL byte would be cut short here.
  std::string_view bytes;
  // The character half has no field because every row expects the same one, 0x1B.
  uint8_t scan;
};

// Built once on first use and returned by reference. The Alt rows keep the Esc and the letter in
// separate literals because a hex escape takes in every hex digit that follows: "\x1ba" would be
// read as one oversized escape, not as Esc and then "a".
const std::vector<KeyCase>& KeyTable() {
  static const std::vector<KeyCase> table = {
      {"F1", "\x1bOP", 0x3B},
      {"F2", "\x1bOQ", 0x3C},
      {"F3", "\x1bOR", 0x3D},
      {"F4", "\x1bOS", 0x3E},
      {"F5", "\x1b[15~", 0x3F},
      {"F6", "\x1b[17~", 0x40},
      {"F7", "\x1b[18~", 0x41},
      {"F8", "\x1b[19~", 0x42},
      {"F9", "\x1b[20~", 0x43},
      {"F10", "\x1b[21~", 0x44},
      {"Shift+F1", "\x1b[1;2P", 0x54},
      {"Shift+F2", "\x1b[1;2Q", 0x55},
      {"Shift+F3", "\x1b[1;2R", 0x56},
      {"Shift+F4", "\x1b[1;2S", 0x57},
      {"Shift+F5", "\x1b[15;2~", 0x58},
      {"Shift+F6", "\x1b[17;2~", 0x59},
      {"Shift+F7", "\x1b[18;2~", 0x5A},
      {"Shift+F8", "\x1b[19;2~", 0x5B},
      {"Shift+F9", "\x1b[20;2~", 0x5C},
      {"Shift+F10", "\x1b[21;2~", 0x5D},
      {"Ctrl+F1", "\x1b[1;5P", 0x5E},
      {"Ctrl+F2", "\x1b[1;5Q", 0x5F},
      {"Ctrl+F3", "\x1b[1;5R", 0x60},
      {"Ctrl+F4", "\x1b[1;5S", 0x61},
      {"Ctrl+F5", "\x1b[15;5~", 0x62},
      {"Ctrl+F6", "\x1b[17;5~", 0x63},
      {"Ctrl+F7", "\x1b[18;5~", 0x64},
      {"Ctrl+F8", "\x1b[19;5~", 0x65},
      {"Ctrl+F9", "\x1b[20;5~", 0x66},
      {"Ctrl+F10", "\x1b[21;5~", 0x67},
      {"Alt+F1", "\x1b[1;3P", 0x68},
      {"Alt+F2", "\x1b[1;3Q", 0x69},
      {"Alt+F3", "\x1b[1;3R", 0x6A},
      {"Alt+F4", "\x1b[1;3S", 0x6B},
      {"Alt+F5", "\x1b[15;3~", 0x6C},
      {"Alt+F6", "\x1b[17;3~", 0x6D},
      {"Alt+F7", "\x1b[18;3~", 0x6E},
      {"Alt+F8", "\x1b[19;3~", 0x6F},
      {"Alt+F9", "\x1b[20;3~", 0x70},
      {"Alt+F10", "\x1b[21;3~", 0x71},
      {"F12 then F10 (Alt+F10)", "\x1b[24~\x1b[21~", 0x71},
      {"Home", "\x1b[H", 0x47},
      {"Up", "\x1b[A", 0x48},
      {"PgUp", "\x1b[5~", 0x49},
      {"Left", "\x1b[D", 0x4B},
      {"Right", "\x1b[C", 0x4D},
      {"End", "\x1b[F", 0x4F},
      {"Down", "\x1b[B", 0x50},
      {"PgDn", "\x1b[6~", 0x51},
      {"Ins", "\x1b[2~", 0x52},
      {"Del", "\x1b[3~", 0x53},
      {"Alt+A",
       "\x1b"
       "a",
       0x1E},
      {"Alt+B",
       "\x1b"
       "b",
       0x30},
      {"Alt+C",
       "\x1b"
       "c",
       0x2E},
      {"Alt+D",
       "\x1b"
       "d",
       0x20},
      {"Alt+E",
       "\x1b"
       "e",
       0x12},
      {"Alt+F",
       "\x1b"
       "f",
       0x21},
      {"Alt+G",
       "\x1b"
       "g",
       0x22},
      {"Alt+H",
       "\x1b"
       "h",
       0x23},
      {"Alt+I",
       "\x1b"
       "i",
       0x17},
      {"Alt+J",
       "\x1b"
       "j",
       0x24},
      {"Alt+K",
       "\x1b"
       "k",
       0x25},
      {"Alt+L",
       "\x1b"
       "l",
       0x26},
      {"Alt+M",
       "\x1b"
       "m",
       0x32},
      {"Alt+N",
       "\x1b"
       "n",
       0x31},
      {"Alt+O",
       "\x1b"
       "o",
       0x18},
      {"Alt+P",
       "\x1b"
       "p",
       0x19},
      {"Alt+Q",
       "\x1b"
       "q",
       0x10},
      {"Alt+R",
       "\x1b"
       "r",
       0x13},
      {"Alt+S",
       "\x1b"
       "s",
       0x1F},
      {"Alt+T",
       "\x1b"
       "t",
       0x14},
      {"Alt+U",
       "\x1b"
       "u",
       0x16},
      {"Alt+V",
       "\x1b"
       "v",
       0x2F},
      {"Alt+W",
       "\x1b"
       "w",
       0x11},
      {"Alt+X",
       "\x1b"
       "x",
       0x2D},
      {"Alt+Y",
       "\x1b"
       "y",
       0x15},
      {"Alt+Z",
       "\x1b"
       "z",
       0x2C},
      {"F12 then K (Alt+K)", "\x1b[24~k", 0x25},
      {"Alt+1",
       "\x1b"
       "1",
       0x78},
      {"Alt+2",
       "\x1b"
       "2",
       0x79},
      {"Alt+5",
       "\x1b"
       "5",
       0x7C},
      {"Alt+9",
       "\x1b"
       "9",
       0x80},
      {"Alt+0",
       "\x1b"
       "0",
       0x81},
  };
  return table;
}

// The keys through the decoder and the toolkit: terminal bytes in, the BIOS pair out.
std::vector<std::pair<uint8_t, uint8_t>> Deliver(std::string_view bytes) {
  // A fresh rig and decoder for each call, so an F12 prefix or a half-typed hex byte cannot carry
  // over into the next case.
  ui::testing::ToolkitRig rig;
  KeyDecoder decoder;
  // No real time passes: the bytes are stamped 0, the first drain takes the keys already complete
  // at 0, and the second asks again at kEscWaitNs for whatever was still waiting to be resolved.
  decoder.Feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  while (auto key = decoder.Next(0)) rig.keyboard.Push(*key);
  while (auto key = decoder.Next(kEscWaitNs)) rig.keyboard.Push(*key);
  std::vector<std::pair<uint8_t, uint8_t>> delivered;
  // The loop goes by the queue and not by PollKey's answer, because a key may yield nothing by
  // itself: the first digit of a hex entry must not end the collection before the second is
  // polled.
  while (rig.keyboard.Pending() > 0) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (rig.toolkit.PollKey(ch, scan)) delivered.emplace_back(ch, scan);
  }
  return delivered;
}

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>;

TEST(KeyScanCodes, EveryKeyOfTheTableArrivesWithItsBiosScanCode) {
  for (const KeyCase& c : KeyTable()) {
    SCOPED_TRACE(c.key);
    // A prefix such as F12 must leave no pair of its own, so "F12 then K" has to give exactly one
    // pair, 0x1B with 0x25.
    EXPECT_EQ(Deliver(c.bytes), (Pairs{{0x1B, c.scan}}));
  }
}

TEST(KeyScanCodes, ShiftF1ToF10ChooseStringsOneToTenByScanCodeMinus53h) {
  const char* const shifted[10] = {"\x1b[1;2P",  "\x1b[1;2Q",  "\x1b[1;2R",  "\x1b[1;2S",
                                   "\x1b[15;2~", "\x1b[17;2~", "\x1b[18;2~", "\x1b[19;2~",
                                   "\x1b[20;2~", "\x1b[21;2~"};
  for (int string = 1; string <= 10; ++string) {
    SCOPED_TRACE(string);
    const Pairs got = Deliver(shifted[string - 1]);
    // Ends the test here if nothing or too much arrived, since the next line reads the first
    // element.
    ASSERT_EQ(got.size(), 1u);
    // Shift+F1 gives 0x54 - 0x53 = 1 and Shift+F10 gives 0x5D - 0x53 = 10. The uint8_t is widened
    // to int before the subtraction.
    EXPECT_EQ(got[0].second - 0x53, string);
  }
}

TEST(KeyScanCodes, HexEntryComposesBytesFromAltShiftDigits) {
  // Alt and Left Shift held: a terminal sends Esc and the shifted key ("$" on the 4 key).
  struct Case {
    std::string_view bytes;
    uint8_t ch;
  };
  // The first key is the high digit: 4 then 1 is 4 * 16 + 1 = 0x41.
  const Case cases[] = {
      {"\x1b$\x1b!", 0x41},  // 4, 1
      {"\x1b!\x1b"
       "B",
       0x1B},  // 1, B: the Esc key
      {"\x1b)\x1b"
       "F",
       0x0F},  // 0, F
      {"\x1b(\x1b"
       "E",
       0x9E},  // 9, E
      {"\x1b"
       "C\x1b"
       "D",
       0xCD},
      {"\x1b"
       "A\x1b"
       "A",
       0xAA},
  };
  for (const Case& c : cases) {
    // Printed in escaped form, so a failure shows the Esc bytes as text.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    // Two keys go in and one pair comes out. Scan code 0 marks a composed character: 1 then B
    // gives 0x1B with 0x00, while an extended key has 0x1B with a nonzero scan code.
    EXPECT_EQ(Deliver(c.bytes), (Pairs{{c.ch, 0x00}}));
  }
}

// Both ends of each function key run are checked because key codes are also formed by adding to
// the first one, as in kScanF1 + 9 = 0x44 for F10. LetterScan is tried with a capital and a small
// letter.
TEST(KeyScanCodes, TheNamedConstantsAreTheBiosCodes) {
  struct Named {
    const char* name;
    uint8_t constant;
    uint8_t bios;
  };
  const Named named[] = {
      {"F1", kScanF1, 0x3B},
      {"F10", kScanF10, 0x44},
      {"Shift+F1", kScanShiftF1, 0x54},
      {"Shift+F10", kScanShiftF10, 0x5D},
      {"Ctrl+F1", kScanCtrlF1, 0x5E},
      {"Ctrl+F10", kScanCtrlF10, 0x67},
      {"Alt+F1", kScanAltF1, 0x68},
      {"Alt+F10", kScanAltF10, 0x71},
      {"Alt+1", kScanAlt1, 0x78},
      {"Alt+9", kScanAlt9, 0x80},
      {"Alt+0", kScanAlt0, 0x81},
      {"Home", kScanHome, 0x47},
      {"Up", kScanUp, 0x48},
      {"PgUp", kScanPgUp, 0x49},
      {"Left", kScanLeft, 0x4B},
      {"Right", kScanRight, 0x4D},
      {"End", kScanEnd, 0x4F},
      {"Down", kScanDown, 0x50},
      {"PgDn", kScanPgDn, 0x51},
      {"Ins", kScanIns, 0x52},
      {"Del", kScanDel, 0x53},
      {"Alt+E", LetterScan('E'), 0x12},
      {"Alt+K", LetterScan('k'), 0x25},
      {"Esc", kKeyEsc, 0x1B},
      {"Enter", kKeyEnter, 0x0D},
      {"Backspace", kKeyBackspace, 0x08},
  };
  for (const Named& n : named) EXPECT_EQ(n.constant, n.bios) << n.name;
}

}  // namespace
}  // namespace veq::platform
