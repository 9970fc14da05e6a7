/*
 * Feeds events to the data display and checks the data window, the cursor, the mode label and what
 * a recording log received. DispatchEvent notes the ring usage of the event, lets an armed trigger
 * hold or release characters outside the CNT modes, and feeds the logs and, unless muted, the
 * window. The last test sends a long pseudo-random stream through each mode and checks that
 * nothing outside the window changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/DataDisplay.h"
#include "platform/SerialPort.h"
#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;
using testing::Padded;
using Logged = testing::RecordingLog::Logged;

// Tests that must hold in each mode loop over this list, so a mode added to the enum is covered
// only once it is added here too.
constexpr DisplayMode kAllModes[] = {DisplayMode::Hex, DisplayMode::Tty, DisplayMode::Cnt,
                                     DisplayMode::CntTraces, DisplayMode::TtyNoNewline};

bool WindowBlank(const DisplayRig& rig) {
  for (int row = 1; row <= 19; ++row) {
    if (rig.Row(row) != Padded("")) return false;
  }
  return true;
}

// Starting from HEX, five steps come round to HEX again. Two characters are sent before each step
// so that there is something to clear. HEX leaves the cursor at column 61, where its character
// part begins; the others start at column 1.
TEST(DataDisplay, AltEStepsThroughTheFiveModesAndClearsEachTime) {
  DisplayRig rig;
  const struct {
    const char* label;
    WindowPosition cursor;
  } steps[] = {
      {"TTY", {1, 1}}, {"CNT", {1, 1}}, {"cnt", {1, 1}}, {"tty", {1, 1}}, {"HEX", {61, 1}}};
  const int resetsBefore = rig.log.resets;
  int step = 0;
  for (const auto& expected : steps) {
    rig.Primary("AB");
    rig.data.CycleDisplayMode();
    ++step;
    EXPECT_EQ(rig.ui.screen.RowText(2, 3, 5), expected.label);
    EXPECT_TRUE(WindowBlank(rig)) << expected.label;
    EXPECT_EQ(rig.Cursor(), expected.cursor) << expected.label;
    EXPECT_EQ(rig.data.DisplayCursor(), expected.cursor) << expected.label;
    // A half-built log line is discarded at every step.
    EXPECT_EQ(rig.log.resets, resetsBefore + step);
  }
  EXPECT_EQ(rig.display.Mode, DisplayMode::Hex);
  // The label is drawn in its place without disturbing the data window.
  EXPECT_EQ(rig.ui.toolkit.CurrentPreset(), ui::kDataWindow);
  EXPECT_EQ(rig.ui.screen.AttrAt(3, 2), rig.Normal());
}

// Clearing with Home differs from a mode change in one point: the log's reset count stays as it
// was, so a half-built line is not discarded.
TEST(DataDisplay, HomeClearsWithoutTouchingTheLogLine) {
  DisplayRig rig;
  rig.Primary("ABC");
  const int resets = rig.log.resets;
  rig.data.ClearOnHome();
  EXPECT_TRUE(WindowBlank(rig));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{61, 1}));
  EXPECT_EQ(rig.data.DisplayCursor(), (WindowPosition{61, 1}));
  EXPECT_EQ(rig.log.resets, resets);
}

// Muting stops the window and the cursor, not the logs. The character log gets each byte with its
// channel and line status, the binary log just the bytes of both channels in order of arrival.
TEST(DataDisplay, LogsReceiveEveryCharacterAlsoWhenMuted) {
  for (const DisplayMode mode : {DisplayMode::Hex, DisplayMode::Tty, DisplayMode::TtyNoNewline}) {
    SCOPED_TRACE(static_cast<int>(mode));
    DisplayRig rig(mode);
    rig.log.asciiOn = true;
    rig.log.binaryOn = true;
    rig.display.MuteOn = true;
    const WindowPosition start = rig.Cursor();
    rig.Primary('A', platform::kLsrFraming);
    rig.Secondary('b');
    EXPECT_TRUE(WindowBlank(rig));
    EXPECT_EQ(rig.Cursor(), start);
    EXPECT_EQ(rig.log.chars,
              (std::vector<Logged>{{'A', false, platform::kLsrFraming}, {'b', true, 0}}));
    EXPECT_EQ(rig.log.binary, "Ab");
    EXPECT_TRUE(rig.log.texts.empty());
  }
}

TEST(DataDisplay, ModemChangesShowOnlyInTheCntModes) {
  for (const DisplayMode mode : kAllModes) {
    SCOPED_TRACE(static_cast<int>(mode));
    DisplayRig rig(mode);
    rig.log.asciiOn = true;
    rig.log.binaryOn = true;
    // The event carries the character 'x' to show that a modem event does not reach the character
    // or binary log. Each channel sends one, so the CNT modes log two texts.
    capture::LineEvent event = DisplayRig::Event(capture::kKindPrimaryModem, 'x', 0, 0x10);
    event.Usage = 33;
    rig.data.DispatchEvent(event);
    event.Kind = capture::kKindSecondaryModem;
    rig.data.DispatchEvent(event);
    const bool cnt = mode == DisplayMode::Cnt || mode == DisplayMode::CntTraces;
    EXPECT_EQ(WindowBlank(rig), !cnt);
    EXPECT_TRUE(rig.log.chars.empty());
    EXPECT_TRUE(rig.log.binary.empty());
    EXPECT_EQ(rig.log.texts.size(), cnt ? 2u : 0u);
    // The status line's usage follows every event.
    EXPECT_EQ(rig.ring.RingUsage(), 33);
  }
}

TEST(DataDisplay, CharactersHeldByTheTriggerAreShownWhenReleased) {
  DisplayRig rig;
  rig.trigger.armed = true;
  rig.log.asciiOn = true;
  rig.log.binaryOn = true;
  rig.Primary("ab");
  EXPECT_TRUE(WindowBlank(rig));
  EXPECT_TRUE(rig.log.chars.empty());
  EXPECT_TRUE(rig.log.binary.empty());
  // The released characters come before the current one.
  rig.Secondary('s');
  // The 's' arrived after a and b but stands before them, so the secondary character was not held;
  // '!' then releases the two held ones and follows them, giving sab!.
  rig.Primary('!');
  EXPECT_EQ(rig.Row(1, 61, 64), "sab!");
  EXPECT_EQ(rig.log.binary, "sab!");
  // Modem changes and the CNT modes leave the trigger alone.
  const int passes = rig.trigger.passes;
  rig.data.DispatchEvent(DisplayRig::Event(capture::kKindPrimaryModem, 0, 0, 0x10));
  rig.display.Mode = DisplayMode::Cnt;
  rig.Primary('c');
  EXPECT_EQ(rig.trigger.passes, passes);
  EXPECT_EQ(rig.log.binary, "sab!c");
}

// The character that meets the damaged mode is used up by the repair: the mode becomes HEX, the
// window is cleared and the label redrawn, while A reaches only the binary log. B is then the
// first one shown, as 42 at the left and as itself in column 61.
TEST(DataDisplay, ADamagedModeBecomesHexAndDropsThatCharacterFromTheScreen) {
  DisplayRig rig(DisplayMode::Tty);
  rig.log.asciiOn = true;
  rig.log.binaryOn = true;
  rig.Primary("xy\r\n");
  rig.display.Mode = static_cast<DisplayMode>(7);
  rig.data.DrawModeLabel();
  EXPECT_EQ(rig.ui.screen.RowText(2, 3, 5), "   ");
  const size_t logged = rig.log.chars.size();
  rig.Primary('A');
  EXPECT_EQ(rig.display.Mode, DisplayMode::Hex);
  EXPECT_TRUE(WindowBlank(rig));
  EXPECT_EQ(rig.ui.screen.RowText(2, 3, 5), "HEX");
  EXPECT_EQ(rig.log.chars.size(), logged);
  EXPECT_EQ(rig.log.binary, "xy\r\nA");
  // The next character stands where HEX mode puts it.
  rig.Primary('B');
  EXPECT_EQ(rig.Row(1), Padded(" 42" + std::string(57, ' ') + "B"));
}

TEST(DataDisplay, EveryEventSetsTheRingUsage) {
  DisplayRig rig;
  rig.trigger.armed = true;
  for (const uint16_t usage : {74, 75, 0}) {
    capture::LineEvent event = DisplayRig::Event(capture::kKindPrimaryChar, 'a');
    event.Usage = usage;
    // Held back by the trigger, the character still reports its event's usage.
    rig.data.DispatchEvent(event);
    EXPECT_EQ(rig.ring.RingUsage(), usage);
  }
}

TEST(DataDisplay, TheDisplayCursorFollowsEachCharacter) {
  DisplayRig rig(DisplayMode::Tty);
  rig.Primary("abc");
  EXPECT_EQ(rig.data.DisplayCursor(), (WindowPosition{4, 1}));
  // Moves the screen cursor without telling the display: the next character is written at the new
  // place, and the remembered cursor becomes 31,10.
  rig.ui.screen.GotoXY(30, 10);
  rig.Primary('d');
  EXPECT_EQ(rig.data.DisplayCursor(), (WindowPosition{31, 10}));
}

}  // namespace
}  // namespace veq::display

namespace veq::display {
namespace {

// Whatever arrives, in whatever mode and with whatever switches, stays inside the data window.
TEST(DataDisplay, NoByteValueReachesBeyondTheDataWindow) {
  for (const DisplayMode mode : kAllModes) {
    for (const bool switches : {false, true}) {
      SCOPED_TRACE(static_cast<int>(mode) * 2 + switches);
      DisplayRig rig(mode);
      rig.display.ControlCharsOn = switches;
      rig.display.TimestampsOn = switches;
      rig.display.ChannelIdentityOn = switches;
      rig.display.NationalLanguage = switches ? 1 : 0;
      rig.comm.NewlineBefore = switches;
      // 80 escape characters are more than the window's 77 columns, so this string alone could
      // overrun a row.
      rig.strings.String(75).SetText(std::string(80, '\x1B'));
      rig.driver.SetSecondaryOn(switches);
      const platform::Frame before = rig.ui.screen.Frame();
      uint32_t seed = 7;
      // The first 256 events go through every byte value without line errors; the rest are
      // pseudo-random. The fixed seed gives the same sequence on each run, and the unsigned
      // arithmetic may wrap freely.
      for (int i = 0; i < 4000; ++i) {
        seed = seed * 1103515245 + 12345;
        const auto c = static_cast<uint8_t>(i < 256 ? i : seed >> 16);
        const auto lsr = static_cast<uint8_t>(i < 256 ? 0 : (seed >> 8) & 0x1E);
        const uint8_t kinds[] = {capture::kKindPrimaryChar, capture::kKindSecondaryChar,
                                 capture::kKindPrimaryModem, capture::kKindSecondaryModem};
        capture::LineEvent event = DisplayRig::Event(kinds[(seed >> 4) & 3], c, lsr, c);
        event.Ticks = static_cast<uint16_t>(seed >> 3);
        event.TimerCount = static_cast<uint16_t>(seed);
        rig.data.DispatchEvent(event);
        ASSERT_GE(rig.ui.screen.WhereX(), 1);
        ASSERT_LE(rig.ui.screen.WhereX(), 77);
        ASSERT_LE(rig.ui.screen.WhereY(), 19);
      }
      const platform::Frame& after = rig.ui.screen.Frame();
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          if (row >= 4 && row <= 22 && column >= 2 && column <= 78) continue;
          // Cells outside rows 4 to 22 and columns 2 to 78 must keep their characters; their
          // attributes are not compared.
          ASSERT_EQ(after.At(column, row).ch, before.At(column, row).ch) << column << "," << row;
        }
      }
    }
  }
}

}  // namespace
}  // namespace veq::display
