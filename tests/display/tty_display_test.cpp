#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/TtyDisplay.h"
#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;
using testing::Padded;

// The rig's clock texts as a time stamp in columns 62 to 76.
const std::string kStamp = "261223 10:20:30";

// Rows 1 to rows.size() of the data window.
void ExpectRows(const DisplayRig& rig, const std::vector<std::string>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rig.Row(static_cast<int>(i + 1)), Padded(rows[i])) << "row " << i + 1;
  }
}

std::string WithStamp(std::string text, const std::string& stamp = kStamp) {
  text.resize(61, ' ');
  return text + stamp;
}

TEST(TtyDisplay, CrLfLinesGetAnEmptyRowInTtyButNotInTty) {
  struct Case {
    DisplayMode mode;
    bool timestamps;
    std::vector<std::string> rows;
    WindowPosition cursor;
  } cases[] = {
      {DisplayMode::Tty, false, {"AB", "", "CD", "", ""}, {1, 5}},
      {DisplayMode::TtyNoNewline, false, {"AB", "CD", ""}, {1, 3}},
      // The CR stamps the line; the newline character's stamp lands on the empty row.
      {DisplayMode::Tty,
       true,
       {WithStamp("AB"), WithStamp(""), WithStamp("CD"), WithStamp("")},
       {1, 5}},
      {DisplayMode::TtyNoNewline, true, {WithStamp("AB"), WithStamp("CD"), ""}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 2 + c.timestamps);
    DisplayRig rig(c.mode);
    rig.display.TimestampsOn = c.timestamps;
    rig.Primary("AB\r\nCD\r\n");
    ExpectRows(rig, c.rows);
    EXPECT_EQ(rig.Cursor(), c.cursor);
  }
}

TEST(TtyDisplay, ANewlineCharacterBeforeEndsTheRowAndIsNotACarriageReturn) {
  DisplayRig rig(DisplayMode::Tty);
  rig.comm.NewlineChar = 0x0D;
  rig.comm.NewlineBefore = true;
  rig.display.TimestampsOn = true;
  rig.Primary("AB\rCD\rE");
  ExpectRows(rig, {WithStamp("AB"), WithStamp("CD"), "E"});
  // A newline character that is a letter starts the new row and is shown there.
  DisplayRig letter(DisplayMode::Tty);
  letter.comm.NewlineChar = 'X';
  letter.comm.NewlineBefore = true;
  letter.Primary("abXcd");
  ExpectRows(letter, {"ab", "Xcd"});
  // In tty mode the newline character is an ordinary character.
  DisplayRig tty(DisplayMode::TtyNoNewline);
  tty.comm.NewlineChar = 'X';
  tty.Primary("abXcd");
  ExpectRows(tty, {"abXcd", ""});
}

TEST(TtyDisplay, AWrappedLineGetsItsOwnIdentityAndTimeStamp) {
  DisplayRig rig(DisplayMode::Tty);
  rig.display.ChannelIdentityOn = true;
  rig.display.TimestampsOn = true;
  rig.strings.String(75).SetText("P> ");
  rig.Primary(std::string(74, 'x'));
  // The next row begins a second later.
  rig.second = "31";
  rig.Primary("xxxxxx\r");
  ExpectRows(rig, {"P> " + std::string(74, 'x'), WithStamp("P> xxxxxx", "261223 10:20:31"), ""});
}

TEST(TtyDisplay, ChannelIdentitiesAndColours) {
  DisplayRig rig(DisplayMode::TtyNoNewline);
  rig.display.ChannelIdentityOn = true;
  rig.strings.String(75).SetText("P:");
  rig.strings.String(76).SetText("S:");
  rig.Primary("ab\r\n");
  rig.Secondary('c');
  rig.Secondary(' ');
  rig.Secondary('d');
  ExpectRows(rig, {"P:ab", "S:c d"});
  EXPECT_EQ(rig.Attr(1, 2), rig.Normal());
  EXPECT_EQ(rig.Attr(3, 2), rig.Highlight());
  EXPECT_EQ(rig.Attr(4, 2), rig.Inverse());
  EXPECT_EQ(rig.Attr(3, 1), rig.Normal());

  // Empty identities put nothing in front.
  DisplayRig empty(DisplayMode::Tty);
  empty.display.ChannelIdentityOn = true;
  empty.Primary('a');
  empty.Secondary('b');
  ExpectRows(empty, {"ab"});

  // An identity is shown as stored, control codes as glyphs.
  DisplayRig raw(DisplayMode::Tty);
  raw.display.ChannelIdentityOn = true;
  raw.strings.String(75).SetText(std::string("\x1B[2J\r", 5));
  raw.Primary('a');
  ExpectRows(raw, {"\x1B[2J\ra"});
}

TEST(TtyDisplay, BackspaceTabAndControlCharacters) {
  struct Case {
    std::string name;
    bool controlChars;
    std::string data;
    std::vector<std::string> rows;
    WindowPosition cursor;
    int bells;
  } cases[] = {
      {"backspace erases", false, "AB\bC", {"AC"}, {3, 1}, 0},
      {"backspace in column 1", false, "\b\bA", {"A"}, {2, 1}, 0},
      {"tab stops", false, "\tA\tB", {"        A       B"}, {18, 1}, 0},
      {"tab from column 73",
       false,
       std::string(72, '.') + "\tC",
       {std::string(72, '.') + "     ", "C"},
       {2, 2},
       0},
      {"other controls unseen",
       false,
       std::string("A\x01\x1B\x00"
                   "B",
                   5),
       {"AB"},
       {3, 1},
       0},
      {"bell rings unseen", false, "A\aB", {"AB"}, {3, 1}, 1},
      {"shown with Alt C",
       true,
       "A\r\x0B"
       "B",
       {"A^M^KB"},
       {7, 1},
       0},
      {"bell rings and shows", true, "\a\b\t", {"^G^H^I"}, {7, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig(DisplayMode::Tty);
    rig.display.ControlCharsOn = c.controlChars;
    rig.Primary(c.data);
    ExpectRows(rig, c.rows);
    EXPECT_EQ(rig.Cursor(), c.cursor);
    EXPECT_EQ(rig.ui.terminal.BellCount(), c.bells);
  }
}

TEST(TtyDisplay, AnUnseenControlCharacterInColumnOneStillBeginsTheLine) {
  DisplayRig rig(DisplayMode::Tty);
  rig.display.ChannelIdentityOn = true;
  rig.display.TimestampsOn = true;
  rig.strings.String(75).SetText("ID ");
  rig.Primary(0x01);
  rig.second = "59";
  rig.Primary("a\r");
  // The stamp is the one taken when the line began.
  ExpectRows(rig, {WithStamp("ID a")});
}

TEST(TtyDisplay, TimeStampsWhereTheLineLeavesRoom) {
  struct Case {
    size_t length;
    std::string tail;  // columns 62 to 77
  } cases[] = {
      {10, "261223 10:20:30 "}, {61, "261223 10:20:30 "}, {62, "x      10:20:30 "},
      {65, "xxxx   10:20:30 "}, {68, "xxxxxxx10:20:30 "}, {69, "xxxxxxxx        "},
      {70, "xxxxxxxxx       "},
  };
  for (const Case& c : cases) {
    for (const std::string returns : {"\r", "\r\r"}) {
      SCOPED_TRACE(std::to_string(c.length) + " x then " + std::to_string(returns.size()) + " CR");
      DisplayRig rig(DisplayMode::Tty);
      rig.display.TimestampsOn = true;
      // The carriage return stamps the line and goes back to its column 1; another one there
      // leaves the text as it stands.
      rig.Primary(std::string(c.length, 'x') + returns);
      EXPECT_EQ(rig.Row(1, 1, 61), std::string(std::min<size_t>(c.length, 61), 'x') +
                                       std::string(61 - std::min<size_t>(c.length, 61), ' '));
      EXPECT_EQ(rig.Row(1, 62, 77), c.tail);
      EXPECT_EQ(rig.Cursor(), (WindowPosition{1, 1}));
    }
  }
}

TEST(TtyDisplay, TheTimeStampGoesBehindTheTextAfterACarriageReturn) {
  struct Case {
    DisplayMode mode;
    std::string data;
    std::vector<std::string> rows;
  } cases[] = {
      {DisplayMode::TtyNoNewline, "reading 1\r\r\n", {WithStamp("reading 1"), ""}},
      {DisplayMode::Tty, "reading 1\r\r\n", {WithStamp("reading 1"), WithStamp(""), ""}},
      // Text after a return overwrites the row from its column 1, as on a terminal.
      {DisplayMode::TtyNoNewline, "abcdef\rxy\r", {WithStamp("xycdef"), ""}},
      {DisplayMode::TtyNoNewline, "abcdef\rxyz\r\r", {WithStamp("xyzdef"), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    DisplayRig rig(c.mode);
    rig.display.TimestampsOn = true;
    rig.Primary(c.data);
    ExpectRows(rig, c.rows);
  }
}

TEST(TtyDisplay, RowsThatScrollInAreBlankInTheNormalColour) {
  struct Case {
    std::string name;
    bool controlChars;
    uint8_t last;         // the secondary character that reaches column 77 of the bottom row
    std::string wrapped;  // what it puts on the row that scrolls in
  } cases[] = {
      {"secondary space", false, ' ', ""},
      {"secondary letter", false, 'z', ""},
      {"secondary control character", true, 0x01, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayRig rig(DisplayMode::TtyNoNewline);
    rig.display.ControlCharsOn = c.controlChars;
    rig.ui.screen.GotoXY(1, 19);
    rig.Primary(std::string(76, 'x'));
    rig.Secondary(c.last);
    EXPECT_NE(rig.Attr(77, 18), rig.Normal());
    EXPECT_EQ(rig.Row(19), Padded(c.wrapped));
    for (int column = static_cast<int>(c.wrapped.size()) + 1; column <= 77; ++column) {
      ASSERT_EQ(rig.Attr(column, 19), rig.Normal()) << "column " << column;
    }
    // The caret's letter keeps the caret's colour on the new row.
    if (!c.wrapped.empty()) {
      EXPECT_EQ(rig.Attr(1, 19), rig.Highlight());
    }
  }
}

TEST(TtyDisplay, NationalLettersAndCaretsWithSwedish) {
  DisplayRig rig(DisplayMode::TtyNoNewline);
  rig.display.NationalLanguage = 1;
  rig.display.ControlCharsOn = true;
  rig.Primary(std::string("[|~\x1B\x94", 5));
  ExpectRows(rig, {"\x8E\x94\x81^\x8E\x94"});
  // A secondary control character's caret is highlighted.
  rig.Secondary(0x01);
  EXPECT_EQ(rig.Row(1, 7, 8), "^A");
  EXPECT_EQ(rig.Attr(7, 1), rig.Highlight());
  EXPECT_EQ(rig.Attr(8, 1), rig.Highlight());
}

}  // namespace
}  // namespace veq::display
