/*
 * Checks how Toolkit manages windows, colours, cursor shapes and boxes on top of TextScreen.
 * Presets select a numbered window, and separate stacks save the window with its cursor, the
 * screen's cells, and the cursor alone, so that nested dialogs can put back what they covered.
 * StateOf gathers preset, bounds and cursor into one value, which lets a test compare the whole
 * state at once. The colour tests tie each role to its attribute byte, and the box tests check
 * that drawing leaves the cursor and the surrounding text in place.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::CursorShape;
using testing::StateOf;
using testing::ToolkitRig;
using testing::WindowState;

TEST(Windows, PresetsSetTheirWindows) {
  struct Case {
    int preset;
    WindowState expected;
  };
  // Expected values are the preset, then left, top, right and bottom on the screen, then the
  // cursor within the window. Selecting a preset puts the cursor in the corner.
  const Case cases[] = {
      {kWholeScreen, {0, 1, 1, 80, 25, 1, 1}},
      {kDataWindow, {1, 2, 4, 78, 22, 1, 1}},
      {kLowerDataWindow, {4, 2, 15, 78, 22, 1, 1}},
  };
  for (const Case& c : cases) {
    ToolkitRig rig;
    rig.toolkit.SelectWindow(c.preset);
    EXPECT_EQ(StateOf(rig), c.expected);
  }
}

TEST(Windows, PresetsFollowTheScreensHeight) {
  // Only the bottom edge follows the height: the data window ends at row 21 on 24 rows and at row
  // 47 on 50, while the lower window still starts at row 15.
  for (const int rows : {24, 50}) {
    SCOPED_TRACE(rows);
    ToolkitRig rig;
    rig.screen.SetRows(rows);
    rig.toolkit.SelectWindow(kWholeScreen);
    EXPECT_EQ(StateOf(rig), (WindowState{0, 1, 1, 80, rows, 1, 1}));
    rig.toolkit.SelectWindow(kDataWindow);
    EXPECT_EQ(StateOf(rig), (WindowState{1, 2, 4, 78, rows - 3, 1, 1}));
    rig.toolkit.SelectWindow(kLowerDataWindow);
    EXPECT_EQ(StateOf(rig), (WindowState{4, 2, 15, 78, rows - 3, 1, 1}));
    EXPECT_EQ(StatusRow(rig.screen), rows - 1);
  }
}

TEST(Windows, NumbersWithoutAPresetChangeNothing) {
  for (const int preset : {2, 3, 5, -1, 100}) {
    SCOPED_TRACE(preset);
    ToolkitRig rig;
    rig.toolkit.SelectWindow(kDataWindow);
    // Moves the cursor off the corner, so that a call which merely selected the same window again
    // would be noticed.
    rig.screen.GotoXY(7, 3);
    const WindowState before = StateOf(rig);
    rig.toolkit.SelectWindow(preset);
    EXPECT_EQ(StateOf(rig), before);
  }
}

TEST(Windows, WindowAndScreenStacksRestoreCellsWindowAndCursor) {
  ToolkitRig rig;
  Toolkit& tk = rig.toolkit;
  tk.SelectWindow(kDataWindow);
  rig.screen.Write("data window text");
  rig.screen.GotoXY(5, 6);
  const WindowState outer = StateOf(rig);
  const platform::Frame outerFrame = std::as_const(rig.screen).Frame();

  // Cells and window are saved by separate calls, so both are needed before drawing over the
  // screen, and both must be undone afterwards.
  tk.SaveScreen();
  tk.PushWindow();
  tk.SelectWindow(kLowerDataWindow);
  rig.screen.GotoXY(3, 2);
  rig.screen.Write("inner");
  const platform::Frame innerFrame = std::as_const(rig.screen).Frame();

  tk.SaveScreen();
  tk.PushWindow();
  tk.SelectWindow(kWholeScreen);
  // Changes the colour at the innermost level, to show at the end that nothing restores it.
  rig.screen.SetAttribute(0x70);
  rig.screen.ClearWindow();
  tk.DrawBox(10, 10, 30, 14);
  tk.PopWindow();
  tk.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, innerFrame.cells);
  // The cursor is back where "inner" left it: column 3 plus 5 letters is 8, in row 2 of the lower
  // window.
  EXPECT_EQ(StateOf(rig), (WindowState{4, 2, 15, 78, 22, 8, 2}));

  tk.PopWindow();
  tk.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, outerFrame.cells);
  EXPECT_EQ(StateOf(rig), outer);
  // Neither the screen copies nor the window stack touch the colour.
  EXPECT_EQ(rig.screen.Attribute(), 0x70);
}

TEST(Windows, PopWindowReturnsToThePresetAfterADirectWindow) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.GotoXY(4, 4);
  rig.toolkit.PushWindow();
  rig.screen.SetWindow(20, 10, 60, 14);
  // A window set directly on the screen does not change the preset number, so the number alone
  // does not tell which bounds are in force.
  EXPECT_EQ(rig.toolkit.CurrentPreset(), kDataWindow);
  rig.toolkit.PopWindow();
  // Bounds and cursor both come from the stack; selecting the preset again would have put the
  // cursor at 1, 1.
  EXPECT_EQ(StateOf(rig), (WindowState{1, 2, 4, 78, 22, 4, 4}));
}

TEST(Windows, CursorStackIsWindowRelative) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.GotoXY(10, 2);
  rig.toolkit.PushCursor();
  rig.toolkit.SelectWindow(kLowerDataWindow);
  rig.toolkit.PopCursor();
  EXPECT_EQ(rig.screen.WhereX(), 10);
  EXPECT_EQ(rig.screen.WhereY(), 2);
  // The saved pair 10, 2 is applied in the window that is current at the pop: row 2 of a window
  // starting at row 15 is screen row 16.
  EXPECT_EQ(rig.screen.Frame().cursorRow, 16);
}

TEST(Colours, ColourRolesOfBothSets) {
  struct Case {
    bool colour;
    std::array<uint8_t, 6> roles;
  };
  // Each blinking role is the plain one with the top bit set, for instance 0x1E and 0x9E.
  const Case cases[] = {
      {false, {0x07, 0x87, 0x0F, 0x8F, 0x70, 0x70}},
      {true, {0x1E, 0x9E, 0x1C, 0x9C, 0x70, 0x70}},
  };
  for (const Case& c : cases) {
    ToolkitRig rig;
    Toolkit& tk = rig.toolkit;
    tk.ChooseColourSet(c.colour);
    EXPECT_EQ((std::array{tk.NormalAttr(), tk.NormalBlinkAttr(), tk.HighlightAttr(),
                          tk.HighlightBlinkAttr(), tk.InverseAttr(), tk.Inverse2Attr()}),
              c.roles);
    // The order must match that of the roles above, since both are read with the same index.
    const std::array<void (Toolkit::*)(), 6> select = {
        &Toolkit::NormalColour,         &Toolkit::NormalBlinkColour, &Toolkit::HighlightColour,
        &Toolkit::HighlightBlinkColour, &Toolkit::InverseColour,     &Toolkit::InverseColour2};
    for (size_t i = 0; i < select.size(); ++i) {
      (tk.*select[i])();
      EXPECT_EQ(rig.screen.Attribute(), c.roles[i]);
    }
  }
}

TEST(Colours, StartupAttributeFollowsTheTerminal) {
  ToolkitRig colour(true);
  EXPECT_TRUE(colour.toolkit.IsColourMode());
  // Before a role is chosen the screen has a starting attribute of its own, different from the
  // normal colour 0x1E of the colour set.
  EXPECT_EQ(colour.screen.Attribute(), 0x0E);
  ToolkitRig mono(false);
  EXPECT_FALSE(mono.toolkit.IsColourMode());
  EXPECT_EQ(mono.screen.Attribute(), 0x0F);
}

TEST(Windows, SetCursorShapes) {
  struct Case {
    bool shown, block;
    CursorShape shape;
  };
  const Case cases[] = {{false, false, CursorShape::Hidden},
                        {false, true, CursorShape::Hidden},
                        {true, false, CursorShape::Underline},
                        {true, true, CursorShape::Block}};
  // One rig serves all the cases, so each call must fully replace the shape set by the one before.
  ToolkitRig rig;
  EXPECT_FALSE(rig.toolkit.CursorBlock);
  for (const Case& c : cases) {
    rig.toolkit.SetCursor(c.shown, c.block);
    EXPECT_EQ(rig.screen.CursorShape(), c.shape);
  }
}

TEST(DrawBox, WholeScreenBoxDrawsWithoutScrolling) {
  ToolkitRig rig;
  rig.screen.GotoXY(40, 12);
  // The box's lower right corner is the last cell of the screen, where an ordinary write would
  // scroll the top border away.
  rig.toolkit.DrawBox(1, 1, 80, 25);
  EXPECT_EQ(rig.screen.RowText(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(rig.screen.RowText(25), "\xC8" + std::string(78, '\xCD') + "\xBC");
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(rig.screen.RowText(row), "\xBA" + std::string(78, ' ') + "\xBA");
  }
  EXPECT_EQ(rig.screen.WhereX(), 40);
  EXPECT_EQ(rig.screen.WhereY(), 12);
}

TEST(DrawBox, IsRelativeToTheWindow) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.SetAttribute(0x1C);
  // Window position 1, 1 is screen column 2 of row 4, so the opposite corner 3, 3 falls on column
  // 4 of row 6.
  rig.toolkit.DrawBox(1, 1, 3, 3);
  EXPECT_EQ(rig.screen.RowText(4, 1, 5), " \xC9\xCD\xBB ");
  EXPECT_EQ(rig.screen.RowText(5, 1, 5), " \xBA \xBA ");
  EXPECT_EQ(rig.screen.RowText(6, 1, 5), " \xC8\xCD\xBC ");
  EXPECT_EQ(rig.screen.AttrAt(4, 6), 0x1C);
}

TEST(DrawBox, InvalidBoxesDrawNothing) {
  // A box needs at least two columns and two rows, its corners in order, and all of it inside the
  // window. The first two have a single column or row, the third is reversed, and the others pass
  // one edge by one cell.
  const std::array<int, 4> boxes[] = {{5, 5, 5, 10},  {5, 5, 10, 5},  {10, 5, 5, 10},
                                      {0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10},
                                      {1, 1, 10, 26}};
  for (const auto& b : boxes) {
    ToolkitRig rig;
    const platform::Frame before = std::as_const(rig.screen).Frame();
    rig.toolkit.DrawBox(b[0], b[1], b[2], b[3]);
    // Compares whole frames, so a moved cursor would fail the test as well as a changed cell.
    EXPECT_EQ(std::as_const(rig.screen).Frame(), before)
        << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
  }
}

}  // namespace
}  // namespace veq::ui
