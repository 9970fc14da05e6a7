#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/KeyDecoder.h"

namespace veq::platform {
namespace {

constexpr int64_t kMs = 1'000'000;

KeyStroke Ext(uint8_t scan, bool hex = false) {
  return KeyStroke{0, scan, hex};
}
KeyStroke Chr(uint8_t ch) {
  return KeyStroke{ch, 0, false};
}

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Feeds the input at time 0 and collects every key, including what resolves after the Esc wait.
std::vector<KeyStroke> DecodeAll(std::string_view input) {
  KeyDecoder d;
  d.Feed(Bytes(input), 0);
  std::vector<KeyStroke> keys;
  while (auto k = d.Next(0)) keys.push_back(*k);
  while (auto k = d.Next(kEscWaitNs)) keys.push_back(*k);
  return keys;
}

std::string Describe(const std::vector<KeyStroke>& keys) {
  std::string s;
  char buf[32];
  for (const auto& k : keys) {
    std::snprintf(buf, sizeof buf, "{%02X,%02X%s} ", k.ch, k.scan, k.hexEntryHeld ? ",hex" : "");
    s += buf;
  }
  return s;
}

struct Case {
  std::string input;
  std::vector<KeyStroke> keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto got = DecodeAll(c.input);
    EXPECT_EQ(got, c.keys) << "input \"" << testing::PrintToString(std::string(c.input))
                           << "\" gave " << Describe(got);
  }
}

TEST(KeyDecoder, OrdinaryKeysAreTheirCharacters) {
  ExpectCases({
      {"a", {Chr('a')}},
      {"Z~ ", {Chr('Z'), Chr('~'), Chr(' ')}},
      {"\r", {Chr(kKeyEnter)}},
      {"\t", {Chr(0x09)}},
      {"\x7f", {Chr(kKeyBackspace)}},  // the terminal's DEL is Backspace
      {"\x08", {Chr(kKeyBackspace)}},
      {"\x01\x1a\x03", {Chr(0x01), Chr(0x1A), Chr(0x03)}},  // Ctrl+A, Ctrl+Z, Ctrl+C
      {std::string("\0x", 2), {Chr('x')}},                  // NUL is dropped
  });
}

TEST(KeyDecoder, CursorAndEditingKeysInEveryTerminalsForm) {
  ExpectCases({
      {"\x1b[A", {Ext(kScanUp)}},
      {"\x1bOA", {Ext(kScanUp)}},
      {"\x1b[B", {Ext(kScanDown)}},
      {"\x1bOB", {Ext(kScanDown)}},
      {"\x1b[C", {Ext(kScanRight)}},
      {"\x1bOC", {Ext(kScanRight)}},
      {"\x1b[D", {Ext(kScanLeft)}},
      {"\x1bOD", {Ext(kScanLeft)}},
      {"\x1b[H", {Ext(kScanHome)}},
      {"\x1bOH", {Ext(kScanHome)}},
      {"\x1b[F", {Ext(kScanEnd)}},
      {"\x1bOF", {Ext(kScanEnd)}},
      {"\x1b[1~", {Ext(kScanHome)}},
      {"\x1b[4~", {Ext(kScanEnd)}},
      {"\x1b[7~", {Ext(kScanHome)}},
      {"\x1b[8~", {Ext(kScanEnd)}},
      {"\x1b[2~", {Ext(kScanIns)}},
      {"\x1b[3~", {Ext(kScanDel)}},
      {"\x1b[5~", {Ext(kScanPgUp)}},
      {"\x1b[6~", {Ext(kScanPgDn)}},
      {"\x1b[1;5A", {Ext(kScanUp)}},  // Ctrl+Up has no code of its own here
      {"\x1b[a", {Ext(kScanUp)}},     // rxvt Shift+Up
      {"\x1b[2$", {Ext(kScanIns)}},   // rxvt Shift+Ins
      {"\x1b[Z", {Ext(kScanShiftTab)}},
      {"\x1bOM", {Chr(kKeyEnter)}},  // keypad Enter in application mode
      {"\x1bOq", {Chr('1')}},
  });
}

TEST(KeyDecoder, FunctionKeysWithModifiers) {
  std::vector<Case> cases;
  const char* const ss3[4] = {"P", "Q", "R", "S"};
  const char* const tilde[10] = {"11", "12", "13", "14", "15", "17", "18", "19", "20", "21"};
  for (int i = 0; i < 10; ++i) {
    const auto f = static_cast<uint8_t>(i);
    auto add = [&](std::string input, KeyStroke key) {
      cases.push_back({std::move(input), {key}});
    };
    add(std::string("\x1b[") + tilde[i] + "~", Ext(kScanF1 + f));
    add(std::string("\x1b[") + tilde[i] + ";2~", Ext(kScanShiftF1 + f));
    add(std::string("\x1b[") + tilde[i] + ";5~", Ext(kScanCtrlF1 + f));
    add(std::string("\x1b[") + tilde[i] + ";3~", Ext(kScanAltF1 + f));
    add(std::string("\x1b[") + tilde[i] + "^", Ext(kScanCtrlF1 + f));  // rxvt
    if (i < 4) {
      add(std::string("\x1bO") + ss3[i], Ext(kScanF1 + f));
      add(std::string("\x1b[1;2") + ss3[i], Ext(kScanShiftF1 + f));
      add(std::string("\x1b[1;5") + ss3[i], Ext(kScanCtrlF1 + f));
      add(std::string("\x1b[1;3") + ss3[i], Ext(kScanAltF1 + f));
      add(std::string("\x1bO2") + ss3[i], Ext(kScanShiftF1 + f));  // older xterm
    }
    if (i < 5) add(std::string("\x1b[[") + static_cast<char>('A' + i), Ext(kScanF1 + f));
  }
  // The linux console and rxvt send Shift+F1-F10 as F11, F13-F20 (Shift+F2 is F12 there).
  const char* const shifted[10] = {"23", nullptr, "25", "26", "28", "29", "31", "32", "33", "34"};
  for (int i = 0; i < 10; ++i) {
    if (shifted[i] == nullptr) continue;
    cases.push_back(
        {std::string("\x1b[") + shifted[i] + "~", {Ext(static_cast<uint8_t>(kScanShiftF1 + i))}});
  }
  ExpectCases(cases);
}

TEST(KeyDecoder, EscPrefixIsAltWithTheKey) {
  ExpectCases({
      {"\x1bq", {Ext(0x10)}},
      {"\x1bx", {Ext(0x2D)}},
      {"\x1bm", {Ext(0x32)}},
      {"\x1b"
       "1",
       {Ext(kScanAlt1)}},
      {"\x1b"
       "9",
       {Ext(0x80)}},
      {"\x1b"
       "0",
       {Ext(kScanAlt0)}},
      {"\x1b\x1b[11~", {Ext(kScanAltF1)}},  // Alt as an Esc prefix on a sequence
      {"\x1b\x1bOP", {Ext(kScanAltF1)}},
      {"\x1b\r", {Chr(kKeyEsc), Chr(kKeyEnter)}},  // no Alt form: Esc, then the key
      {"\x1b\x7f", {Chr(kKeyEsc), Chr(kKeyBackspace)}},
      {"\x1b-", {Chr('-')}},
  });
}

TEST(KeyDecoder, EscWithShiftedKeysIsHexEntry) {
  std::vector<Case> cases;
  const std::string_view hex = "ABCDEF";
  const uint8_t hexScan[6] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21};
  for (size_t i = 0; i < hex.size(); ++i) {
    cases.push_back({std::string({'\x1b', hex[i]}), {Ext(hexScan[i], true)}});
  }
  const std::string_view shiftedDigits = "!@#$%^&*()";
  for (size_t i = 0; i < shiftedDigits.size(); ++i) {
    const uint8_t scan = i == 9 ? kScanAlt0 : static_cast<uint8_t>(kScanAlt1 + i);
    cases.push_back({std::string({'\x1b', shiftedDigits[i]}), {Ext(scan, true)}});
  }
  cases.push_back({"\x1bG", {Ext(0x22, true)}});  // not a hex digit: the toolkit drops it
  ExpectCases(cases);
}

TEST(KeyDecoder, F12ActsAsAltForTheNextKey) {
  ExpectCases({
      {"\x1b[24~\x1bOP", {Ext(kScanAltF1)}},
      {"\x1b[24~\x1b[21~", {Ext(kScanAltF1 + 9)}},
      {"\x1b[24~x", {Ext(0x2D)}},
      {"\x1b[24~5", {Ext(kScanAlt1 + 4)}},
      {"\x1b[24~$", {Ext(kScanAlt1 + 3, true)}},
      {"\x1b[24~\x1b[A", {Ext(kScanUp)}},  // no Alt form: the key itself
      {"\x1b[24~\x1b[24~a", {Chr('a')}},   // F12 twice cancels
      {"\x1b[24~", {}},                    // F12 alone is never delivered
      {"\x1b[24;2~z", {Ext(0x2C)}},
  });
}

TEST(KeyDecoder, Utf8BecomesCp437) {
  ExpectCases({
      {"\xc3\x84", {Chr(0x8E)}},      // Ä
      {"\xc3\xb6", {Chr(0x94)}},      // ö
      {"\xc3\xa9", {Chr(0x82)}},      // é
      {"\xc2\xa3", {Chr(0x9C)}},      // £
      {"\xe2\x94\x80", {Chr(0xC4)}},  // ─
      {"\xc2\xa0", {Chr(0xFF)}},      // no-break space
      {"\xe2\x82\xac"
       "a",
       {Chr('a')}},  // € has no CP437 code: dropped
      {"\xf0\x9f\x98\x80"
       "b",
       {Chr('b')}},
      {"\xe2\x98\xba", {}},  // ☺ is not typed as Ctrl+A
      {"\xc3"
       "a",
       {Chr('a')}},  // broken sequence: the stray lead byte goes
      {"\x80\xbf"
       "c",
       {Chr('c')}},
  });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWhole) {
  ExpectCases({
      {"\x1b[?1;2cx", {Chr('x')}},  // a device attribute report
      {"\x1b[200~y", {Chr('y')}},   // bracketed paste marker
      {"\x1b[Ix", {Chr('x')}},      // focus in
      {"\x1b[1;5", {}},             // cut off, then time passes
      {"\x1b[1\ry", {Chr(kKeyEnter), Chr('y')}},
  });
}

TEST(KeyDecoder, SplitReadsJoinUp) {
  struct Split {
    std::vector<std::string_view> parts;
    std::vector<KeyStroke> keys;
  };
  const std::vector<Split> splits = {
      {{"\x1b", "[", "1", "5", ";", "5", "~"}, {Ext(kScanCtrlF1 + 4)}},
      {{"\x1b", "OP"}, {Ext(kScanF1)}},
      {{"\xc3", "\x84"}, {Chr(0x8E)}},
      {{"\xe2", "\x94", "\x80"}, {Chr(0xC4)}},
      {{"\x1b", "a"}, {Ext(0x1E)}},
      {{"\x1b[24", "~", "q"}, {Ext(0x10)}},
  };
  for (const auto& s : splits) {
    KeyDecoder d;
    std::vector<KeyStroke> keys;
    int64_t t = 0;
    for (const auto part : s.parts) {
      d.Feed(Bytes(part), t);
      while (auto k = d.Next(t)) keys.push_back(*k);
      t += 10 * kMs;  // well inside the Esc wait
    }
    EXPECT_EQ(keys, s.keys) << Describe(keys);
  }
}

TEST(KeyDecoder, EscAloneWaitsFiftyMilliseconds) {
  KeyDecoder d;
  d.Feed(Bytes("\x1b"), 1000 * kMs);
  EXPECT_EQ(d.Next(1000 * kMs), std::nullopt);
  ASSERT_EQ(d.DueNs(), 1000 * kMs + kEscWaitNs);
  EXPECT_EQ(d.Next(1049 * kMs), std::nullopt);
  EXPECT_EQ(d.Next(1050 * kMs), Chr(kKeyEsc));
  EXPECT_EQ(d.DueNs(), std::nullopt);
  EXPECT_EQ(d.Next(2000 * kMs), std::nullopt);
}

TEST(KeyDecoder, KeyWithinTheWaitIsAltLaterIsEscThenKey) {
  KeyDecoder alt;
  alt.Feed(Bytes("\x1b"), 0);
  alt.Feed(Bytes("x"), 49 * kMs);
  EXPECT_EQ(alt.Next(49 * kMs), Ext(0x2D));

  // The main loop did not look in time: the Esc was already due when the letter came.
  KeyDecoder late;
  late.Feed(Bytes("\x1b"), 0);
  late.Feed(Bytes("x"), 60 * kMs);
  EXPECT_EQ(late.Next(60 * kMs), Chr(kKeyEsc));
  EXPECT_EQ(late.Next(60 * kMs), Chr('x'));

  KeyDecoder twice;
  twice.Feed(Bytes("\x1b\x1b"), 0);
  EXPECT_EQ(twice.Next(10 * kMs), std::nullopt);
  EXPECT_EQ(twice.Next(50 * kMs), Chr(kKeyEsc));
  EXPECT_EQ(twice.Next(50 * kMs), Chr(kKeyEsc));
}

TEST(KeyDecoder, HasKeyAndDueTellTheWaiterWhenToWake) {
  KeyDecoder d;
  EXPECT_FALSE(d.HasKey());
  EXPECT_EQ(d.DueNs(), std::nullopt);
  d.Feed(Bytes("ab"), 0);
  EXPECT_TRUE(d.HasKey());
  EXPECT_EQ(d.DueNs(), std::nullopt);
  d.Next(0);
  d.Next(0);
  EXPECT_FALSE(d.HasKey());
  d.Feed(Bytes("\xc3"), 5 * kMs);
  EXPECT_EQ(d.DueNs(), 55 * kMs);
  EXPECT_EQ(d.Next(55 * kMs), std::nullopt);  // a cut-off character is dropped, not delivered
  EXPECT_EQ(d.DueNs(), std::nullopt);
}

}  // namespace
}  // namespace veq::platform
