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
  // Without the terminal's description, xterm's meaning: F11, and F13-F20 are keys the PC lacks.
  cases.push_back({"\x1b[23~", {Ext(kScanF11)}});
  cases.push_back({"\x1b[25~x", {Chr('x')}});
  cases.push_back({"\x1b[34~", {}});
  ExpectCases(cases);
}

// kf1 to kf63 of a terminal description, from (number, sequence) pairs.
std::vector<std::string> Description(std::initializer_list<std::pair<int, std::string>> listed) {
  std::vector<std::string> kf(63);
  for (const auto& [n, sequence] : listed) kf[static_cast<size_t>(n - 1)] = sequence;
  return kf;
}

TEST(KeyDecoder, FunctionKeysMeanWhatTheTerminalsDescriptionSays) {
  // As the terminfo database describes them (infocmp xterm, linux, rxvt).
  const std::vector<std::string> xterm = Description({
      {1, "\x1bOP"},
      {2, "\x1bOQ"},
      {5, "\x1b[15~"},
      {10, "\x1b[21~"},
      {11, "\x1b[23~"},
      {12, "\x1b[24~"},
      {13, "\x1b[1;2P"},
      {22, "\x1b[21;2~"},
      {23, "\x1b[23;2~"},
      {25, "\x1b[1;5P"},
      {37, "\x1b[1;6P"},
      {49, "\x1b[1;3P"},
      {58, "\x1b[21;3~"},
      {61, "\x1b[1;4P"},
  });
  const std::vector<std::string> linuxConsole = Description({
      {1, "\x1b[[A"},
      {5, "\x1b[[E"},
      {6, "\x1b[17~"},
      {10, "\x1b[21~"},
      {11, "\x1b[23~"},
      {12, "\x1b[24~"},
      {13, "\x1b[25~"},
      {14, "\x1b[26~"},
      {20, "\x1b[34~"},
  });
  const std::vector<std::string> rxvt = Description({
      {1, "\x1b[11~"},
      {10, "\x1b[21~"},
      {11, "\x1b[23~"},
      {12, "\x1b[24~"},
      {13, "\x1b[25~"},
      {20, "\x1b[34~"},
      {21, "\x1b[23$"},
      {23, "\x1b[11^"},
  });
  struct Case {
    const char* terminal;
    const std::vector<std::string>* kf;
    std::string input;
    std::vector<KeyStroke> keys;
  } cases[] = {
      {"xterm", &xterm, "\x1b[23~", {Ext(kScanF11)}},  // F11 does not send string 1
      {"xterm", &xterm, "\x1b[1;2P", {Ext(kScanShiftF1)}},
      {"xterm", &xterm, "\x1b[21;2~", {Ext(kScanShiftF10)}},
      {"xterm", &xterm, "\x1b[1;5P", {Ext(kScanCtrlF1)}},
      {"xterm", &xterm, "\x1b[1;3P", {Ext(kScanAltF1)}},
      {"xterm", &xterm, "\x1b[21;3~", {Ext(kScanAltF10)}},
      {"xterm", &xterm, "\x1b[23;2~", {Ext(kScanF11)}},   // Shift+F11: no key of its own
      {"xterm", &xterm, "\x1b[1;4P", {Ext(kScanAltF1)}},  // Alt+Shift+F1 as the form says
      {"xterm", &xterm, "\x1b[24~x", {Ext(LetterScan('x'))}},
      {"xterm", &xterm, "\x1b[25~", {}},  // unlisted
      {"linux", &linuxConsole, "\x1b[[A", {Ext(kScanF1)}},
      {"linux", &linuxConsole, "\x1b[17~", {Ext(kScanF1 + 5)}},
      {"linux", &linuxConsole, "\x1b[23~", {Ext(kScanShiftF1)}},
      {"linux", &linuxConsole, "\x1b[25~", {Ext(kScanShiftF1 + 2)}},
      {"linux", &linuxConsole, "\x1b[26~", {Ext(kScanShiftF1 + 3)}},
      {"linux", &linuxConsole, "\x1b[34~", {Ext(kScanShiftF10)}},
      {"linux", &linuxConsole, "\x1b[24~x", {Ext(LetterScan('x'))}},  // F12 stays the prefix
      {"rxvt", &rxvt, "\x1b[11~", {Ext(kScanF1)}},
      {"rxvt", &rxvt, "\x1b[23~", {Ext(kScanShiftF1)}},
      {"rxvt", &rxvt, "\x1b[34~", {Ext(kScanShiftF10)}},
      {"rxvt", &rxvt, "\x1b[23$", {Ext(kScanF11)}},  // Shift+F11 by the sequence's own form
      {"rxvt", &rxvt, "\x1b[11^", {Ext(kScanCtrlF1)}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.SetFunctionKeys(*c.kf);
    d.Feed(Bytes(c.input), 0);
    std::vector<KeyStroke> keys;
    while (auto k = d.Next(kEscWaitNs)) keys.push_back(*k);
    EXPECT_EQ(keys, c.keys) << c.terminal << " \"" << testing::PrintToString(c.input) << "\" gave "
                            << Describe(keys);
  }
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
      // Alt with punctuation, a cursor key or a national letter is an extended key that
      // nothing answers, not the plain character.
      {"\x1b-", {}},
      {"\x1b[", {}},
      {"\x1b]", {}},
      {"\x1b,", {}},
      {"\x1b.", {}},
      {"\x1b/", {}},
      {"\x1b=", {}},
      {"\x1b;", {}},
      {"\x1b ", {}},
      {"\x1b[1;3A", {}},
      {"\x1b\xc3\xa4", {}},
      {"\x1b.a", {Chr('a')}},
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
      {"\x1b[24~\x1b[A", {}},  // Alt+Up: no key
      {"\x1b[24~-", {}},
      {"\x1b[24~\x1bx", {Ext(0x2D)}},     // Alt+X already
      {"\x1b[24~\x1b[24~a", {Chr('a')}},  // F12 twice cancels
      {"\x1b[24~", {}},                   // F12 alone is never delivered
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
      // Overlong forms of "A" and a surrogate are not characters.
      {"\xe0\x81\x81"
       "d",
       {Chr('d')}},
      {"\xf0\x80\x81\x81", {}},
      {"\xed\xa0\x80", {}},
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
