/*
 * Checks the conversion between code page 437 and Unicode, for single characters and for UTF-8
 * text. The tests go from the glyph table to the reverse lookup and then to whole strings. The two
 * directions are not exact mirrors: codes below 20h have glyphs to show, but those glyphs do not
 * map back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Cp437.h"

namespace veq::platform {
namespace {

TEST(Cp437, EveryCodeIsAPrintableGlyph) {
  for (int code = 0; code < 256; ++code) {
    const char32_t g = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_GE(g, U' ') << "code " << code;
    // DEL and the C1 controls could upset a terminal if they were sent as glyphs; the next check
    // keeps out surrogates, which UTF-8 cannot encode.
    EXPECT_FALSE(g >= 0x7F && g <= 0x9F) << "code " << code << " is a control character";
    EXPECT_FALSE(g >= 0xD800 && g <= 0xDFFF) << "code " << code;
  }
}

TEST(Cp437, GlyphsAreDistinctButForTheBlanks) {
  std::set<char32_t> seen;
  // Codes 00h and FFh are left out because both show as a space, which 20h already puts in the
  // set.
  for (int code = 1; code < 0xFF; ++code) {
    EXPECT_TRUE(seen.insert(Cp437ToUnicode(static_cast<uint8_t>(code))).second) << "code " << code;
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(Cp437ToUnicode(0xFF), U' ');
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t code;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x8E, U'\u00C4'}, {0x94, U'\u00F6'},
      {0x9C, U'\u00A3'}, {0xB0, U'\u2591'}, {0xB5, U'\u2561'}, {0xC6, U'\u255E'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.code), c.glyph) << int{c.code};
}

TEST(Cp437, TypedCharactersMapBack) {
  for (int code = 0x20; code < 0x7F; ++code) {
    EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(code)), code);
  }
  // Stops at FEh: FFh shows as a plain space, and a space maps back to 20h. The no-break space
  // below is what gives FFh.
  for (int code = 0x80; code < 0xFF; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), 0xFF);
  // Greek beta shares E1h with the German sharp s, so two characters lead to one code.
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // euro sign
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), std::nullopt);  // a picture of a control code
  EXPECT_EQ(UnicodeToCp437(U'\u2302'), std::nullopt);
  // A lone control character is refused here, while Utf8ToCp437 below lets control codes through.
  EXPECT_EQ(UnicodeToCp437(U'\n'), std::nullopt);
}

TEST(Cp437, TextFromOutsideBecomesCp437) {
  struct Case {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"CONFIG.VEQ", "CONFIG.VEQ"},
      {"Caf\xC3\xA9.VEQ", "Caf\x82.VEQ"},            // e-acute
      {"\xC3\x85ngstr\xC3\xB6m", "\x8Fngstr\x94m"},  // A-ring, o-umlaut
      {"\xE2\x82\xAC", "?"},                         // the euro sign is not in the code page
      {"\xF0\x9F\x98\x80", "?"},                     // nor is an emoji
      {"a\r\nb\x1B", "a\r\nb\x1B"},                  // control codes keep their codes
      {"\xE9t\xE9", "?t?"},                          // Latin-1 bytes are not UTF-8
      {"\xC3", "?"},                                 // a sequence cut short
      {"\xC0\xAF", "??"},                            // an overlong slash
      {"\xED\xA0\x80", "???"},                       // a surrogate
  };
  // A valid character outside the code page becomes one question mark, but malformed input gives
  // one for each bad byte: the three bytes of a surrogate give three. The t after a stray E9
  // survives, as it is no continuation byte.
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437, TypedTextNamesTheFileItShowsAsListed) {
  EXPECT_EQ(Cp437ToUtf8("DATA.BIN"), "DATA.BIN");
  EXPECT_EQ(Cp437ToUtf8("Caf\x82.VEQ"), "Caf\xC3\xA9.VEQ");
  EXPECT_EQ(Cp437ToUtf8("\xC4"), "\xE2\x94\x80");  // a box-drawing line
  // Every code from 80h comes back as itself.
  for (int code = 0x80; code <= 0xFF; ++code) {
    // FFh is included, so Cp437ToUtf8 cannot write it as a plain space, which would come back as
    // 20h.
    const std::string one(1, static_cast<char>(code));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << code;
  }
}

}  // namespace
}  // namespace veq::platform
