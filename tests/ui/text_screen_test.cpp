/*
 * Tests TextScreen, a grid of character and attribute cells with a current window, a cursor
 * relative to that window, and a history of kept rows. Two ways of writing are contrasted: Write
 * and WriteChar act on control codes, while WriteGlyphs and PutGlyph store every byte as a visible
 * cell. Both wrap at the window's edge and scroll only the window. The closing test runs the same
 * random operations on two screens and requires equal results, however often their frames are
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

#include "ui/TextScreen.h"

namespace veq::ui {
namespace {

// Fills the whole screen with a marker so that writes outside the window show up.
void Mark(TextScreen& screen, uint8_t ch) {
  // Writes straight into the cells, so neither the window nor the cursor moves.
  for (auto& cell : screen.Frame().cells) cell = {ch, 0x07};
}

TEST(TextScreen, WriteWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  TextScreen screen;
  Mark(screen, '.');
  screen.SetWindow(10, 5, 14, 7);
  screen.SetAttribute(0x1E);
  // 17 letters go into a window of 5 by 3. The 15th, 'O', fills the last cell and scrolls "ABCDE"
  // out, then "PQ" lands on the fresh bottom row.
  screen.Write("ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(screen.RowText(5, 9, 15), ".FGHIJ.");
  EXPECT_EQ(screen.RowText(6, 9, 15), ".KLMNO.");
  EXPECT_EQ(screen.RowText(7, 9, 15), ".PQ   .");
  EXPECT_EQ(screen.RowText(4, 9, 15), ".......");
  EXPECT_EQ(screen.RowText(8, 9, 15), ".......");
  // The row scrolled in takes the current attribute.
  EXPECT_EQ(screen.AttrAt(14, 7), 0x1E);
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 3);
  // Window column 3 with the left edge at 10 is screen column 10 + 3 - 1 = 12.
  EXPECT_EQ(screen.Frame().cursorColumn, 12);
  EXPECT_EQ(screen.Frame().cursorRow, 7);
}

TEST(TextScreen, WritingTheLastCellOfTheWindowScrollsAtOnce) {
  TextScreen screen;
  screen.SetWindow(1, 1, 3, 2);
  // The scroll happens with the 'f' itself, not with the next character, so the cursor waits at
  // the start of an empty bottom row.
  screen.Write("abcdef");
  EXPECT_EQ(screen.RowText(1, 1, 3), "def");
  EXPECT_EQ(screen.RowText(2, 1, 3), "   ");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST(TextScreen, ControlCodesActAsOnATextConsole) {
  struct Case {
    std::string text;
    std::string row1;
    std::string row2;
    // Cursor position within the window, counted from 1, and the number of times the bell callback
    // ran.
    int x, y, bells;
  };
  // A line feed moves down and keeps the column, so the 'C' after "AB\n" lands in column 3 of the
  // next row. A backspace moves left without erasing; in "AB\bC" it is the 'C' that replaces the
  // 'B'. Escape and the other codes here without a function are stored as glyphs.
  const Case cases[] = {
      {"AB\rC", "CB   ", "     ", 2, 1, 0},
      {"AB\nC", "AB   ", "  C  ", 4, 2, 0},
      {"AB\bC", "AC   ", "     ", 3, 1, 0},
      {"\bA", "A    ", "     ", 2, 1, 0},  // no backspace past the left edge
      {"A\aB", "AB   ", "     ", 3, 1, 1},
      {"\x1B\x19\x01", "\x1B\x19\x01  ", "     ", 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row1);
    TextScreen screen;
    int bells = 0;
    screen.SetBell([&bells] { ++bells; });
    screen.SetWindow(3, 3, 7, 6);
    screen.Write(c.text);
    EXPECT_EQ(screen.RowText(3, 3, 7), c.row1);
    EXPECT_EQ(screen.RowText(4, 3, 7), c.row2);
    EXPECT_EQ(screen.WhereX(), c.x);
    EXPECT_EQ(screen.WhereY(), c.y);
    EXPECT_EQ(bells, c.bells);
  }
}

TEST(TextScreen, LineFeedOnTheBottomRowScrolls) {
  TextScreen screen;
  screen.SetWindow(1, 1, 80, 2);
  // The last line feed comes on the window's bottom row and pushes "top" out. With no carriage
  // return before it the cursor stays in column 7, just after "bottom".
  screen.Write("top\r\nbottom\n");
  EXPECT_EQ(screen.RowText(1, 1, 6), "bottom");
  EXPECT_EQ(screen.RowText(2, 1, 6), "      ");
  EXPECT_EQ(screen.WhereX(), 7);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST(TextScreen, GlyphRunsWrapOnlyWhenTheyReachTheLastColumn) {
  struct Case {
    int column;
    std::string text;
    std::string row1, row2;
    int x, y;
  } cases[] = {
      {1, "ABCD", "ABCD ", "     ", 5, 1},   // ends before the last column
      {1, "ABCDE", "ABCDE", "     ", 1, 2},  // fills it: the cursor wraps
      {3, "ABCDEF", "..ABC", "DEF  ", 4, 2},
      {5, "", ".... ", "     ", 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScreen screen;
    screen.SetWindow(1, 1, 5, 2);
    screen.ClearWindow();
    // Puts the cursor in the starting column by filling the cells before it with dots.
    for (int x = 1; x < c.column; ++x) screen.PutGlyph('.');
    // For "ABCDEF" from column 3, "ABC" fills columns 3 to 5, the cursor wraps, and "DEF" leaves
    // it in column 4 of row 2. An empty run must not move it at all.
    screen.WriteGlyphs(c.text);
    EXPECT_EQ(screen.RowText(1, 1, 5), c.row1);
    EXPECT_EQ(screen.RowText(2, 1, 5), c.row2);
    EXPECT_EQ(screen.WhereX(), c.x);
    EXPECT_EQ(screen.WhereY(), c.y);
  }
}

TEST(TextScreen, PutGlyphStoresControlCodesAsGlyphs) {
  TextScreen screen;
  int bells = 0;
  screen.SetBell([&bells] { ++bells; });
  screen.SetWindow(1, 1, 4, 1);
  // Built from a character list because a plain string literal would end at the '\0'.
  const std::string codes = {'\r', '\n', '\b', '\a', '\x1B', '\0'};
  screen.WriteGlyphs(codes);
  // Four cells fit; the rest wrap and scroll the one-row window.
  EXPECT_EQ(screen.RowText(1, 1, 4), std::string("\x1B\0  ", 4));
  EXPECT_EQ(bells, 0);
  screen.SetWindow(1, 3, 80, 3);
  // Repeats the check one glyph at a time, in a row wide enough that nothing wraps.
  for (const char c : std::string("\r\n\b\a")) screen.PutGlyph(static_cast<uint8_t>(c));
  EXPECT_EQ(screen.RowText(3, 1, 4), "\r\n\b\a");
  EXPECT_EQ(screen.WhereX(), 5);
}

TEST(TextScreen, GotoOutsideTheWindowIsIgnored) {
  TextScreen screen;
  screen.SetWindow(2, 4, 78, 22);
  screen.GotoXY(5, 6);
  // The window is 77 columns by 19 rows, so 78 and 20 are the first values past its edges and 0
  // the last before them. Such a call is dropped whole; the cursor is not moved to the nearest
  // valid cell.
  for (const auto& [x, y] : {std::pair{0, 1}, {1, 0}, {78, 1}, {1, 20}}) {
    screen.GotoXY(x, y);
    EXPECT_EQ(screen.WhereX(), 5);
    EXPECT_EQ(screen.WhereY(), 6);
  }
  EXPECT_EQ(screen.Frame().cursorColumn, 6);
  EXPECT_EQ(screen.Frame().cursorRow, 9);
}

TEST(TextScreen, InvalidWindowIsIgnored) {
  TextScreen screen;
  screen.SetWindow(2, 4, 78, 22);
  for (const auto& w :
       {std::array{0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9}}) {
    // A window that leaves the screen, or whose edges are in the wrong order, changes none of the
    // four bounds.
    screen.SetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(screen.WindowLeft(), 2);
    EXPECT_EQ(screen.WindowTop(), 4);
    EXPECT_EQ(screen.WindowRight(), 78);
    EXPECT_EQ(screen.WindowBottom(), 22);
  }
}

TEST(TextScreen, ClearingFillsTheWindowInTheCurrentAttribute) {
  TextScreen screen;
  Mark(screen, '.');
  screen.SetWindow(3, 2, 6, 3);
  screen.SetAttribute(0x70);
  screen.GotoXY(2, 2);
  // Window position (2, 2) is screen column 4 of row 3, so columns 4 to 6 are blanked while the
  // dot in column 3 stays. The cursor does not move, whereas ClearWindow below sends it to the
  // corner.
  screen.ClearToEndOfLine();
  EXPECT_EQ(screen.RowText(3, 1, 8), "...   ..");
  EXPECT_EQ(screen.RowText(2, 1, 8), "........");
  EXPECT_EQ(screen.WhereX(), 2);
  screen.ClearWindow();
  EXPECT_EQ(screen.RowText(2, 1, 8), "..    ..");
  EXPECT_EQ(screen.AttrAt(6, 3), 0x70);
  EXPECT_EQ(screen.AttrAt(7, 3), 0x07);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST(TextScreen, PutAtNeitherMovesTheCursorNorScrolls) {
  TextScreen screen;
  screen.SetWindow(1, 1, 3, 2);
  // This is the window's last cell, where an ordinary write would scroll.
  screen.PutAt(3, 2, 'z');
  screen.PutAt(4, 1, 'x');  // outside: clipped
  EXPECT_EQ(screen.RowText(2, 1, 3), "  z");
  EXPECT_EQ(screen.RowText(1, 1, 4), "    ");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST(TextScreen, GenerationMovesWithEveryChangeOnly) {
  TextScreen screen;
  // Reads go through a const reference because the non-const Frame() hands out writable cells and
  // so counts as a change by itself.
  const TextScreen& view = screen;
  uint64_t last = view.Generation();
  // Remembers the new value on each call, so each check covers only what happened since the last
  // one.
  const auto changed = [&] {
    const bool moved = view.Generation() != last;
    last = view.Generation();
    return moved;
  };
  screen.WriteChar('a');
  EXPECT_TRUE(changed());
  screen.GotoXY(10, 10);
  EXPECT_TRUE(changed());
  screen.SetCursorShape(platform::CursorShape::Block);
  EXPECT_TRUE(changed());
  (void)view.Frame();
  (void)view.CharAt(1, 1);
  // Setting the shape it already has is not a change, and neither are the const reads before it.
  screen.SetCursorShape(platform::CursorShape::Block);
  EXPECT_FALSE(changed());
  screen.Frame().cells[0].ch = 'b';
  EXPECT_TRUE(changed());
}

// Scrolling turns the window's rows round and leaves them so until the frame is looked at: a
// screen looked at after every step and one looked at only now and then must read the same,
// cells, cursor and history alike.
TEST(TextScreen, ScrolledRowsReadTheSameWhetherTheFrameIsLookedAtOftenOrSeldom) {
  TextScreen often;
  TextScreen seldom;
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(20261225);
  const auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  for (TextScreen* screen : {&often, &seldom}) screen->SetHistoryWindow(2, 4, 78, 22);
  const auto same = [&](int step) {
    for (int row = 1; row <= often.Rows(); ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        // The seldom screen is read through CharAt and AttrAt, not Frame(), so that the comparison
        // does not itself count as looking at its frame.
        ASSERT_EQ(seldom.CharAt(column, row), often.Frame().At(column, row).ch)
            << "step " << step << " at " << column << "," << row;
        ASSERT_EQ(seldom.AttrAt(column, row), often.Frame().At(column, row).attr)
            << "step " << step << " at " << column << "," << row;
      }
    }
    ASSERT_EQ(seldom.WhereX(), often.WhereX()) << "step " << step;
    ASSERT_EQ(seldom.WhereY(), often.WhereY()) << "step " << step;
    ASSERT_EQ(seldom.KeptRows().End(), often.KeptRows().End()) << "step " << step;
  };
  for (int step = 0; step < 5000; ++step) {
    const int op = pick(0, 99);
    // The random values are drawn once per step, before the loop over the screens, so both receive
    // identical calls.
    std::string text(static_cast<size_t>(pick(1, 90)), ' ');
    for (char& c : text) c = static_cast<char>(pick(0, 3) == 0 ? "\r\n\b"[pick(0, 2)] : pick(0x20, 0xFF));
    // The second corner is drawn from the first one upwards, so each window is valid and really
    // takes effect.
    const int x1 = pick(1, 40), y1 = pick(1, 12), x2 = pick(x1, 80), y2 = pick(y1, 25);
    const int column = pick(1, 80), row = pick(1, 25);
    const auto attr = static_cast<uint8_t>(pick(0, 255));
    for (TextScreen* screen : {&often, &seldom}) {
      if (op < 4) {
        screen->SetWindow(x1, y1, x2, y2);
      } else if (op < 12) {
        screen->SetWindow(2, 4, 78, 22);  // the history's window, where most of the work is
      } else if (op < 40) {
        screen->Write(text);
      } else if (op < 70) {
        screen->WriteGlyphs(text);
      } else if (op < 80) {
        screen->WriteChar(TextScreen::kLf);
      } else if (op < 85) {
        screen->PutAt(column, row, static_cast<uint8_t>(text[0]));
      } else if (op < 90) {
        // The position may lie outside the current window, in which case both screens must ignore
        // it alike.
        screen->GotoXY(column, row);
      } else if (op < 94) {
        screen->ClearToEndOfLine();
      } else if (op < 96) {
        screen->SetAttribute(attr);
      } else if (op < 98) {
        screen->KeepWindowInHistory();
      } else {
        screen->ClearWindow();
      }
    }
    (void)std::as_const(often).Frame();
    // 97 steps lie between looks, so many scrolls can pile up before the rows are put in order.
    if (step % 97 == 0) (void)std::as_const(seldom).Frame();
    // An ASSERT inside the lambda leaves only the lambda; this wrapper stops the whole test at the
    // first differing step.
    ASSERT_NO_FATAL_FAILURE(same(step));
  }
  EXPECT_EQ(std::as_const(seldom).Frame(), std::as_const(often).Frame());
  const History& a = often.KeptRows();
  const History& b = seldom.KeptRows();
  ASSERT_EQ(a.First(), b.First());
  // Row numbers run from First() up to but not including End(), so equal bounds are needed before
  // the rows can be compared in pairs.
  for (uint64_t n = a.First(); n < a.End(); ++n) {
    ASSERT_EQ(a.Row(n), b.Row(n)) << "row " << n;
  }
}

}  // namespace
}  // namespace veq::ui
