#include <gtest/gtest.h>

#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::CursorShape;
using testing::StateOf;
using testing::ToolkitRig;
using testing::WindowState;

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

TEST_F(ShowMessageTest, LeadingBellsSoundAndControlCharactersShowAsGlyphs) {
  rig.toolkit.ShowMessage("\aCannot find <A\r\nB>");
  const platform::Frame& shown = rig.terminal.LastFrame();
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  // CR and LF stay on the message line as their glyphs (0Dh, 0Ah), the row below untouched.
  const std::string expected = "Cannot find <A\r\nB>";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown.At(2 + static_cast<int>(i), 24).ch, static_cast<uint8_t>(expected[i])) << i;
  }
  EXPECT_EQ(shown.At(1, 25), before.At(1, 25));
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

}  // namespace
}  // namespace veq::ui
