// Alt F8, the split-file setup, and Alt F9, clearing the log files.
#include <gtest/gtest.h>

#include <string>

#include "logging/log_rig.h"
#include "platform/Keyboard.h"

namespace veq::logging::testing {
namespace {

// Runs the log screens against simulated keys, clock and files, and checks what they draw and what
// they leave in the settings and on disk. Both screen calls return when a queued key ends them, so
// a test queues its keys first and then makes the call. What shows in between is picked up by the
// refresh hook or read afterwards from the terminal's last frame. The limit steps and their texts
// are checked directly, without a screen.
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}
platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
const platform::KeyStroke kEsc{platform::kKeyEsc, 0, false};

TEST(SplitLadder, StepsAndEnds) {
  struct Case {
    int16_t from;
    int16_t up;
    int16_t down;
  };
  // The step is the leading power of ten, and going down from a power uses the smaller step: 100
  // goes up to 200 but down to 90. A value off the ladder moves by the same step, 15 to 25 or 5.
  // The ends, 10 and 30000, hold, and values outside them come back unchanged both ways.
  const Case cases[] = {
      {10, 20, 10},
      {90, 100, 80},
      {100, 200, 90},
      {900, 1000, 800},
      {1000, 2000, 900},
      {9000, 10000, 8000},
      {10000, 20000, 9000},
      {20000, 30000, 10000},
      {30000, 30000, 20000},
      {15, 25, 5},
      {5, 5, 5},
      {-3, -3, -3},
      {30001, 30001, 30001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(IncreaseSplitLimit(c.from), c.up);
    EXPECT_EQ(DecreaseSplitLimit(c.from), c.down);
  }
}

// The display changes unit at 1000 KB, although rotation counts 1024 bytes to a KB. The trailing
// blanks belong to the text: "1 MB" with its three blanks is 7 characters, enough to cover the 6
// of a "900 KB" drawn before it.
TEST(SplitLadder, ShownInKbOrMb) {
  EXPECT_EQ(SplitLimitText(10), "10 KB   ");
  EXPECT_EQ(SplitLimitText(900), "900 KB   ");
  EXPECT_EQ(SplitLimitText(1000), "1 MB   ");
  EXPECT_EQ(SplitLimitText(30000), "30 MB   ");
}

struct ScreenRig : LogRig {
  // Data window row (1-19) as text.
  std::string Row(int row, int from = 1, int to = 77) {
    // Window row 1 is screen row 4 and window column 1 is screen column 2.
    return ui.screen.RowText(row + 3, from + 1, to + 1);
  }
  void Keys(std::initializer_list<platform::KeyStroke> keys) {
    // Keys are stamped 1 ms apart, the first 1 ms from now, so they arrive in list order.
    int64_t at = ui.clock.MonotonicNs();
    for (const platform::KeyStroke& key : keys) ui.keys.At(at += 1'000'000, key);
  }
  // Reads the frame last sent to the terminal, not the screen buffer that Row reads. A prompt can
  // still be found here after the screen has been put back.
  std::string FrameRow(int row, int from, int to) {
    std::string text;
    for (int column = from; column <= to; ++column) {
      text.push_back(static_cast<char>(ui.terminal.LastFrame().At(column, row).ch));
    }
    return text;
  }
};

TEST(SplitFileSetup, TextFieldsAndKeys) {
  ScreenRig rig;
  rig.ui.screen.GotoXY(1, 1);
  rig.ui.screen.Write("data before");
  std::vector<std::string> fields;
  std::vector<std::string> firstScreen;
  rig.onRefresh = [&] {
    if (firstScreen.empty()) {
      for (int row = 1; row <= 17; ++row) firstScreen.push_back(rig.Row(row));
    }
    const std::string now = rig.Row(13, 1, 31) + "|" + rig.Row(14, 1, 31);
    // Refreshes that change nothing are dropped, so the list holds the sequence of states however
    // often the screen refreshes.
    if (fields.empty() || fields.back() != now) fields.push_back(now);
    // Screen rows 16 and 17 are window rows 13 and 14: the highlight has to be on the row with the
    // arrow.
    EXPECT_EQ(rig.ui.screen.AttrAt(3, rig.Row(13, 2, 3) == "->" ? 16 : 17),
              rig.ui.toolkit.HighlightAttr());
  };
  // On, down, 10 to 20, back to 10, a minus that stops at 10, F10 for help, up, an ignored x, off,
  // ESC. The minus at the bottom, F10 and x change neither field, which leaves seven states with
  // the starting one.
  rig.Keys({Char('+'), Extended(platform::kScanDown), Char('+'), Char('-'), Char('-'),
            Extended(platform::kScanF1 + 9), Extended(platform::kScanUp), Char('x'), Char('-'),
            kEsc});
  rig.logs.Screens().SplitFileSetup();

  ASSERT_EQ(firstScreen.size(), 17u);
  auto padded = [](std::string text) {
    text.resize(77, ' ');
    return text;
  };
  EXPECT_EQ(firstScreen[0], padded(""));
  EXPECT_EQ(firstScreen[1], padded("                           SPLIT FILE LOG"));
  EXPECT_EQ(firstScreen[3],
            padded(" With split file logging turned on the log file is not allowed to grow"));
  EXPECT_EQ(firstScreen[4],
            padded(" larger than the programmed limit. This is to avoid filling the disk."));
  EXPECT_EQ(firstScreen[5], padded(" Split file log works as follows:"));
  EXPECT_EQ(firstScreen[6],
            padded(" - If VEQ.LOG > Maximum size then VEQ.LOG is copied to VEQ_BAK.LOG."));
  EXPECT_EQ(firstScreen[7], padded("   After copying VEQ.LOG is cleared and logging proceeds."));
  EXPECT_EQ(firstScreen[8],
            padded("   When VEQ.LOG exceeds the limit again the process repeats itself."));
  EXPECT_EQ(firstScreen[9],
            padded(" Split file log is indicated by highlighting the L indicator."));
  EXPECT_EQ(firstScreen[10], padded(" Max file size is programmable between 10 KB and 30 MB."));
  EXPECT_EQ(firstScreen[15],
            padded("    Arrows  Parameter selection        +/- Parameter setting"));
  EXPECT_EQ(firstScreen[16], padded("    ESC     Previous screen"));

  // Here on and off tell whether the arrow stands on the row, not whether the split is YES or NO.
  const std::string on0 = " -> Split file log on:      ";
  const std::string off0 = "    Split file log on:      ";
  const std::string on1 = " -> Max log file size: ";
  const std::string off1 = "    Max log file size: ";
  const std::vector<std::string> expected = {
      on0 + "NO |" + off1 + "10 KB   ", on0 + "YES|" + off1 + "10 KB   ",
      off0 + "YES|" + on1 + "10 KB   ", off0 + "YES|" + on1 + "20 KB   ",
      off0 + "YES|" + on1 + "10 KB   ", on0 + "YES|" + off1 + "10 KB   ",
      on0 + "NO |" + off1 + "10 KB   ",
  };
  EXPECT_EQ(fields, expected);
  EXPECT_FALSE(rig.settings.SplitFileOn);
  EXPECT_EQ(rig.settings.SplitLimitKb, 10);
  EXPECT_EQ(rig.help.shown, 1);
  EXPECT_GE(rig.indicatorDraws, 9);
  // The screen as it was.
  EXPECT_EQ(rig.Row(1, 1, 11), "data before");
}

TEST(SplitFileSetup, CountdownNotResetByANewLimit) {
  ScreenRig rig;
  rig.settings.SplitFileOn = true;
  rig.Transactions().ToggleFileLog();
  EXPECT_EQ(rig.Writer().SplitCountdown(), 9);
  rig.Keys({Extended(platform::kScanDown), Char('+'), kEsc});
  rig.logs.Screens().SplitFileSetup();
  EXPECT_EQ(rig.settings.SplitLimitKb, 20);
  EXPECT_EQ(rig.Writer().SplitCountdown(), 9);
}

TEST(ClearLogFiles, KeysChooseTheFiles) {
  struct Case {
    const char* name;
    bool on;
    platform::KeyStroke key;
    bool asciiCleared;
    bool binaryCleared;
  };
  // Each key is tried with the logs open or closed, since clearing has to work on a file whose log
  // is off too.
  const Case cases[] = {
      {"ENTER, both on", true, Char(platform::kKeyEnter), true, true},
      {"ENTER, both off", false, Char(platform::kKeyEnter), true, true},
      {"a, both on", true, Char('a'), true, false},
      {"A, both off", false, Char('A'), true, false},
      {"b, both on", true, Char('b'), false, true},
      {"B, both off", false, Char('B'), false, true},
      {"another key, both on", true, Char('x'), false, false},
      {"an extended key, both off", false, Extended(platform::kScanF1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    rig.files.Put("VEQ.LOG", "old text\r\n");
    rig.files.Put("VEQ_BIN.LOG", "old bytes");
    if (c.on) {
      rig.Transactions().ToggleFileLog();
      rig.Ascii().ToggleBinaryLog();
    }
    rig.ui.screen.GotoXY(1, 1);
    rig.ui.screen.Write("data");
    rig.Keys({c.key});
    rig.logs.Screens().ClearLogFiles();
    // Taken from the last frame, as the call has already returned and restored the data below.
    EXPECT_EQ(rig.FrameRow(24, 2, 55), " Clear (A)scii or (B)inary logfile, ENTER for both:   ");
    EXPECT_EQ(rig.settings.FileLogOn, c.on);
    EXPECT_EQ(rig.settings.BinaryLogOn, c.on);
    const std::string oldAscii = "old text\r\n" + (c.on ? LogRig::Header() : "");
    // A text log cleared while on holds one header and nothing else; cleared while off, it is
    // empty. The binary log has no header in either state.
    EXPECT_EQ(rig.File("VEQ.LOG"), c.asciiCleared ? (c.on ? LogRig::Header() : "") : oldAscii);
    EXPECT_EQ(rig.File("VEQ_BIN.LOG"), c.binaryCleared ? "" : "old bytes");
    if (c.on) {
      // Logging goes on into the emptied files.
      rig.Primary('z');
      EXPECT_EQ(rig.File("VEQ_BIN.LOG"), c.binaryCleared ? "z" : "old bytesz");
    } else {
      // Clearing a file whose log is off must not leave it open.
      EXPECT_EQ(rig.files.OpenCount("VEQ.LOG") + rig.files.OpenCount("VEQ_BIN.LOG"), 0);
    }
    EXPECT_EQ(rig.Row(1, 1, 4), "data");
  }
}

}  // namespace
}  // namespace veq::logging::testing
