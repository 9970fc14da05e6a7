#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;

// Line n of HEX lines (from 1, up to 127): sixteen times 80h + n, which is no line end.
uint8_t LineByte(int line) {
  return static_cast<uint8_t>(0x80 | line);
}

std::vector<uint8_t> HexLines(int from, int to) {
  std::vector<uint8_t> bytes;
  for (int line = from; line <= to; ++line) bytes.insert(bytes.end(), 16, LineByte(line));
  return bytes;
}

std::string HexEntries(int line) {
  const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += ' ';
    text += digits[LineByte(line) >> 4];
    text += digits[LineByte(line) & 0xF];
  }
  return text;
}

struct HeightRig : ShellRig {
  explicit HeightRig(int rows) {
    terminal.SetRows(rows);
    Build();
    app->StartUp();
    RunFor(10 * kMs);
  }
  void Receive(const std::vector<uint8_t>& bytes) {
    com1.DeliverNow(bytes);
    RunFor(50 * kMs);
  }
  // The HEX entries of a screen row, as HexEntries gives them.
  std::string Entries(int row) { return Row(row, 2, 49); }
};

TEST(ScreenHeight, TheDataWindowTakesEveryRowAndTheStatusRowsStayAtTheBottom) {
  for (const int rows : {24, 25, 50}) {
    SCOPED_TRACE(rows);
    HeightRig rig(rows);
    ui::TextScreen& s = rig.app->Screen();
    ASSERT_EQ(s.Rows(), rows);
    EXPECT_EQ(s.WindowTop(), 4);
    EXPECT_EQ(s.WindowBottom(), rows - 3);
    EXPECT_EQ(rig.Row(rows - 2, 55, 68), "\xCD\xCB" + std::string(10, '\xCD') + "\xCB\xCD");
    EXPECT_EQ(rig.Row(rows - 1, 66, 80), " \xBA F10  Help \xBA ");
    EXPECT_EQ(rig.Row(rows, 55, 68), "\xCD\xCA" + std::string(10, '\xCD') + "\xCA\xCD");
    EXPECT_EQ(rig.Row(rows - 1, 1, 2), "\xBA ");
    EXPECT_EQ(rig.Row(rows - 1, 37, 40), "CTS ");
    EXPECT_EQ(rig.Row(rows - 3, 79, 79), "\xBA");

    // HEX fills the window: as many lines as it has rows scroll the first away, for the line
    // the cursor stands on.
    const int height = rows - 6;
    rig.Receive(HexLines(1, height));
    EXPECT_EQ(rig.Entries(4), HexEntries(2));
    EXPECT_EQ(rig.Entries(rows - 4), HexEntries(height));
    EXPECT_EQ(rig.Entries(rows - 3), std::string(48, ' '));
    EXPECT_EQ(rig.app->Screen().KeptRows().Size(), 1u);
  }
}

TEST(ScreenHeight, AResizeRedrawsAtTheNewHeightAndKeepsWhatWasShown) {
  HeightRig rig(50);
  rig.Receive(HexLines(1, 60));
  // 44 rows: lines 18 to 60 and the empty line the cursor stands on.
  ASSERT_EQ(rig.Entries(46), HexEntries(60));

  rig.terminal.SetRows(24);
  rig.RunFor(10 * kMs);
  ASSERT_EQ(rig.app->Screen().Rows(), 24);
  EXPECT_EQ(rig.Entries(4), HexEntries(44));
  EXPECT_EQ(rig.Entries(20), HexEntries(60));
  EXPECT_EQ(rig.Row(21, 2, 49), std::string(48, ' '));
  EXPECT_EQ(rig.Row(23, 66, 80), " \xBA F10  Help \xBA ");
  EXPECT_EQ(rig.Row(2, 3, 5), "HEX");
  // The display goes on where it was.
  rig.Receive(HexLines(61, 61));
  EXPECT_EQ(rig.Entries(4), HexEntries(45));
  EXPECT_EQ(rig.Entries(20), HexEntries(61));

  // Growing again brings the rows above back from the history.
  rig.terminal.SetRows(50);
  rig.RunFor(10 * kMs);
  EXPECT_EQ(rig.Entries(4), HexEntries(19));
  EXPECT_EQ(rig.Entries(46), HexEntries(61));
  EXPECT_EQ(rig.Entries(47), std::string(48, ' '));
  EXPECT_EQ(rig.Row(49, 66, 80), " \xBA F10  Help \xBA ");

  // A window that is not full loses only the rows its cursor's line needs.
  rig.app->Toolkit().SelectWindow(ui::kDataWindow);
  rig.keyboard.Push({0, platform::kScanHome, false});
  rig.app->MainLoopPass();
  rig.Receive(HexLines(101, 120));
  rig.terminal.SetRows(24);
  rig.RunFor(10 * kMs);
  EXPECT_EQ(rig.Entries(4), HexEntries(104));
  EXPECT_EQ(rig.Entries(20), HexEntries(120));
  rig.terminal.SetRows(50);
  rig.RunFor(10 * kMs);
  EXPECT_EQ(rig.Entries(4), HexEntries(101));
  EXPECT_EQ(rig.Entries(23), HexEntries(120));

  // Below 80x24 the screen stays as it is (the terminal asks to be enlarged).
  rig.terminal.SetRows(20);
  rig.RunFor(10 * kMs);
  EXPECT_EQ(rig.app->Screen().Rows(), 50);
}

TEST(ScreenHeight, TheQuitQuestionIsCentredOnTheDataWindow) {
  for (const int rows : {24, 25, 50}) {
    SCOPED_TRACE(rows);
    HeightRig rig(rows);
    rig.keyboard.Push({platform::kKeyEsc, 0, false});
    rig.keys.At(rig.In(100 * kMs), {'n', 0, false});
    rig.app->MainLoopPass();
    const int top = (4 + rows - 3) / 2 - 3;
    EXPECT_TRUE(rig.terminal.Showed(27, top + 2, "Return to DOS? (Y/N)"));
  }
}

TEST(ScreenHeight, TheHelpPromptStandsAboveTheWindowsLastLine) {
  for (const int rows : {24, 25, 50}) {
    SCOPED_TRACE(rows);
    HeightRig rig(rows);
    rig.keyboard.Push({0, platform::kScanF10, false});
    rig.keys.At(rig.In(100 * kMs), {platform::kKeyEsc, 0, false});
    rig.app->MainLoopPass();
    // Window line 18 on 80x24 and 80x25, the last but one of a taller window.
    const int row = rows == 50 ? 46 : 21;
    EXPECT_TRUE(rig.terminal.Showed(2, row, " Help 1/21")) << rows;
  }
}

}  // namespace
}  // namespace veq::shell
