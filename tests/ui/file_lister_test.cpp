#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

namespace fs = std::filesystem;
using testing::ToolkitRig;

// Runs the test inside a fresh directory of its own.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("veq_ui_" + std::string(info->name()) + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~FilesTest() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }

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

 private:
  fs::path dir_;
  fs::path previous_;
};

using Names = std::vector<std::string>;

TEST_F(FilesTest, FindEntryMatchesDosPatternsWithoutRegardToCase) {
  for (const char* name : {"CONFIG.VEQ", "test.veq", "abc.txt", "ABC", "abcd.txt", "a.veq.bak",
                           "VeryLongFileName123.veq", ".hidden.veq"}) {
    Touch(name);
  }
  fs::create_directory("DIR.VEQ");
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

TEST_F(FilesTest, FindEntryStates) {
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

TEST_F(FilesTest, FindEntryLooksInTheDirectoryOfThePattern) {
  fs::create_directory("logs");
  Touch("logs/OLD.LOG");
  Touch("NEW.LOG");
  EXPECT_EQ(FindAll("logs/*.log", 0), Names{"OLD.LOG"});
}

TEST_F(FilesTest, ListFilesShows95NamesAndTheArrow) {
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.VEQ", i);
    Touch(name);
  }
  Touch("OTHER.TXT");
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.Write("old contents");
  rig.toolkit.ListFiles("*.veq");

  // Five columns of 19, 15 apart, from window column 2.
  for (int i = 0; i < 95; ++i) {
    const int column = 1 + (i / 19) * 15 + 2;  // screen column of window column
    const int row = 3 + i % 19 + 1;
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.VEQ", i);
    EXPECT_EQ(rig.screen.RowText(row, column, column + 7), name);
  }
  EXPECT_EQ(rig.screen.RowText(22, 63, 73), "F094.VEQ  \x19");
  EXPECT_EQ(rig.screen.RowText(4, 2, 13), " F000.VEQ   ");
  for (int row = 4; row <= 22; ++row) {
    EXPECT_EQ(rig.screen.RowText(row).find("F095"), std::string::npos);
    EXPECT_EQ(rig.screen.RowText(row).find("OTHER"), std::string::npos);
  }
}

TEST_F(FilesTest, ListFilesWithFewNamesHasNoArrow) {
  Touch("B.VEQ");
  Touch("A.VEQ");
  rig.toolkit.SelectWindow(kDataWindow);
  rig.toolkit.ListFiles("*.VEQ");
  EXPECT_EQ(rig.screen.RowText(4, 2, 10), " A.VEQ   ");
  EXPECT_EQ(rig.screen.RowText(5, 2, 10), " B.VEQ   ");
  EXPECT_EQ(rig.screen.RowText(6, 2, 78), std::string(77, ' '));
}

}  // namespace
}  // namespace veq::ui
