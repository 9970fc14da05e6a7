#include <gtest/gtest.h>

#include <string>
#include <utility>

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

}  // namespace
}  // namespace veq::shell
