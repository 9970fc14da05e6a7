/*
 * Checks how the toolkit finds files by DOS pattern and lists them in the data window, using the
 * rig's scripted files. The search is a small state machine: the caller holds the state, starts it
 * at the first step and calls again until no name comes. The listing tests read the names back
 * from the screen, where they run down each column before going on to the next. A last test covers
 * the I/O error flag, which reading clears.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using testing::ToolkitRig;

class FileListerTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { rig.files.Put(name, "x"); }

  // Runs one search to its end and returns the names in the order delivered. The checks after the
  // loop hold for an empty result too: the state must be done and the name emptied.
  std::vector<std::string> FindAll(std::string_view pattern, int attributes) {
    std::vector<std::string> names;
    int state = kFindFirst;
    std::string name;
    while (rig.toolkit.FindEntry(pattern, attributes, state, name) == kFindNext) {
      names.push_back(name);
    }
    EXPECT_EQ(state, kFindDone);
    EXPECT_EQ(name, "");
    return names;
  }

  ToolkitRig rig;
};

using Names = std::vector<std::string>;

// Names are cut to 15 characters, so VeryLongFileName123.veq comes out as VeryLongFileNam although
// its full name was matched. The order is by character code, with capitals before small letters.
// "[D]" counts as part of the name, which puts the directory after the capitals. Directories and
// names with a leading dot appear only when their attribute is asked for.
TEST_F(FileListerTest, FindEntryMatchesDosPatternsWithoutRegardToCase) {
  for (const char* name : {"CONFIG.VEQ", "test.veq", "abc.txt", "ABC", "abcd.txt", "a.veq.bak",
                           "VeryLongFileName123.veq", ".hidden.veq"}) {
    Touch(name);
  }
  rig.files.AddDirectory("DIR.VEQ");
  rig.files.AddOther("PIPE.VEQ");  // a pipe or device is no file to open
  struct Case {
    const char* pattern;
    int attributes;
    Names expected;
  };
  const Case cases[] = {
      {"*.VEQ", 0, {"CONFIG.VEQ", "VeryLongFileNam", "test.veq"}},
      {"config.veq", 0, {"CONFIG.VEQ"}},
      {"A?C.*", 0, {"ABC", "abc.txt"}},
      {"*.*",
       0,
       {"ABC", "CONFIG.VEQ", "VeryLongFileNam", "a.veq.bak", "abc.txt", "abcd.txt", "test.veq"}},
      {"*.veq", kAttrDirectory, {"CONFIG.VEQ", "VeryLongFileNam", "[D]DIR.VEQ", "test.veq"}},
      {"*.VEQ", kAttrHidden, {".hidden.veq", "CONFIG.VEQ", "VeryLongFileNam", "test.veq"}},
      {"nothing.*", 0, {}},
      {"missing/*.*", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FindAll(c.pattern, c.attributes), c.expected);
  }
}

// A search that is done must not be continued. The first call after the last name reports the end
// and empties the name, while one more is invalid and leaves the name untouched.
TEST_F(FileListerTest, FindEntryStates) {
  Touch("ONE.VEQ");
  int state = kFindFirst;
  std::string name;
  EXPECT_EQ(rig.toolkit.FindEntry("*.VEQ", 0, state, name), kFindNext);
  EXPECT_EQ(name, "ONE.VEQ");
  EXPECT_EQ(rig.toolkit.FindEntry("*.VEQ", 0, state, name), kFindDone);
  EXPECT_EQ(name, "");
  name = "kept";
  EXPECT_EQ(rig.toolkit.FindEntry("*.VEQ", 0, state, name), kFindInvalid);
  EXPECT_EQ(name, "kept");
}

// The path before the pattern chooses the directory and isn't part of the names returned.
TEST_F(FileListerTest, FindEntryLooksInTheDirectoryOfThePattern) {
  Touch("logs/OLD.LOG");
  Touch("NEW.LOG");
  EXPECT_EQ(FindAll("logs/*.log", 0), Names{"OLD.LOG"});
}

// A read error ends the search just as an empty directory does.
TEST_F(FileListerTest, ADirectoryThatCannotBeReadListsNothing) {
  Touch("CONFIG.VEQ");
  rig.files.Fail(platform::FileOp::List, "", EACCES);
  EXPECT_EQ(FindAll("*.VEQ", 0), Names{});
}

TEST_F(FileListerTest, ListFilesShows95NamesAndTheArrow) {
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.VEQ", i);
    Touch(name);
  }
  Touch("OTHER.TXT");
  // Five columns of 19, or of the window's rows when it has fewer (18 on an 80x24 screen).
  for (const int screenRows : {25, 24}) {
    SCOPED_TRACE(screenRows);
    if (screenRows != rig.screen.Rows()) rig.toolkit.Resize(screenRows);
    // Six rows of the screen lie outside the window: 25 rows leave 19 lines and 95 names, 24 rows
    // leave 18 lines and 90 names.
    const int rows = screenRows - 6;
    const int names = 5 * rows;
    rig.toolkit.SelectWindow(kDataWindow);
    // This text covers columns 2 to 13 of the first line, the same cells that are checked below,
    // so a listing that didn't clear the window would show.
    rig.screen.Write("old contents");
    rig.toolkit.ListFiles("*.veq");

    // Five columns, 15 apart, from window column 2.
    for (int i = 0; i < names; ++i) {
      // With 19 lines, name 0 stands at column 3 and name 19 starts the second column at 18, both
      // in row 4.
      const int column = 1 + (i / rows) * 15 + 2;  // screen column of window column
      const int row = 3 + i % rows + 1;
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.VEQ", i);
      EXPECT_EQ(rig.screen.RowText(row, column, column + 7), name);
    }
    char last[24];
    // The last name that fits starts at column 63 of the bottom line: F094 with 19 lines, F089
    // with 18. Two blanks and the down arrow follow it as the sign that there are more names.
    std::snprintf(last, sizeof last, "F%03d.VEQ  \x19", names - 1);
    EXPECT_EQ(rig.screen.RowText(3 + rows, 63, 73), last);
    EXPECT_EQ(rig.screen.RowText(4, 2, 13), " F000.VEQ   ");
    // The first name that doesn't fit must not turn up in any row.
    char next[16];
    std::snprintf(next, sizeof next, "F%03d", names);
    for (int row = 4; row <= 3 + rows; ++row) {
      EXPECT_EQ(rig.screen.RowText(row).find(next), std::string::npos);
      EXPECT_EQ(rig.screen.RowText(row).find("OTHER"), std::string::npos);
    }
  }
}

// The two UTF-8 bytes of the accented letter become one screen cell, so the name with its leading
// blank fills nine columns.
TEST_F(FileListerTest, NamesFromTheFileSystemAreListedInTheScreensLetters) {
  Touch("Caf\xC3\xA9.VEQ");  // UTF-8, as Linux names are
  rig.toolkit.SelectWindow(kDataWindow);
  rig.toolkit.ListFiles("*.VEQ");
  EXPECT_EQ(rig.screen.RowText(4, 2, 10), " Caf\x82.VEQ");  // CP437 e-acute
}

TEST_F(FileListerTest, ListFilesWithFewNamesHasNoArrow) {
  Touch("B.VEQ");
  Touch("A.VEQ");
  rig.toolkit.SelectWindow(kDataWindow);
  rig.toolkit.ListFiles("*.VEQ");
  EXPECT_EQ(rig.screen.RowText(4, 2, 10), " A.VEQ   ");
  EXPECT_EQ(rig.screen.RowText(5, 2, 10), " B.VEQ   ");
  // The empty third line shows that neither an arrow nor another name follows the two files.
  EXPECT_EQ(rig.screen.RowText(6, 2, 78), std::string(77, ' '));
}

// Asking for the failure clears it, so the second call gives false, but the code 28 can still be
// read afterwards.
TEST(FileLister, IoFailedReportsOnceAndKeepsTheCode) {
  ToolkitRig rig;
  EXPECT_FALSE(rig.toolkit.IoFailed());
  rig.toolkit.SetIoFailed(28);
  EXPECT_TRUE(rig.toolkit.IoFailed());
  EXPECT_FALSE(rig.toolkit.IoFailed());
  EXPECT_EQ(rig.toolkit.LastIoError(), 28);
}

}  // namespace
}  // namespace veq::ui
