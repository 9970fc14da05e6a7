#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/HexDisplay.h"
#include "display/HexText.h"
#include "platform/SerialPort.h"
#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;
using testing::Padded;

constexpr uint8_t kBreak = platform::kLsrBreak;
constexpr uint8_t kParity = platform::kLsrParity;
constexpr uint8_t kOverrun = platform::kLsrOverrun;
constexpr uint8_t kFraming = platform::kLsrFraming;

// A HEX row: the entries from window column 2, the text from column 61.
std::string HexRow(const std::string& entries, const std::string& text) {
  std::string row = " " + entries;
  row.resize(60, ' ');
  return Padded(row + text);
}

TEST(HexDisplay, SixteenCharactersFillALineAndTheWindowScrollsAtTheBottom) {
  DisplayRig rig;
  rig.Primary("0123456789:;<=>?");
  EXPECT_EQ(rig.Row(1),
            HexRow("30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F ", "0123456789:;<=>?"));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{61, 2}));
  EXPECT_EQ(rig.data.DisplayCursor(), (WindowPosition{61, 2}));

  // Rows 2 to 19 with a letter each: the end of the last row scrolls the window by one row.
  for (char letter = 'A'; letter < 'A' + 18; ++letter) rig.Primary(std::string(16, letter));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{61, 19}));
  EXPECT_EQ(rig.Row(1),
            HexRow("41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 ", "AAAAAAAAAAAAAAAA"));
  EXPECT_EQ(rig.Row(18),
            HexRow("52 52 52 52 52 52 52 52 52 52 52 52 52 52 52 52 ", "RRRRRRRRRRRRRRRR"));
  EXPECT_EQ(rig.Row(19), Padded(""));
  rig.Primary('Z');
  EXPECT_EQ(rig.Row(19), HexRow("5A ", "Z"));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{62, 19}));
}

TEST(HexDisplay, TheNewlineCharacterEndsTheLineBeforeOrAfterIt) {
  struct Case {
    bool before;
    std::string row1, row2;
  } cases[] = {
      {true, HexRow("41 42 ", "AB"), HexRow("0D 43 ", ".C")},
      {false, HexRow("41 42 0D ", "AB."), HexRow("43 ", "C")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    DisplayRig rig;
    rig.comm.NewlineChar = 0x0D;
    rig.comm.NewlineBefore = c.before;
    rig.Primary("AB\rC");
    EXPECT_EQ(rig.Row(1), c.row1);
    EXPECT_EQ(rig.Row(2), c.row2);
    EXPECT_EQ(rig.Row(3), Padded(""));
  }
}

TEST(HexDisplay, SecondaryCharactersAreHighlightedAndTheirSpaceInverse) {
  DisplayRig rig;
  rig.Secondary('A');
  rig.Secondary(' ');
  rig.Primary('B');
  EXPECT_EQ(rig.Row(1), HexRow("41 20 42 ", "A B"));
  const uint8_t expected[][2] = {
      // text column 61, 62, 63
      {61, rig.Highlight()},
      {62, rig.Inverse()},
      {63, rig.Normal()},
      // hex entries: digits in the channel's colour, the separating space normal
      {2, rig.Highlight()},
      {3, rig.Highlight()},
      {4, rig.Normal()},
      {5, rig.Highlight()},
      {6, rig.Highlight()},
      {8, rig.Normal()},
      {9, rig.Normal()},
  };
  for (const auto& [column, attr] : expected) EXPECT_EQ(rig.Attr(column, 1), attr) << int(column);
}

TEST(HexDisplay, LineErrorsReplaceTheHexEntryWithTheFirstMarkThatApplies) {
  struct Case {
    uint8_t lsr;
    bool secondary;
    std::string entry;
  } cases[] = {
      {kBreak | kFraming, false, "BK "},
      {kBreak | kParity | kOverrun, false, "BK "},
      {kParity | kOverrun | kFraming, false, "PE "},
      {kOverrun | kFraming, false, "OE "},
      {kFraming, false, "FE "},
      {kFraming, true, "FE "},
      {kBreak, true, "BK "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lsr * 2 + c.secondary);
    DisplayRig rig;
    c.secondary ? rig.Secondary('A', c.lsr) : rig.Primary('A', c.lsr);
    // The character still shows in the text column.
    EXPECT_EQ(rig.Row(1), HexRow(c.entry, "A"));
    const uint8_t blink = c.secondary ? rig.HighlightBlink() : rig.NormalBlink();
    for (int column = 2; column <= 4; ++column) EXPECT_EQ(rig.Attr(column, 1), blink);
    EXPECT_EQ(rig.Attr(61, 1), c.secondary ? rig.Highlight() : rig.Normal());
  }
}

TEST(HexDisplay, NineBitMarksShowInverseInsteadOfAParityError) {
  struct Case {
    bool secondary;
    uint8_t lsr;
    uint8_t textAttr;  // 0: normal, 1: inverse, 2: highlight
  } cases[] = {
      {false, kParity, 1},
      {false, kParity | kFraming, 1},
      {true, kParity, 2},
  };
  for (const Case& c : cases) {
    DisplayRig rig;
    rig.comm.codes.ParityCode = capture::kParityNineBit;
    c.secondary ? rig.Secondary('A', c.lsr) : rig.Primary('A', c.lsr);
    rig.Primary('B');
    EXPECT_EQ(rig.Row(1), HexRow("41 42 ", "AB"));
    const uint8_t textAttrs[] = {rig.Normal(), rig.Inverse(), rig.Highlight()};
    EXPECT_EQ(rig.Attr(61, 1), textAttrs[c.textAttr]);
    EXPECT_EQ(rig.Attr(2, 1), rig.Inverse());
    EXPECT_EQ(rig.Attr(3, 1), rig.Inverse());
    EXPECT_EQ(rig.Attr(4, 1), rig.Normal());
    // The mark does not carry over to the next character.
    EXPECT_EQ(rig.Attr(62, 1), rig.Normal());
    EXPECT_EQ(rig.Attr(5, 1), rig.Normal());
  }
  // Without nine-bit mode the same character is a parity error.
  DisplayRig rig;
  rig.comm.codes.ParityCode = 12;
  rig.Primary('A', kParity);
  EXPECT_EQ(rig.Row(1), HexRow("PE ", "A"));
}

TEST(HexDisplay, ControlCharactersAsACaretAndALetter) {
  struct Case {
    bool controlChars;
    uint16_t national;
    uint8_t c;
    std::string entry;
    std::string text;
  } cases[] = {
      {false, 0, 0x1B, "1B ", "."},
      {true, 0, 0x1B, "^[ ", "."},
      {true, 1, 0x1B, "^\x8E ", "."},
      {true, 0, 0x0D, "^M ", "."},
      {true, 0, 0x00, "^@ ", "."},
      // National letters only in the text; the hex entry keeps the code.
      {false, 1, 0x5B, "5B ", "\x8E"},
      {true, 1, 0x7C, "7C ", "\x94"},
      // Code page 437 letters are not turned back.
      {false, 1, 0x8E, "8E ", "\x8E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.c));
    DisplayRig rig;
    rig.display.ControlCharsOn = c.controlChars;
    rig.display.NationalLanguage = c.national;
    rig.Primary(c.c);
    EXPECT_EQ(rig.Row(1), HexRow(c.entry, c.text));
  }
}

TEST(HexDisplay, EveryByteValueShowsAsItsCodeAndAGlyph) {
  DisplayRig rig;
  // The last byte as the newline character, so that it ends a line that is full anyway.
  rig.comm.NewlineChar = 0xFF;
  for (int c = 0; c < 256; ++c) rig.Primary(static_cast<uint8_t>(c));
  // 16 rows of 16: row r holds the bytes 16 (r - 1) to 16 r - 1.
  for (int row = 1; row <= 16; ++row) {
    for (int k = 0; k < 16; ++k) {
      const int c = (row - 1) * 16 + k;
      constexpr char kDigits[] = "0123456789ABCDEF";
      const std::string entry = {kDigits[c >> 4], kDigits[c & 15], ' '};
      EXPECT_EQ(rig.Row(row, 2 + 3 * k, 4 + 3 * k), entry) << c;
      EXPECT_EQ(rig.ui.screen.CharAt(61 + k + 1, row + 3), c < 0x20 ? '.' : c) << c;
    }
  }
}

// A stream of every kind of character, as the rows of the window must read: each character's
// entry and text in the columns of its place, a line ended by its sixteenth character or the
// newline character, the error marks in place of the codes, the secondary ones in their colour.
TEST(HexDisplay, AStreamOfMixedCharactersReadsAsItsRowsWhicheverWayEachIsStored) {
  DisplayRig rig;
  rig.comm.NewlineChar = 0x0D;
  std::mt19937 random(22);
  const auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  struct Line {
    std::string entries;
    std::string text;
    std::vector<uint8_t> attrs;  // of each text cell
  };
  std::vector<Line> lines(1);
  for (int i = 0; i < 5000; ++i) {
    const auto c = static_cast<uint8_t>(pick(0, 15) == 0 ? 0x0D : pick(0, 255));
    const bool secondary = pick(0, 7) == 0;
    const uint8_t lsr = pick(0, 19) == 0 ? kFraming : 0;
    secondary ? rig.Secondary(c, lsr) : rig.Primary(c, lsr);
    Line& line = lines.back();
    line.entries += lsr != 0 ? std::string("FE ") : HexText(c) + " ";
    line.text += static_cast<char>(c < 0x20 ? '.' : c);
    line.attrs.push_back(!secondary ? rig.Normal() : c == ' ' ? rig.Inverse() : rig.Highlight());
    if (line.text.size() == 16 || c == 0x0D) lines.emplace_back();
  }
  // The window's 19 rows show the last lines, the one being filled at the cursor's row.
  const int shown = rig.Cursor().row;
  for (int row = 1; row <= shown; ++row) {
    const Line& line = lines[lines.size() - static_cast<size_t>(shown - row) - 1];
    ASSERT_EQ(rig.Row(row), HexRow(line.entries, line.text)) << "row " << row;
    for (size_t k = 0; k < line.attrs.size(); ++k) {
      ASSERT_EQ(rig.Attr(61 + static_cast<int>(k), row), line.attrs[k]) << "row " << row;
    }
  }
  EXPECT_EQ(rig.Cursor().column, 61 + static_cast<int>(lines.back().text.size()));
}

}  // namespace
}  // namespace veq::display
