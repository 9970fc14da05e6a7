/*
 * Checks what MainScreen draws on an 80 by 25 text screen: the frame, the centred configuration
 * name, and the indicators for ring usage, line errors, clock and XON/XOFF. A test changes the
 * ring or the settings behind the screen, lets simulated time pass through RefreshFor, and reads
 * cells back by column and row. What changes in the ring shows only once a refresh meets a new
 * second, so the indicator tests run 1200 ms before they look.
 */
#include <gtest/gtest.h>

#include "capture/CommParams.h"
#include "platform/SerialPort.h"
#include "shell/MainScreen.h"
#include "support/line_rig.h"

namespace veq::shell {
namespace {

constexpr int64_t kMs = 1'000'000;

// The screen is built from members of LineRig, which exist by then because a base is constructed
// before the members of the derived class. Drawing the frame and forcing the status gives each
// test a complete screen to start from.
struct StatusRig : display::testing::LineRig {
  MainScreen screen{ui.toolkit, ring, time, ui.clock, comm, transmit};

  StatusRig() {
    screen.DrawMainScreen();
    screen.ForceStatusRefresh();
  }
  // Stores under the ring's interrupt lock and with a fixed stamp of zero, so lsr is all that
  // differs between two calls.
  void StoreCharacter(uint8_t lsr) {
    capture::FixedTickSource stamp({0, 0});
    const capture::InterruptGuard guard(ring.InterruptLock());
    ring.StoreCharacter(capture::kChannelPrimary, 'A', lsr, 0, stamp);
  }
  // Refreshes on every tick for a while: a refresh draws once the second has changed.
  void RefreshFor(int64_t ns) {
    const int64_t end = ui.clock.MonotonicNs() + ns;
    // Steps of 10 ms make 120 refreshes out of 1200 ms, which is longer than a second and so meets
    // a change of second wherever it began.
    while (ui.clock.MonotonicNs() < end) {
      ui.clock.Advance(10 * kMs);
      screen.RefreshStatus();
    }
  }
  uint8_t Char(int column, int row) { return ui.screen.CharAt(column, row); }
  uint8_t Attr(int column, int row) { return ui.screen.AttrAt(column, row); }
};

TEST(MainScreen, FrameRowsAsLaidOut) {
  StatusRig rig;
  rig.screen.ShowConfigName("CONFIG.VEQ");
  const ui::TextScreen& s = rig.ui.screen;
  EXPECT_EQ(s.RowText(1, 1, 80), std::string("\xC9") + std::string(77, '\xCD') + "\xBB ");
  EXPECT_EQ(s.RowText(2, 20, 44), "               VEQ V4.05 ");
  EXPECT_EQ(s.RowText(3), std::string("\xCC") + std::string(31, '\xCD') + "\xB5 CONFIG.VEQ \xC6" +
                              std::string(32, '\xCD') + "\xB9 ");
  EXPECT_EQ(s.RowText(23, 55, 68), "\xCD\xCB" + std::string(10, '\xCD') + "\xCB\xCD");
  EXPECT_EQ(s.RowText(24, 56, 57), "\xBA ");
  EXPECT_EQ(s.RowText(24, 66, 80), " \xBA F10  Help \xBA ");
  EXPECT_EQ(s.RowText(25, 55, 68), "\xCD\xCA" + std::string(10, '\xCD') + "\xCA\xCD");
  // The last screen cell is never written.
  EXPECT_EQ(rig.Char(80, 25), ' ');
}

TEST(MainScreen, LongConfigNamesStayCentred) {
  StatusRig rig;
  const std::string name(38, 'N');
  rig.screen.ShowConfigName(name);
  // The 38 characters fill columns 21 to 58, with 17 bars to the left and 18 to the right. The odd
  // bar falls on the right for the shorter name too, with 31 and 32.
  EXPECT_EQ(rig.ui.screen.RowText(3, 2, 20), std::string(17, '\xCD') + "\xB5 ");
  EXPECT_EQ(rig.ui.screen.RowText(3, 59, 61), " \xC6\xCD");
  EXPECT_EQ(rig.Char(79, 3), 0xB9);
}

TEST(MainScreen, UsageColoursFollowTheFillAndTheOverflow) {
  struct Case {
    uint16_t usage;
    bool overflow;
    const char* text;
    // From 74 to 75 percent 0x1E becomes 0x9E, the same colours with the top bit set. An overflow
    // gives 0x9C whether the fill is 0 or 99.
    uint8_t attr;
  } cases[] = {
      {74, false, " 74%", 0x1E},
      {75, false, " 75%", 0x9E},
      {0, true, "  0%", 0x9C},
      {99, true, " 99%", 0x9C},
  };
  for (const Case& c : cases) {
    StatusRig rig;
    if (c.overflow) {
      for (int i = 0; i < 8000; ++i) rig.StoreCharacter(0);
    }
    rig.ring.SetRingUsage(c.usage);
    rig.RefreshFor(1200 * kMs);
    EXPECT_EQ(rig.ui.screen.RowText(24, 51, 54), c.text) << c.usage;
    EXPECT_EQ(rig.Attr(51, 24), c.attr) << c.usage;
  }
}

TEST(MainScreen, ErrorIndicatorIgnoresParityInNineBitMode) {
  struct Case {
    uint8_t lsr;
    // Code 14 lets a parity error show. Under 19 a parity bit blanks the indicator even with a
    // framing error beside it, while overrun or break alone still shows.
    uint8_t parityCode;
    char shown;
  } cases[] = {
      {0, 14, ' '},
      {platform::kLsrDataReady, 14, ' '},
      {platform::kLsrParity, 14, 'E'},
      {platform::kLsrFraming, 14, 'E'},
      {platform::kLsrOverrun, 19, 'E'},
      {platform::kLsrBreak, 19, 'E'},
      {platform::kLsrParity, 19, ' '},
      {platform::kLsrParity | platform::kLsrFraming, 19, ' '},
  };
  for (const Case& c : cases) {
    StatusRig rig;
    rig.comm.Settings().codes.ParityCode = c.parityCode;
    rig.StoreCharacter(c.lsr);
    rig.RefreshFor(1200 * kMs);
    EXPECT_EQ(rig.Char(55, 24), c.shown) << int(c.lsr) << " " << int(c.parityCode);
    if (c.shown == 'E') {
      EXPECT_EQ(rig.Attr(55, 24), 0x9C);
    }
  }
}

TEST(MainScreen, IndicatorsChangeOnlyWhenTheSecondChanges) {
  StatusRig rig;
  rig.RefreshFor(1200 * kMs);
  // Find the start of a second, then change the usage within it.
  const std::string clock = rig.ui.screen.RowText(24, 58, 65);
  while (rig.ui.screen.RowText(24, 58, 65) == clock) rig.RefreshFor(10 * kMs);
  rig.ring.SetRingUsage(42);
  // The loop above stops within 10 ms of a new second, so 500 ms more stay inside that second and
  // the next 700, 1200 in all, pass its end.
  rig.RefreshFor(500 * kMs);
  EXPECT_EQ(rig.ui.screen.RowText(24, 51, 54), "  0%");
  rig.RefreshFor(700 * kMs);
  EXPECT_EQ(rig.ui.screen.RowText(24, 51, 54), " 42%");
}

TEST(MainScreen, XonXoffShownOnlyWhileHandshakingIsOn) {
  StatusRig rig;
  rig.RefreshFor(1200 * kMs);
  EXPECT_EQ(rig.ui.screen.RowText(2, 11, 14), "    ");
  rig.transmit.ToggleXonXoff();
  // The toggle draws at once without a refresh, unlike the ring's XON state below, which waits for
  // the next change of second.
  EXPECT_EQ(rig.ui.screen.RowText(2, 11, 14), "XON ");
  // An XOFF received.
  rig.ring.SetXonState(false);
  rig.RefreshFor(1200 * kMs);
  EXPECT_EQ(rig.ui.screen.RowText(2, 11, 14), "XOFF");
  EXPECT_EQ(rig.Attr(11, 2), 0x9C);
  rig.ring.SetXonState(true);
  rig.RefreshFor(1200 * kMs);
  EXPECT_EQ(rig.ui.screen.RowText(2, 11, 14), "XON ");
  EXPECT_EQ(rig.Attr(11, 2), 0x1E);
}

TEST(MainScreen, IndicatorsKeepTheirColoursWhateverTheCallerDrawsIn) {
  StatusRig rig;
  rig.transmit.ToggleXonXoff();
  rig.StoreCharacter(platform::kLsrFraming);
  // A display that just wrote secondary-channel data, or a dialog in inverse.
  for (const uint8_t callerAttr : {rig.ui.toolkit.HighlightAttr(), rig.ui.toolkit.InverseAttr()}) {
    rig.ui.screen.SetAttribute(callerAttr);
    rig.RefreshFor(1200 * kMs);
    EXPECT_EQ(rig.Attr(58, 24), 0x1E) << "clock, caller " << int(callerAttr);
    EXPECT_EQ(rig.ui.screen.RowText(2, 11, 14), "XON ");
    EXPECT_EQ(rig.Attr(11, 2), 0x1E) << "XON, caller " << int(callerAttr);
    EXPECT_EQ(rig.Char(55, 24), 'E');
    // The caller goes on in its own colour.
    EXPECT_EQ(rig.ui.screen.Attribute(), callerAttr);
  }
}

}  // namespace
}  // namespace veq::shell
