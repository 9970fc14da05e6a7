#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "shell/Review.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanAltF10 = platform::kScanAltF1 + 9;

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}

// HEX line n: "L" and n in five digits, then ten '_': sixteen bytes and no line end among them.
std::string Line(int n) {
  char text[17];
  std::snprintf(text, sizeof text, "L%05d__________", n);
  return text;
}

std::string HexOf(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, " %02X", static_cast<uint8_t>(c));
    text += pair;
  }
  return text;
}

struct ReviewRig : ShellRig {
  explicit ReviewRig(int rows = 25) {
    terminal.SetRows(rows);
    app_ = &Build();
    app_->StartUp();
    RunFor(10 * kMs);
  }
  void Receive(int from, int to) {
    std::string bytes;
    for (int n = from; n <= to; ++n) {
      bytes += Line(n);
      if (bytes.size() >= 1600 || n == to) {
        com1.DeliverNow(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        RunFor(20 * kMs);
        bytes.clear();
      }
    }
  }
  void Key(platform::KeyStroke key) {
    keyboard.Push(key);
    app_->MainLoopPass();
  }
  void Type(std::string_view text) {
    int64_t at = In(kMs);
    for (const char c : text) keys.At(at += kMs, Char(static_cast<uint8_t>(c)));
    keys.At(at + kMs, Char(platform::kKeyEnter));
  }
  // What the terminal shows, once presented.
  std::string Shown(int row, int from = 1, int to = 80) {
    app_->Toolkit().Present();
    std::string text;
    for (int column = from; column <= to; ++column) {
      text.push_back(static_cast<char>(terminal.LastFrame().At(column, row).ch));
    }
    return text;
  }
  uint8_t ShownAttr(int column, int row) {
    app_->Toolkit().Present();
    return terminal.LastFrame().At(column, row).attr;
  }
  // The screen row showing HEX line n, 0 when none.
  int RowShowing(int n) {
    for (int row = 4; row <= app_->Screen().Rows() - 3; ++row) {
      if (Shown(row, 62, 77) == Line(n)) return row;
    }
    return 0;
  }
  Application* app_ = nullptr;
};

TEST(Review, PgUpShowsTheRowsAboveAndTheViewStaysWhileDataArrives) {
  ReviewRig rig;
  rig.Receive(1, 5000);
  // 18 lines and the cursor's: lines 4983 to 5000 are live.
  ASSERT_EQ(rig.RowShowing(5000), 21);
  rig.Key(Extended(platform::kScanPgUp));
  ASSERT_TRUE(rig.app->History().Active());
  EXPECT_EQ(rig.RowShowing(4981), 21);
  EXPECT_EQ(rig.Shown(21, 2, 49), HexOf(Line(4981)));
  EXPECT_EQ(rig.Shown(2, 46, 69), "REVIEW 19 rows back     ");
  EXPECT_EQ(rig.Shown(24, 3, 34), "Keys not sent  / find  End: live");

  // Reception, the history and the live window go on underneath; the view stays.
  rig.Receive(5001, 5010);
  EXPECT_EQ(rig.RowShowing(4981), 21);
  EXPECT_EQ(rig.Shown(2, 46, 69), "REVIEW 29 rows back     ");
  EXPECT_EQ(rig.app->Screen().RowText(21, 62, 77), Line(5010));

  // Up and Down by a row, PgDn by a window, not past the live window.
  rig.Key(Extended(platform::kScanUp));
  EXPECT_EQ(rig.RowShowing(4981), 22);
  rig.Key(Extended(platform::kScanDown));
  rig.Key(Extended(platform::kScanPgDn));
  rig.Key(Extended(platform::kScanPgDn));
  EXPECT_EQ(rig.Shown(2, 46, 69), "REVIEW 0 rows back      ");
  EXPECT_EQ(rig.RowShowing(5010), 21);

  // Home: the oldest row.
  rig.Key(Extended(platform::kScanHome));
  EXPECT_EQ(rig.RowShowing(1), 4);

  // End: the live window with what arrived.
  rig.Key(Extended(platform::kScanEnd));
  EXPECT_FALSE(rig.app->History().Active());
  EXPECT_EQ(rig.RowShowing(5010), 21);
  EXPECT_EQ(rig.Shown(2, 46, 69), std::string(24, ' '));
  EXPECT_NE(rig.Shown(24, 3, 34), "Keys not sent  / find  End: live");
}

TEST(Review, EscReturnsWithoutTheQuitQuestionAndTypedKeysAreNotSent) {
  ReviewRig rig;
  rig.Receive(1, 40);
  rig.Key(Extended(platform::kScanUp));
  rig.Key(Char('x'));
  rig.Key(Char('y'));
  rig.RunFor(50 * kMs);
  EXPECT_TRUE(rig.com1.Sent().empty());
  EXPECT_TRUE(rig.app->History().Active());
  rig.Key(Char(platform::kKeyEsc));
  EXPECT_FALSE(rig.app->History().Active());
  EXPECT_FALSE(rig.terminal.Showed(27, 13, "Return to DOS?"));
  // Live again: typed keys go to the line.
  rig.Key(Char('z'));
  rig.RunFor(50 * kMs);
  EXPECT_FALSE(rig.com1.Sent().empty());
}

TEST(Review, HomeClearsTheWindowAndTheHistoryKeepsWhatWasCleared) {
  ReviewRig rig;
  rig.Receive(1, 5);
  rig.Key(Extended(platform::kScanHome));
  EXPECT_EQ(rig.app->Screen().RowText(4, 62, 77), std::string(16, ' '));
  EXPECT_EQ(rig.app->Screen().KeptRows().Size(), 5u);
  // Alt F10 empties the ring, not the history.
  rig.Key(Extended(kScanAltF10));
  EXPECT_EQ(rig.app->Screen().KeptRows().Size(), 5u);
  rig.Key(Extended(platform::kScanPgUp));
  EXPECT_NE(rig.RowShowing(1), 0);
  EXPECT_NE(rig.RowShowing(5), 0);
}

TEST(Review, SlashFindsTextOrHexBytesAcrossALinesEndAndNFindsTheNext) {
  ReviewRig rig;
  rig.Receive(1, 5000);
  rig.Key(Extended(platform::kScanPgUp));

  // The end of line 119 and the start of line 120, as bytes.
  rig.Type("5F 5F 4C 30 30 31 32 30");
  rig.Key(Char('/'));
  const int row = rig.RowShowing(120);
  ASSERT_NE(row, 0);
  EXPECT_EQ(rig.RowShowing(119), row - 1);
  // Highlighted: the last two entries of line 119 and the first six of line 120.
  const uint8_t inverse = rig.app->Toolkit().InverseAttr();
  EXPECT_EQ(rig.ShownAttr(3, row), inverse);
  EXPECT_EQ(rig.ShownAttr(62, row), inverse);
  EXPECT_EQ(rig.ShownAttr(67, row), inverse);
  EXPECT_NE(rig.ShownAttr(68, row), inverse);
  EXPECT_EQ(rig.ShownAttr(77, row - 1), inverse);
  EXPECT_NE(rig.ShownAttr(75, row - 1), inverse);

  // Text: the nearest earlier row holding it, then n for the one before, N back.
  rig.Type("L0004");
  rig.Key(Char('/'));
  EXPECT_NE(rig.RowShowing(49), 0);
  EXPECT_EQ(rig.ShownAttr(62, rig.RowShowing(49)), inverse);
  rig.Key(Char('n'));
  EXPECT_EQ(rig.ShownAttr(62, rig.RowShowing(48)), inverse);
  rig.Key(Char('N'));
  EXPECT_EQ(rig.ShownAttr(62, rig.RowShowing(49)), inverse);

  rig.Type("ZZZ");
  rig.Key(Char('/'));
  rig.RunFor(10 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Not found"));
  EXPECT_TRUE(rig.app->History().Active());
}

TEST(Review, TheStatusFieldsComeBackAfterTheSearchPrompt) {
  // The prompt takes row 24 from column 2; the overflow warning in the usage field must stay,
  // whether a search was made or the prompt was left with Esc.
  for (const bool searched : {true, false}) {
    ReviewRig rig;
    rig.Receive(1, 100);
    rig.app->Ring().NoteOverflow();
    rig.RunFor(1100 * kMs);
    ASSERT_EQ(rig.Shown(24, 51, 54), "  0%");
    rig.Key(Extended(platform::kScanPgUp));
    if (searched) {
      rig.Type("L0004");
    } else {
      rig.keys.At(rig.In(kMs), Char(platform::kKeyEsc));
    }
    rig.Key(Char('/'));
    EXPECT_EQ(rig.Shown(24, 51, 54), "  0%") << searched;
    EXPECT_EQ(rig.ShownAttr(51, 24), rig.app->Toolkit().HighlightBlinkAttr()) << searched;
  }
}

TEST(Review, TheHintStaysWhileTheStatusLineIsDrawnAgainUnderIt) {
  // Continuous transmission under RTS/CTS handshaking draws the line's fields (RTS) anew with
  // every string; a rate change reported by a tap does too.
  constexpr uint8_t kScanF7 = 0x41;
  constexpr std::string_view kHint = "Keys not sent  / find  End: live";
  ReviewRig rig;
  rig.Receive(1, 100);
  rig.app->Transmit().Settings().ModemControlBits = capture::kMcrDtr;
  rig.app->Transmit().Settings().RtsCtsMode = true;
  rig.app->Comm().ReprogramPorts();
  rig.com1.SetModemInputs(platform::kMsrCts);
  rig.app->Strings().String(1).SetText("<1>");
  rig.Key(Extended(kScanF7));
  rig.RunFor(50 * kMs);
  rig.Key(Extended(platform::kScanPgUp));
  ASSERT_TRUE(rig.app->History().Active());
  ASSERT_EQ(rig.Shown(24, 3, 34), kHint);
  const size_t sentBefore = rig.com1.Sent().size();
  rig.RunFor(2100 * kMs);
  EXPECT_GT(rig.com1.Sent().size(), sentBefore);
  EXPECT_TRUE(rig.app->History().Active());
  EXPECT_EQ(rig.Shown(24, 3, 34), kHint);
  // Leaving review gives the line back its fields.
  rig.Key(Extended(platform::kScanEnd));
  EXPECT_NE(rig.Shown(24, 3, 34), kHint);
}

TEST(Review, SearchPatternsAndHexRowBytes) {
  EXPECT_EQ(ParseSearch("41 42 0d").bytes, "AB\r");
  EXPECT_TRUE(ParseSearch("41 42 0d").hex);
  for (const char* text : {"414", "hello", "41 4", "4G", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseSearch(text).hex);
    EXPECT_EQ(ParseSearch(text).bytes, text);
  }
  std::vector<platform::Cell> row(ui::History::kWidth);
  const std::string entries = " 41 ^M BK FF";
  for (size_t i = 0; i < entries.size(); ++i) row[i].ch = static_cast<uint8_t>(entries[i]);
  EXPECT_EQ(HexRowBytes(row), (std::vector<int>{0x41, 0x0D, -1, 0xFF}));
}

}  // namespace
}  // namespace veq::shell
