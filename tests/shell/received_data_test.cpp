#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "display/HexText.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanAltE = platform::LetterScan('E');

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}

TEST(ReceivedData, BytesFromTheLineShowInHexModeFromStartUp) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  EXPECT_EQ(rig.Row(2, 3, 5), "HEX");
  const uint8_t bytes[] = {0x00, 0x41, 0x1B, 0xFF};
  rig.com1.DeliverNow(bytes);
  rig.RunFor(50 * kMs);
  // Screen columns: the entries from column 3, the text from column 62, in the first row below
  // the frame line.
  EXPECT_EQ(rig.Row(4, 2, 14), " 00 41 1B FF ");
  EXPECT_EQ(rig.Row(4, 62, 66), ".A.\xFF ");
  EXPECT_EQ(app.Data().DisplayCursor().column, 65);
}

TEST(ReceivedData, AltEStepsThroughTheModesOnTheMainScreen) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const uint8_t a[] = {'A'};
  for (const char* label : {"TTY", "CNT", "cnt", "tty", "HEX"}) {
    rig.com1.DeliverNow(a);
    rig.RunFor(20 * kMs);
    rig.keyboard.Push(Extended(kScanAltE));
    app.MainLoopPass();
    EXPECT_EQ(rig.Row(2, 3, 5), label);
    // Each step starts with an empty window.
    EXPECT_EQ(rig.Row(4, 2, 78), std::string(77, ' ')) << label;
    if (std::string(label) == "CNT") {
      rig.com1.DeliverNow(a);
      rig.RunFor(20 * kMs);
      EXPECT_EQ(rig.Row(4, 2, 11), "P:41H 'A' ");
      rig.keyboard.Push(Extended(platform::kScanHome));
      app.MainLoopPass();
      EXPECT_EQ(rig.Row(4, 2, 78), std::string(77, ' '));
      EXPECT_EQ(app.Screen().WhereX(), 1);
    }
  }
}

// Thousands of events at once, which the main loop takes in runs between its looks at the keys
// and the status line: every byte reaches the screen, VEQ.LOG, VEQ_BIN.LOG and the capture in
// order, with the framing errors marked and the modem changes among them drawn.
TEST(ReceivedData, ALongStreamReachesTheScreenTheLogsAndTheCaptureWhole) {
  ShellRig rig;
  Application& app = rig.Build({"--capture", "run.csv"});
  app.StartUp();
  for (const uint8_t letter : {'B', 'L'}) {
    rig.keyboard.Push(Extended(platform::LetterScan(letter)));
    app.MainLoopPass();
  }
  std::vector<uint8_t> bytes;
  std::vector<std::string> entries;  // as the screen and the log show them
  int events = 0;
  const uint8_t inputs[] = {0, platform::kMsrCts, platform::kMsrCts | platform::kMsrDsr};
  for (const uint8_t msr : inputs) {
    rig.com1.SetModemInputs(msr);
    events += msr != 0 ? 1 : 0;
    std::vector<platform::RxByte> chunk;
    for (int i = 0; i < 1000; ++i) {
      // Every value but the newline character, so that each line holds 16.
      auto c = static_cast<uint8_t>(bytes.size() * 7 % 255 + 1);
      if (c == 0x0A) c = 0;
      const uint8_t lsr = i % 333 == 100 ? platform::kLsrFraming : 0;
      chunk.push_back({c, lsr, msr, rig.clock.MonotonicNs()});
      bytes.push_back(c);
      entries.push_back(lsr != 0 ? "FE" : display::HexText(c));
    }
    events += static_cast<int>(chunk.size());
    rig.com1.DeliverNow(chunk);
  }
  rig.RunFor(100 * kMs);

  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), std::string(bytes.begin(), bytes.end()));
  const std::string captured = rig.files.Contents("run.csv").value_or("");
  EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), events + 1);
  // The entries of the log's lines, one after another: " XX" each from the line's start (a
  // marked character has a mark in place of its code and no text).
  std::vector<std::string> logged;
  std::istringstream log(rig.files.Contents("VEQ.LOG").value_or(""));
  for (std::string line; std::getline(log, line);) {
    if (line.find("TRANSACTION LOG") != std::string::npos) continue;
    for (size_t k = 0;
         k + 2 < line.size() && line[k] == ' ' && line[k + 1] != ' ' && line[k + 2] != ' ';
         k += 3) {
      logged.push_back(line.substr(k + 1, 2));
    }
  }
  // All but the line still open.
  ASSERT_GT(logged.size(), entries.size() - 16);
  EXPECT_EQ(logged, std::vector<std::string>(entries.begin(), entries.begin() + logged.size()));
  // 3000 entries: the cursor's row holds the last 8, the row above it the 16 before.
  const int row = app.Screen().WhereY() + 3;
  auto shown = [&](int r) {
    std::istringstream hex(rig.Row(r, 2, 50));
    std::vector<std::string> row;
    for (std::string entry; hex >> entry;) row.push_back(entry);
    return row;
  };
  EXPECT_EQ(shown(row), std::vector<std::string>(entries.end() - 8, entries.end()));
  EXPECT_EQ(shown(row - 1), std::vector<std::string>(entries.end() - 24, entries.end() - 8));
  // CTS and DSR on, DCD off.
  EXPECT_EQ(rig.Row(24, 37, 48), "CTS DSR DCD ");
  EXPECT_EQ(app.Screen().AttrAt(41, 24), app.Toolkit().HighlightAttr());
  EXPECT_EQ(app.Screen().AttrAt(45, 24), app.Toolkit().NormalAttr());
}

TEST(ReceivedData, SmallBurstsRedrawTheTerminalAtMostEvery16MsAndTheLastIsShownInTime) {
  // A line that sends a few bytes every 4 ms wakes the loop 250 times a second; each wake
  // redrawing the terminal would cost more than showing the bytes.
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.RunFor(50 * kMs);
  const int64_t start = rig.clock.MonotonicNs();
  const uint8_t burst[] = {0x11, 0x22, 0x33, 0x44};
  for (int n = 0; n < 100; ++n) rig.com1.ScheduleBytes(start + n * 4 * kMs, burst);
  const int before = rig.terminal.PresentCount();
  rig.RunFor(400 * kMs);
  EXPECT_LE(rig.terminal.PresentCount() - before, 400 / 16 + 2);
  EXPECT_GE(rig.terminal.PresentCount() - before, 400 / 16 - 2);
  // The last burst reaches the terminal within the interval.
  rig.RunFor(17 * kMs);
  EXPECT_EQ(rig.terminal.LastFrame(), std::as_const(app.Screen()).Frame());
}

// A reader hands its bytes over and then wakes the loop, which has often taken them by then:
// the wake that brings nothing new must not draw the screen before its interval either.
TEST(ReceivedData, AWakeThatBringsNothingNewDoesNotRedrawBeforeTheInterval) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.RunFor(50 * kMs);
  const uint8_t burst[] = {0x11, 0x22, 0x33, 0x44};
  // Delivered between two passes: the loop takes the bytes before it waits, and its wait then
  // ends at once for the wake that brought them.
  const auto deliverAndTake = [&] {
    const int presents = rig.terminal.PresentCount();
    rig.com1.DeliverNow(burst);
    for (int pass = 0; pass < 10 && app.Ring().WordCount() != 0; ++pass) app.MainLoopPass();
    app.MainLoopPass();
    return presents;
  };
  deliverAndTake();
  const int first = rig.terminal.PresentCount();
  const int64_t firstNs = rig.clock.MonotonicNs();
  ASSERT_EQ(deliverAndTake(), first);
  // A pass draws before it waits: the time it starts at is the time it draws at.
  int64_t redrawnNs = -1;
  for (int pass = 0; pass < 20 && redrawnNs < 0; ++pass) {
    const int64_t passNs = rig.clock.MonotonicNs();
    app.MainLoopPass();
    if (rig.terminal.PresentCount() > first) redrawnNs = passNs;
  }
  EXPECT_GE(redrawnNs, firstNs + 16 * kMs);
  EXPECT_EQ(rig.terminal.PresentCount(), first + 1);
  EXPECT_EQ(rig.terminal.LastFrame(), std::as_const(app.Screen()).Frame());
}

}  // namespace
}  // namespace veq::shell
