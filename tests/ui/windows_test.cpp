#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::CursorShape;
using testing::ToolkitRig;

struct WindowState {
  int preset, x1, y1, x2, y2, x, y;
  bool operator==(const WindowState&) const = default;
};

WindowState StateOf(ToolkitRig& rig) {
  const TextScreen& s = rig.screen;
  return {rig.toolkit.CurrentPreset(),
          s.WindowLeft(),
          s.WindowTop(),
          s.WindowRight(),
          s.WindowBottom(),
          s.WhereX(),
          s.WhereY()};
}

TEST(Toolkit, PresetsSetTheirWindows) {
  struct Case {
    int preset;
    WindowState expected;
  };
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

TEST(Toolkit, NumbersWithoutAPresetChangeNothing) {
  for (const int preset : {2, 3, 5, -1, 100}) {
    SCOPED_TRACE(preset);
    ToolkitRig rig;
    rig.toolkit.SelectWindow(kDataWindow);
    rig.screen.GotoXY(7, 3);
    const WindowState before = StateOf(rig);
    rig.toolkit.SelectWindow(preset);
    EXPECT_EQ(StateOf(rig), before);
  }
}

TEST(Toolkit, WindowAndScreenStacksRestoreCellsWindowAndCursor) {
  ToolkitRig rig;
  Toolkit& tk = rig.toolkit;
  tk.SelectWindow(kDataWindow);
  rig.screen.Write("data window text");
  rig.screen.GotoXY(5, 6);
  const WindowState outer = StateOf(rig);
  const platform::Frame outerFrame = std::as_const(rig.screen).Frame();

  tk.SaveScreen();
  tk.PushWindow();
  tk.SelectWindow(kLowerDataWindow);
  rig.screen.GotoXY(3, 2);
  rig.screen.Write("inner");
  const platform::Frame innerFrame = std::as_const(rig.screen).Frame();

  tk.SaveScreen();
  tk.PushWindow();
  tk.SelectWindow(kWholeScreen);
  rig.screen.SetAttribute(0x70);
  rig.screen.ClearWindow();
  tk.DrawBox(10, 10, 30, 14);
  tk.PopWindow();
  tk.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, innerFrame.cells);
  EXPECT_EQ(StateOf(rig), (WindowState{4, 2, 15, 78, 22, 8, 2}));

  tk.PopWindow();
  tk.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, outerFrame.cells);
  EXPECT_EQ(StateOf(rig), outer);
  // Neither the screen copies nor the window stack touch the colour.
  EXPECT_EQ(rig.screen.Attribute(), 0x70);
}

TEST(Toolkit, PopWindowReturnsToThePresetAfterADirectWindow) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.GotoXY(4, 4);
  rig.toolkit.PushWindow();
  rig.screen.SetWindow(20, 10, 60, 14);
  EXPECT_EQ(rig.toolkit.CurrentPreset(), kDataWindow);
  rig.toolkit.PopWindow();
  EXPECT_EQ(StateOf(rig), (WindowState{1, 2, 4, 78, 22, 4, 4}));
}

TEST(Toolkit, CursorStackIsWindowRelative) {
  ToolkitRig rig;
  rig.toolkit.SelectWindow(kDataWindow);
  rig.screen.GotoXY(10, 2);
  rig.toolkit.PushCursor();
  rig.toolkit.SelectWindow(kLowerDataWindow);
  rig.toolkit.PopCursor();
  EXPECT_EQ(rig.screen.WhereX(), 10);
  EXPECT_EQ(rig.screen.WhereY(), 2);
  EXPECT_EQ(rig.screen.Frame().cursorRow, 16);
}

TEST(Toolkit, ColourRolesOfBothSets) {
  struct Case {
    bool colour;
    std::array<uint8_t, 6> roles;
  };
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
    const std::array<void (Toolkit::*)(), 6> select = {
        &Toolkit::NormalColour,         &Toolkit::NormalBlinkColour, &Toolkit::HighlightColour,
        &Toolkit::HighlightBlinkColour, &Toolkit::InverseColour,     &Toolkit::InverseColour2};
    for (size_t i = 0; i < select.size(); ++i) {
      (tk.*select[i])();
      EXPECT_EQ(rig.screen.Attribute(), c.roles[i]);
    }
  }
}

TEST(Toolkit, StartupAttributeFollowsTheTerminal) {
  ToolkitRig colour(true);
  EXPECT_TRUE(colour.toolkit.IsColourMode());
  EXPECT_EQ(colour.screen.Attribute(), 0x0E);
  ToolkitRig mono(false);
  EXPECT_FALSE(mono.toolkit.IsColourMode());
  EXPECT_EQ(mono.screen.Attribute(), 0x0F);
}

TEST(Toolkit, SetCursorShapes) {
  struct Case {
    bool shown, block;
    CursorShape shape;
  };
  const Case cases[] = {{false, false, CursorShape::Hidden},
                        {false, true, CursorShape::Hidden},
                        {true, false, CursorShape::Underline},
                        {true, true, CursorShape::Block}};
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
  rig.toolkit.DrawBox(1, 1, 3, 3);
  EXPECT_EQ(rig.screen.RowText(4, 1, 5), " \xC9\xCD\xBB ");
  EXPECT_EQ(rig.screen.RowText(5, 1, 5), " \xBA \xBA ");
  EXPECT_EQ(rig.screen.RowText(6, 1, 5), " \xC8\xCD\xBC ");
  EXPECT_EQ(rig.screen.AttrAt(4, 6), 0x1C);
}

TEST(DrawBox, InvalidBoxesDrawNothing) {
  const std::array<int, 4> boxes[] = {{5, 5, 5, 10},  {5, 5, 10, 5},  {10, 5, 5, 10},
                                      {0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 10},
                                      {1, 1, 10, 26}};
  for (const auto& b : boxes) {
    ToolkitRig rig;
    const platform::Frame before = std::as_const(rig.screen).Frame();
    rig.toolkit.DrawBox(b[0], b[1], b[2], b[3]);
    EXPECT_EQ(std::as_const(rig.screen).Frame(), before)
        << b[0] << "," << b[1] << "," << b[2] << "," << b[3];
  }
}

class ShowMessageTest : public ::testing::Test {
 protected:
  ShowMessageTest() {
    rig.toolkit.ChooseColourSet(true);
    rig.toolkit.NormalColour();
    rig.toolkit.SelectWindow(kDataWindow);
    rig.screen.Write("received data");
    rig.screen.GotoXY(4, 2);
    before = std::as_const(rig.screen).Frame();
  }
  void ExpectRestored() {
    EXPECT_EQ(std::as_const(rig.screen).Frame().cells, before.cells);
    EXPECT_EQ(StateOf(rig), (WindowState{1, 2, 4, 78, 22, 4, 2}));
    EXPECT_EQ(rig.screen.CursorShape(), CursorShape::Underline);
    EXPECT_EQ(rig.screen.Attribute(), rig.toolkit.NormalAttr());
    // The restored screen counts as a change, so the terminal gets it back too.
    rig.toolkit.Present();
    EXPECT_EQ(rig.terminal.LastFrame().cells, before.cells);
  }
  double SecondsSince(int64_t start) const { return (rig.clock.MonotonicNs() - start) / 1e9; }

  ToolkitRig rig;
  platform::Frame before;
};

TEST_F(ShowMessageTest, CutsAt54AndRestoresTheScreen) {
  const std::string text = "123456789012345678901234567890123456789012345678901234567890";
  const int64_t start = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage(text);
  // What the user saw is the last frame presented while the message waited.
  const platform::Frame& shown = rig.terminal.LastFrame();
  for (int column = 2; column <= 55; ++column) {
    EXPECT_EQ(shown.At(column, 24).ch, text[static_cast<size_t>(column - 2)]);
    EXPECT_EQ(shown.At(column, 24).attr, 0x9C);
  }
  EXPECT_EQ(shown.At(56, 24), before.At(56, 24));
  EXPECT_EQ(shown.cursor, CursorShape::Hidden);
  EXPECT_GE(SecondsSince(start), 3.9);
  EXPECT_LT(SecondsSince(start), 4.0);
  ExpectRestored();
}

TEST_F(ShowMessageTest, ShortTextBlanksTheRestOfTheField) {
  for (int column = 1; column <= 80; ++column) rig.screen.Frame().At(column, 24).ch = '=';
  before = std::as_const(rig.screen).Frame();
  rig.toolkit.ShowMessage("\aNo file");
  const platform::Frame& shown = rig.terminal.LastFrame();
  std::string row;
  for (int column = 1; column <= 80; ++column)
    row.push_back(static_cast<char>(shown.At(column, 24).ch));
  EXPECT_EQ(row, "=No file" + std::string(47, ' ') + std::string(25, '='));
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  ExpectRestored();
}

TEST_F(ShowMessageTest, KeyEndsItEarlyAndIsConsumed) {
  const int64_t start = rig.clock.MonotonicNs();
  rig.keys.At(start + 1'050'000'000, {'x', 0, false});
  rig.toolkit.ShowMessage("wait");
  EXPECT_NEAR(SecondsSince(start), 1.05, 0.001);
  EXPECT_EQ(rig.keyboard.Pending(), 0u);
  ExpectRestored();
}

TEST_F(ShowMessageTest, KeyAlreadyWaitingEndsItAtOnce) {
  rig.keyboard.PushText("k");
  const int64_t start = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage("quick");
  EXPECT_EQ(SecondsSince(start), 0.0);
  EXPECT_EQ(rig.keyboard.Pending(), 0u);
  ExpectRestored();
}

TEST(Present, SendsOnlyChangedFramesAndAtMostEvery16MsWhileBusy) {
  ToolkitRig rig;
  rig.toolkit.Present();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.toolkit.Present();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.screen.Write("x");
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.clock.Advance(15'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 1);
  rig.clock.Advance(1'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 2);
  EXPECT_EQ(rig.terminal.LastFrame().At(1, 1).ch, 'x');
  rig.clock.Advance(100'000'000);
  rig.toolkit.PresentIfDue();
  EXPECT_EQ(rig.terminal.PresentCount(), 2);
  rig.screen.Write("y");
  rig.toolkit.Idle(10);
  EXPECT_EQ(rig.terminal.PresentCount(), 3);
}

TEST(Toolkit, IoFailedReportsOnceAndKeepsTheCode) {
  ToolkitRig rig;
  EXPECT_FALSE(rig.toolkit.IoFailed());
  rig.toolkit.SetIoFailed(28);
  EXPECT_TRUE(rig.toolkit.IoFailed());
  EXPECT_FALSE(rig.toolkit.IoFailed());
  EXPECT_EQ(rig.toolkit.LastIoError(), 28);
}

}  // namespace
}  // namespace veq::ui

namespace veq::ui {
namespace {

// A signal at a fake time: it wakes the waiter, and the stop check holds from then on.
class StopTest : public ::testing::Test, public platform::FakeClock::Listener {
 protected:
  StopTest() {
    rig.clock.AddListener(*this);
    rig.toolkit.SetStopCheck([this] { return signalled; });
  }
  ~StopTest() override { rig.clock.RemoveListener(*this); }

  std::optional<int64_t> NextDueNs() const override {
    return signalled ? std::nullopt : std::optional<int64_t>(stopNs);
  }
  void DeliverDue(int64_t nowNs) override {
    if (signalled || nowNs < stopNs) return;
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
  EXPECT_THROW(rig.toolkit.EditLine(text, "", 1, 1, 10), StopRequested);
  EXPECT_EQ(rig.clock.MonotonicNs(), stopNs);

  // The way out: nothing throws or waits any more.
  EXPECT_NO_THROW(rig.toolkit.Idle(10));
  uint8_t ch = 0;
  uint8_t scan = 0xFF;
  rig.toolkit.WaitKey(ch, scan);
  EXPECT_EQ(ch, platform::kKeyEsc);
  EXPECT_EQ(scan, 0);
  const int64_t before = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage("closing");
  EXPECT_EQ(rig.clock.MonotonicNs(), before);

  rig.toolkit.UnwindDialogs();
  rig.toolkit.RestoreScreen();
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, first.cells);
}

TEST_F(StopTest, MessageEndsAtTheStopWithoutThrowing) {
  stopNs = 1'500'000'000;
  rig.screen.Write("kept");
  const platform::Frame before = std::as_const(rig.screen).Frame();
  EXPECT_NO_THROW(rig.toolkit.ShowMessage("\aPort lost"));
  EXPECT_LE(rig.clock.MonotonicNs(), stopNs + 100'000'000);
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, before.cells);
  EXPECT_TRUE(signalled);
  EXPECT_THROW(rig.toolkit.Idle(-1), StopRequested);
}

TEST_F(StopTest, NoStopNoThrow) {
  stopNs = 5'000'000'000;
  rig.keys.At(3'000'000'000, {'\r', 0, false});
  std::string text = "ok";
  EXPECT_TRUE(rig.toolkit.EditLine(text, "", 1, 1, 10));
}

}  // namespace
}  // namespace veq::ui
