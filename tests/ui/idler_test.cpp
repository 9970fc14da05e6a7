/*
 * Checks when the toolkit sends frames to the terminal and how a stop request gets a waiting
 * dialog to end. Time is a fake clock, so limits can be tested to the millisecond. The stop tests
 * raise a flag at a set time and wake the waiter; the toolkit then throws once from a wait, and
 * later waits return at once so the program can close down.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using testing::ToolkitRig;

TEST(Present, SendsOnlyChangedFramesAndAtMostEvery16MsWhileBusy) {
  ToolkitRig rig;
  rig.toolkit.Present();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.toolkit.Present();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.screen.Write("x");
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  // 15 ms after the last frame is still too early; the next millisecond makes the changed frame
  // due.
  rig.clock.Advance(15'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.clock.Advance(1'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 2);
  EXPECT_EQ(rig.terminal.LastFrame().At(1, 1).ch, 'x');
  // However much time has passed, an unchanged screen isn't sent again.
  rig.clock.Advance(100'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 2);
  rig.screen.Write("y");
  rig.toolkit.Idle(10);
  EXPECT_EQ(rig.terminal.PresentCount(), 3);
}

// A signal at a fake time: it wakes the waiter, and the stop check holds from then on.
class StopTest : public ::testing::Test, public platform::FakeClock::Listener {
 protected:
  StopTest() {
    rig.clock.AddListener(*this);
    rig.toolkit.SetStopCheck([this] { return signalled; });
  }
  // Taken off the list while the rig and its clock still exist, since members are destroyed after
  // this body.
  ~StopTest() override { rig.clock.RemoveListener(*this); }

  std::optional<int64_t> NextDueNs() const override {
    // Once signalled there is nothing more to wait for, so the clock gets no further due time from
    // here.
    return signalled ? std::nullopt : std::optional<int64_t>(stopNs);
  }
  void DeliverDue(int64_t nowNs) override {
    if (signalled || nowNs < stopNs) return;
    // Set before the waiter is woken, so the stop check already holds when the wait returns.
    signalled = true;
    rig.waiter.Notify();
  }

  ToolkitRig rig;
  int64_t stopNs = 2'000'000'000;
  bool signalled = false;
};

TEST_F(StopTest, WaitingDialogLeavesWithStopRequestedOnce) {
  rig.screen.Write("the user's screen");
  const platform::Frame first = std::as_const(rig.screen).Frame();
  rig.toolkit.SaveScreen();  // the first page, as start-up keeps it
  rig.screen.Write("main screen");
  rig.toolkit.SaveScreen();
  rig.toolkit.PushWindow();
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.ClearWindow();
  std::string text;
  // No key is ever scripted, so only the stop at 2 s can end the edit.
  EXPECT_THROW(rig.toolkit.EditLine(text, "", 1, 1, 10), StopRequested);
  EXPECT_EQ(rig.clock.MonotonicNs(), stopNs);

  // The way out: nothing throws or waits any more.
  EXPECT_NO_THROW(rig.toolkit.Idle(10));
  uint8_t ch = 0;
  // Starts at a value other than 0, so the check below proves that WaitKey wrote it.
  uint8_t scan = 0xFF;
  rig.toolkit.WaitKey(ch, scan);
  EXPECT_EQ(ch, platform::kKeyEsc);
  EXPECT_EQ(scan, 0);
  const int64_t before = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage("closing");
  EXPECT_EQ(rig.clock.MonotonicNs(), before);

  // Unwinding drops the pages of the dialogs left by the exception, so the restore after it finds
  // the first page saved.
  rig.toolkit.UnwindDialogs();
  rig.toolkit.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, first.cells);
}

TEST_F(StopTest, AWaitedMessageEndsAtTheStopWithoutThrowing) {
  stopNs = 1'500'000'000;
  rig.screen.Write("kept");
  const platform::Frame before = std::as_const(rig.screen).Frame();
  EXPECT_NO_THROW(rig.toolkit.ShowMessageAndWait("\aDisk full"));
  EXPECT_LE(rig.clock.MonotonicNs(), stopNs + 100'000'000);
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, before.cells);
  EXPECT_TRUE(signalled);
  // The message ended without using up the exception, so the next idle wait throws it.
  EXPECT_THROW(rig.toolkit.Idle(-1), StopRequested);
}

TEST_F(StopTest, NoStopNoThrow) {
  stopNs = 5'000'000'000;
  // Enter comes at 3 s, before the stop at 5 s, so the edit ends normally.
  rig.keys.At(3'000'000'000, {'\r', 0, false});
  std::string text = "ok";
  EXPECT_TRUE(rig.toolkit.EditLine(text, "", 1, 1, 10));
}

}  // namespace
}  // namespace veq::ui
