/*
 * Checks that language 1 swaps eight line codes with their code page 437 letters, the flag
 * choosing the direction, and that language 0 changes no byte.
 */
#include <gtest/gtest.h>

#include "display/NationalFilter.h"

namespace veq::display {
namespace {

TEST(NationalFilter, SwedishLettersBothWays) {
  struct Case {
    uint8_t line;
    uint8_t letter;
  };
  const Case cases[] = {{0x5B, 0x8E}, {0x5C, 0x99}, {0x5D, 0x8F}, {0x5E, 0x9A},
                        {0x7B, 0x84}, {0x7C, 0x94}, {0x7D, 0x86}, {0x7E, 0x81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NationalFilter(c.line, false, 1), c.letter);
    // With true the mapping runs back, 8E to 5B, which needs a different letter for each code.
    EXPECT_EQ(NationalFilter(c.letter, true, 1), c.line);
    // Never applied twice: each direction leaves the other side's codes alone.
    EXPECT_EQ(NationalFilter(c.letter, false, 1), c.letter);
    EXPECT_EQ(NationalFilter(c.line, true, 1), c.line);
  }
}

TEST(NationalFilter, EveryOtherByteAndNoLanguagePassUnchanged) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    EXPECT_EQ(NationalFilter(b, false, 0), b);
    EXPECT_EQ(NationalFilter(b, true, 0), b);
  }
  // None of these is in the eight pairs, though 8D lies right beside the mapped 8E.
  for (uint8_t b : {0x40, 0x60, 0x41, 0x00, 0xFF, 0x8D}) {
    EXPECT_EQ(NationalFilter(b, false, 1), b);
    EXPECT_EQ(NationalFilter(b, true, 1), b);
  }
}

}  // namespace
}  // namespace veq::display
