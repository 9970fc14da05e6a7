/*
 * Checks the string menu: its order, its four-column layout, its keys, and the screens it and the
 * editor open for a chosen string. Tests prepare the table through a shared rig, queue keys and
 * checks, and then call the menu or the editor, which works through the queue until it is left.
 * The highlighted string and the sort order are kept in the table, so tests set them there
 * beforehand and read them back afterwards. Each screen opened on the way needs its own Esc in the
 * queue, or the later keys reach the wrong screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/string_screens_rig.h"

namespace veq::strings {
namespace {

using namespace testing;

// Reduces the menu list to its string numbers, so that a test compares the order alone.
std::vector<int> Order(const StringTable& table, bool byName) {
  std::vector<int> order;
  for (const MenuEntry& entry : BuildMenuList(table, byName)) order.push_back(entry.Number);
  return order;
}

// 1 to 76 without the given numbers, in number order.
std::vector<int> Rest(std::initializer_list<int> taken) {
  std::vector<int> rest;
  for (int n = 1; n <= kStringCount; ++n) {
    if (std::find(taken.begin(), taken.end(), n) == taken.end()) rest.push_back(n);
  }
  return rest;
}

TEST(StringMenu, SortsByNameStablyWithOnlyAToZUpperCased) {
  struct Case {
    const char* what;
    std::map<int, std::string> names;
    std::vector<int> first;  // the numbers ahead of the unnamed ones
  };
  // Equal names keep number order, so 2 comes before 5. Only a to z are folded, and other bytes
  // compare by value: 84H and 99H both follow Z (5AH), in that order. A blank is 20H, below the
  // letters, so "A B" sorts before "AB", and "A", a prefix of both, comes first.
  const Case cases[] = {
      {"no names", {}, {}},
      {"beta and Alpha", {{3, "beta"}, {9, "Alpha"}}, {9, 3}},
      {"Ab and AB are equal", {{5, "Ab"}, {2, "AB"}}, {2, 5}},
      {"national letters after Z", {{4, "\x99x"}, {6, "Zed"}, {7, "\x84"}}, {6, 7, 4}},
      {"a blank before any letter", {{8, "AB"}, {1, "A"}, {11, "A B"}}, {1, 11, 8}},
  };
  for (const Case& c : cases) {
    StringTable table;
    for (const auto& [n, name] : c.names) table.String(n).SetName(name);
    std::vector<int> expected = c.first;
    // Strings without a name follow the named ones in number order.
    for (int n : Rest({})) {
      if (!c.names.contains(n)) expected.push_back(n);
    }
    EXPECT_EQ(Order(table, true), expected) << c.what;
    // Sorting by number ignores the names altogether.
    EXPECT_EQ(Order(table, false), Rest({})) << c.what;
  }
}

TEST(StringMenu, DrawsFourColumnsOfNineteenWithTheSelectionInverse) {
  StringScreensRig rig;
  rig.Name(1, "First");
  rig.Name(20, "Twenty");
  rig.Name(76, "Last");
  rig.table.SetMenuSelection(20);
  std::string slot1, slot20, slot76, row10;
  uint8_t attr1 = 0, attr20 = 0, attr20end = 0;
  rig.Then([&] {
    // String n stands in row (n-1) mod 19 + 1, and each further group of 19 starts 19 columns to
    // the right: 18 for the entry and one as a gap. So 20 is at column 21 in row 1, and 76, the
    // last of 4 times 19, at column 59 in row 19.
    slot1 = rig.WindowRow(1, 2, 19);
    slot20 = rig.WindowRow(1, 21, 38);
    slot76 = rig.WindowRow(19, 59, 76);
    row10 = rig.WindowRow(10);
    attr1 = rig.WindowAttr(2, 1);
    attr20 = rig.WindowAttr(21, 1);
    // The last column of the entry is inverse as well: the bar covers the full width, not just the
    // name.
    attr20end = rig.WindowAttr(38, 1);
  });
  rig.Keys({kEsc});
  rig.menu.Run();
  EXPECT_EQ(slot1, " 1 First          ");
  EXPECT_EQ(slot20, "20 Twenty         ");
  EXPECT_EQ(slot76, "76 Last           ");
  EXPECT_EQ(row10.substr(1, 18), "10 \xFF" + std::string(14, ' '));
  EXPECT_EQ(row10.find("SORTING"), std::string::npos);
  EXPECT_EQ(attr1, rig.ui.toolkit.NormalAttr());
  EXPECT_EQ(attr20, rig.ui.toolkit.InverseAttr());
  EXPECT_EQ(attr20end, rig.ui.toolkit.InverseAttr());
}

TEST(StringMenu, OnAnEighteenRowWindowTheColumnsTakeTheLineAboveIt) {
  StringScreensRig rig;
  rig.ui.toolkit.Resize(24);
  rig.Name(19, "Nineteen");
  rig.Name(76, "Last");
  std::string slot1, slot19, slot76;
  // Read in screen coordinates: rows 3 to 21 are the 19 rows a column needs, one more than the
  // window has.
  rig.Then([&] {
    slot1 = rig.ui.screen.RowText(3, 3, 20);
    slot19 = rig.ui.screen.RowText(21, 3, 20);
    slot76 = rig.ui.screen.RowText(21, 60, 77);
  });
  rig.Keys({kEsc});
  rig.menu.Run();
  EXPECT_EQ(slot1, " 1 \xFF" + std::string(14, ' '));
  EXPECT_EQ(slot19, "19 Nineteen       ");
  EXPECT_EQ(slot76, "76 Last           ");
  // The line above comes back with the screen.
  EXPECT_EQ(rig.ui.screen.RowText(3, 3, 20), std::string(18, ' '));
}

TEST(StringMenu, ArrowsWrapAndMoveTheSelectionAndTheCurrentString) {
  struct Case {
    int from;
    platform::KeyStroke key;
    int to;
  };
  // Up and Down step by 1, Left and Right by 19, and all wrap within 76. Left from 5 gives 5 - 19
  // + 76 = 62, and Right from 58 gives 77 - 76 = 1.
  const Case cases[] = {{5, kLeft, 62},  {62, kRight, 5},  {1, kUp, 76},  {76, kDown, 1},
                        {25, kLeft, 6},  {25, kRight, 44}, {25, kUp, 24}, {25, kDown, 26},
                        {19, kDown, 20}, {58, kRight, 1}};
  for (const Case& c : cases) {
    StringScreensRig rig;
    rig.table.SetMenuSelection(static_cast<uint16_t>(c.from));
    uint8_t attr = 0;
    rig.Keys({c.key});
    rig.Then(
        [&] { attr = rig.WindowAttr(StringMenu::SlotColumn(c.to), StringMenu::SlotRow(c.to)); });
    rig.Keys({kEsc});
    rig.menu.Run();
    EXPECT_EQ(rig.table.MenuSelection(), c.to) << c.from;
    EXPECT_EQ(rig.table.CurrentString, c.to) << c.from;
    EXPECT_EQ(attr, rig.ui.toolkit.InverseAttr()) << c.from;
  }
}

TEST(StringMenu, ASelectionOutsideTheTableHighlightsStringOne) {
  // The values just outside either end of 1 to 76, and the largest the 16-bit field holds.
  for (const int stored : {0, 77, 0xFFFF}) {
    StringScreensRig rig;
    rig.table.SetMenuSelection(static_cast<uint16_t>(stored));
    uint8_t attr = 0;
    rig.Then([&] { attr = rig.WindowAttr(2, 1); });
    rig.Keys({kEsc});
    rig.menu.Run();
    // The correction is written back to the table even though Esc is the only key pressed.
    EXPECT_EQ(rig.table.MenuSelection(), 1) << stored;
    EXPECT_EQ(attr, rig.ui.toolkit.InverseAttr()) << stored;
  }
}

TEST(StringMenu, SortKeysFollowTheNamesAndKeepTheSelection) {
  StringScreensRig rig;
  rig.Name(3, "beta");
  rig.Name(9, "Alpha");
  rig.table.SetMenuSelection(3);
  std::string byName, byNumber;
  uint8_t selected = 0;
  // The sort keys work in either case: a here, N and A below.
  rig.Keys({Ch('a')});
  rig.Then([&] {
    byName = rig.WindowRow(1, 2, 19) + "|" + rig.WindowRow(2, 2, 19);
    // The highlight follows the string and not the place: string 3 moves up from row 3 to row 2
    // when sorted by name.
    selected = rig.WindowAttr(2, 2);
  });
  rig.Keys({Ch('N')});
  rig.Then([&] { byNumber = rig.WindowRow(1, 2, 19); });
  rig.Keys({Ch('A'), kEsc});
  rig.menu.Run();
  EXPECT_EQ(byName, " 9 Alpha          | 3 beta           ");
  EXPECT_EQ(selected, rig.ui.toolkit.InverseAttr());
  EXPECT_EQ(byNumber, " 1 \xFF" + std::string(14, ' '));
  EXPECT_TRUE(rig.table.MenuSortByName());
}

TEST(StringMenu, EnterSendsAndStaysTabSendsAndLeavesNeitherChangesTheCurrentString) {
  StringScreensRig rig;
  rig.table.String(3).SetText("abc");
  rig.table.String(4).SetText("de");
  rig.table.SetMenuSelection(3);
  rig.table.CurrentString = 7;
  // Slows the sending so that the first check falls while abc is still going out.
  rig.transmit.SetCharDelayMs(100);
  std::string during;
  uint8_t duringAttr = 0;
  rig.Keys({kEnter});
  rig.ThenAfter(150, [&] {
    // During the sending the notice stands in place of the entry's number and name, and the entry
    // is drawn again afterwards.
    during = rig.WindowRow(3, 2, 19);
    duringAttr = rig.WindowAttr(19, 3);
  });
  std::string after;
  rig.ThenAfter(400, [&] { after = rig.WindowRow(3, 2, 19); });
  rig.Keys({kDown});
  // TAB leaves the menu: no Esc is needed.
  rig.Keys({kTab});
  rig.menu.Run();
  EXPECT_EQ(during, "   TRANSMITTING   ");
  EXPECT_EQ(duringAttr, rig.ui.toolkit.InverseAttr());
  EXPECT_EQ(after, " 3 \xFF" + std::string(14, ' '));
  EXPECT_EQ(rig.Sent(), "abcde");
  // Down moved it to 4; the transmissions themselves left it.
  EXPECT_EQ(rig.table.CurrentString, 4);
}

TEST(StringMenu, AltF3EditsTheHighlightedStringAndTheMenuIsSortedAgain) {
  StringScreensRig rig;
  rig.table.SetMenuSortByName(true);
  rig.table.SetMenuSelection(5);
  int edited = 0;
  rig.Keys({kAltF3});
  rig.Then([&] { edited = rig.table.CurrentString; });
  // The editor's F3 names it.
  rig.Keys({F(3)});
  rig.Type("Aaa");
  // Enter confirms the name, and Esc leaves the editor for the menu, which must then be sorted
  // with the new name.
  rig.Keys({kEnter, kEsc});
  std::string first;
  // The only named string now leads, so 5 has moved from row 5 to row 1.
  rig.Then([&] { first = rig.WindowRow(1, 2, 19); });
  rig.Keys({kEsc});
  rig.menu.Run();
  EXPECT_EQ(edited, 5);
  EXPECT_EQ(first, " 5 Aaa            ");
}

TEST(StringMenu, F7AndF9StartRepetitionAndScriptForTheHighlightedString) {
  StringScreensRig rig;
  rig.table.SetMenuSelection(2);
  std::string repetition, script, back;
  rig.Keys({F(7)});
  rig.Then([&] { repetition = rig.WindowRow(7, 1, 30); });
  // The Esc closes the repetition screen and returns to the menu with 2 still highlighted, so F9
  // acts on the same string.
  rig.Keys({kEsc, F(9)});
  rig.Then([&] { script = rig.WindowRow(7, 1, 30); });
  rig.Keys({kEsc});
  rig.Then([&] { back = rig.WindowRow(2, 2, 19); });
  rig.Keys({kEsc});
  rig.menu.Run();
  EXPECT_EQ(repetition, "  String:                2    ");
  EXPECT_EQ(script, "  Scriptstring:            2  ");
  EXPECT_EQ(back, " 2 \xFF" + std::string(14, ' '));
}

TEST(StringMenu, LeavingRestoresTheScreenAndF10OpensTheHelp) {
  StringScreensRig rig;
  rig.ui.screen.GotoXY(1, 1);
  rig.ui.screen.Write("before");
  rig.Keys({F(10), kEsc});
  rig.menu.Run();
  EXPECT_EQ(rig.WindowRow(1, 1, 6), "before");
  EXPECT_EQ(rig.help.shown, 1);
}

TEST(StringEditor, F6F7AndF9StartPrintoutRepetitionAndScriptAndTheEditorComesBack) {
  StringScreensRig rig;
  rig.table.CurrentString = 6;
  std::string printout, repetition, script, editor;
  // As a script: wait 500 ms, again and again.
  rig.Type("W");
  rig.Keys({F(6)});
  rig.Then([&] { printout = rig.ui.screen.RowText(24, 2, 49); });
  // Esc ends the printout prompt without choosing a string; F7 is then a key of the editor again.
  rig.Keys({kEsc, F(7)});
  rig.Then([&] { repetition = rig.WindowRow(7, 1, 27); });
  rig.Keys({kEsc, F(9)});
  rig.Then([&] { script = rig.WindowRow(7, 1, 29); });
  rig.Keys({kEsc});
  rig.Then([&] { editor = rig.WindowRow(2, 1, 10); });
  // The fourth Esc closes the editor itself; the three before it closed the printout, the
  // repetition and the script.
  rig.Keys({kEsc});
  rig.editor.ProgramStrings();
  EXPECT_EQ(printout, "Select string no. for printout, <ENTER> for all:");
  EXPECT_EQ(repetition, "  String:                6 ");
  EXPECT_EQ(script, "  Scriptstring:            6 ");
  EXPECT_EQ(editor, " STRING:6 ");
  // The typed text was stored before the first screen and sent by the repetition.
  EXPECT_EQ(rig.Sent(), "W");
}

}  // namespace
}  // namespace veq::strings
