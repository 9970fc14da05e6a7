/*
 * Checks the messages that Toolkit lays over row 24 for a limited time. A message is merged in
 * only when a frame is presented, so the tests compare three things: the screen's own cells, the
 * last frame the terminal received, and a copy taken before the message. Time is simulated, which
 * lets them step to the exact nanosecond at which a message ends. They also cover the queue of
 * later messages, the counting of repeats, and the variant that blocks until a key or the time
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/toolkit_rig.h"

namespace veq::ui {
namespace {

using platform::CursorShape;
using testing::ToolkitRig;

constexpr int64_t kMessageNs = Messages::kMessageNs;

// Starts each test from a data window with text and a cursor away from its corner, so that damage
// to either by a message would show.
class ShowMessageTest : public ::testing::Test {
 protected:
  ShowMessageTest() {
    rig.toolkit.ChooseColourSet(true);
    rig.toolkit.NormalColour();
    rig.toolkit.SelectWindow(kDataWindow);
    rig.screen.Write("received data");
    rig.screen.GotoXY(4, 2);
    // The const Frame() is read on purpose: the non-const one counts as a change to the screen.
    before = std::as_const(rig.screen).Frame();
  }
  // Row 24 from column 2 as presented now.
  std::string Shown() {
    // LastFrame() holds only what was last presented, so without this call the row could be out of
    // date.
    rig.toolkit.Present();
    std::string row;
    for (int column = 2; column <= 55; ++column) {
      row.push_back(static_cast<char>(rig.terminal.LastFrame().At(column, 24).ch));
    }
    return row;
  }
  // Pads to the 54 cells of columns 2 to 55. The text must not be longer than that, since the
  // subtraction is unsigned.
  static std::string Field(const std::string& text) {
    return text + std::string(54 - text.size(), ' ');
  }
  void ExpectScreenAsBefore() {
    rig.toolkit.Present();
    EXPECT_EQ(rig.terminal.LastFrame(), std::as_const(rig.screen).Frame());
    // Compares only the cells with the earlier copy; the line above already checks the whole frame
    // against the screen's present state.
    EXPECT_EQ(rig.terminal.LastFrame().cells, before.cells);
  }

  ToolkitRig rig;
  platform::Frame before;
};

TEST_F(ShowMessageTest, LiesOverTheScreenWithoutWaitingAndGoesAfterItsTime) {
  const std::string text = "123456789012345678901234567890123456789012345678901234567890";
  const int64_t start = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage(text);
  EXPECT_EQ(rig.clock.MonotonicNs(), start);
  // The screen itself is untouched: what is drawn beneath the message stays the caller's.
  EXPECT_EQ(std::as_const(rig.screen).Frame().cells, before.cells);
  // The text has 60 characters, so the last six are cut off.
  EXPECT_EQ(Shown(), text.substr(0, 54));
  const platform::Frame& shown = rig.terminal.LastFrame();
  // 0x9C is the blinking highlight of the colour set chosen in the fixture.
  for (int column = 2; column <= 55; ++column) EXPECT_EQ(shown.At(column, 24).attr, 0x9C);
  EXPECT_EQ(shown.At(56, 24), before.At(56, 24));
  EXPECT_EQ(shown.cursor, CursorShape::Hidden);

  // An idle wait for ever ends when the message's time is up, and the message is gone.
  rig.toolkit.Idle(-1);
  EXPECT_EQ(rig.clock.MonotonicNs() - start, kMessageNs);
  rig.toolkit.Idle(0);
  ExpectScreenAsBefore();
  EXPECT_EQ(rig.terminal.LastFrame().cursor, CursorShape::Underline);
}

TEST_F(ShowMessageTest, LeadingBellsSoundAndControlCharactersShowAsGlyphs) {
  rig.toolkit.ShowMessage("\aCannot find <A\r\nB>");
  // The leading bell sounds as soon as the message is shown, before any frame is presented, and
  // takes up no cell.
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  // CR and LF stay on the message line as their glyphs (0Dh, 0Ah), the row below untouched.
  EXPECT_EQ(Shown(), Field("Cannot find <A\r\nB>"));
  EXPECT_EQ(rig.terminal.LastFrame().At(1, 25), before.At(1, 25));
}

TEST_F(ShowMessageTest, ShortTextBlanksTheRestOfTheFieldInTheNormalColour) {
  // Filling the row with '=' reveals the exact extent of the field: column 1 stays, 7 letters and
  // 47 blanks cover columns 2 to 55, and 25 signs remain.
  for (int column = 1; column <= 80; ++column) rig.screen.Frame().At(column, 24).ch = '=';
  rig.toolkit.ShowMessage("\aNo file");
  rig.toolkit.Present();
  const platform::Frame& shown = rig.terminal.LastFrame();
  std::string row;
  for (int column = 1; column <= 80; ++column)
    row.push_back(static_cast<char>(shown.At(column, 24).ch));
  EXPECT_EQ(row, "=No file" + std::string(47, ' ') + std::string(25, '='));
  // Column 9 is the first blank after "No file", which ends in column 8.
  EXPECT_EQ(shown.At(9, 24).attr, rig.toolkit.NormalAttr());
}

TEST_F(ShowMessageTest, AKeyIsDeliveredAsUsualAndEndsTheMessage) {
  rig.toolkit.ShowMessage("COM1 is /dev/pts/3: open it as a serial device");
  // The first key both ends the message and reaches the caller, so no typing is lost to a message.
  rig.keyboard.PushText("abc");
  std::string typed;
  uint8_t ch = 0;
  uint8_t scan = 0;
  while (rig.toolkit.PollKey(ch, scan)) typed.push_back(static_cast<char>(ch));
  EXPECT_EQ(typed, "abc");
  ExpectScreenAsBefore();
}

TEST_F(ShowMessageTest, WhatIsDrawnBeneathShowsOnceItIsGone) {
  rig.toolkit.ShowMessage("\aCOM1 lost");
  // Column 51 lies inside the message's field, so the new cell must stay hidden until the message
  // has gone.
  rig.screen.Frame().At(51, 24) = platform::Cell{'9', 0x9E};
  EXPECT_EQ(Shown(), Field("COM1 lost"));
  rig.clock.Advance(kMessageNs);
  rig.toolkit.Present();
  EXPECT_EQ(rig.terminal.LastFrame(), std::as_const(rig.screen).Frame());
  EXPECT_EQ(rig.terminal.LastFrame().At(51, 24), (platform::Cell{'9', 0x9E}));
}

TEST_F(ShowMessageTest, LaterMessagesWaitTheirTurnAndRepeatsAreCounted) {
  // A port that flaps: each loss and return again while the first message stands.
  rig.toolkit.ShowMessage("\aCOM1 lost");
  rig.toolkit.ShowMessage("COM1 reconnected");
  rig.toolkit.ShowMessage("\aCOM1 lost");
  rig.toolkit.ShowMessage("COM1 reconnected");
  rig.toolkit.ShowMessage("\aCOM1 lost");
  // Only the first loss sounds. Repeats raise the count of the message already shown or waiting,
  // without another bell or a second place in the queue.
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  EXPECT_EQ(Shown(), Field("COM1 lost (x3)"));
  // A repeat gives the message its full time again.
  rig.clock.Advance(kMessageNs - 1);
  EXPECT_EQ(Shown(), Field("COM1 lost (x3)"));
  rig.clock.Advance(1);
  // Both reconnect messages were merged while waiting, so they come up once, with their count.
  EXPECT_EQ(Shown(), Field("COM1 reconnected (x2)"));
  rig.clock.Advance(kMessageNs);
  ExpectScreenAsBefore();
}

TEST_F(ShowMessageTest, AKeyEndsOnlyTheMessageShownAndTheCountStaysInSight) {
  const std::string longText(60, 'L');
  rig.toolkit.ShowMessage("first");
  rig.toolkit.ShowMessage(longText);
  rig.toolkit.ShowMessage(longText);
  rig.keyboard.PushText("k");
  uint8_t ch = 0;
  uint8_t scan = 0;
  ASSERT_TRUE(rig.toolkit.PollKey(ch, scan));
  // The count takes 5 of the 54 cells, so the long text is cut to 49 to keep the count visible.
  EXPECT_EQ(Shown(), std::string(49, 'L') + " (x2)");
  // Its time starts when it comes up.
  rig.clock.Advance(kMessageNs - 1);
  EXPECT_EQ(Shown(), std::string(49, 'L') + " (x2)");
}

TEST_F(ShowMessageTest, OnlyTheNewestMessagesWait) {
  rig.toolkit.ShowMessage("shown");
  for (int i = 0; i < 20; ++i) rig.toolkit.ShowMessage("waiting " + std::to_string(i));
  rig.clock.Advance(kMessageNs);
  // When the queue is full the oldest waiting messages are dropped, so the next one up is the
  // first of the last kMaxWaiting.
  EXPECT_EQ(Shown(), Field("waiting " + std::to_string(20 - Messages::kMaxWaiting)));
}

TEST_F(ShowMessageTest, AWaitedMessageStaysUntilAKeyAndTakesIt) {
  const int64_t start = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessage("pushed aside");
  rig.keys.At(start + 1'050'000'000, {'x', 0, false});
  rig.toolkit.ShowMessageAndWait("\aDisk full");
  EXPECT_EQ(rig.clock.MonotonicNs() - start, 1'050'000'000);
  // Unlike a key that ends an ordinary message, this one is consumed and never reaches the caller.
  EXPECT_EQ(rig.keyboard.Pending(), 0u);
  // Must come before ExpectScreenAsBefore, which presents a new frame: the last frame still shows
  // the message from the time of waiting.
  EXPECT_TRUE(rig.terminal.LastFrame().At(2, 24).ch == 'D');
  ExpectScreenAsBefore();
}

TEST_F(ShowMessageTest, AWaitedMessageEndsAfterItsTime) {
  const int64_t start = rig.clock.MonotonicNs();
  rig.toolkit.ShowMessageAndWait("\aDisk full");
  EXPECT_EQ(rig.clock.MonotonicNs() - start, kMessageNs);
  ExpectScreenAsBefore();
}

}  // namespace
}  // namespace veq::ui
