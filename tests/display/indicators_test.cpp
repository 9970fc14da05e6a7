#include "display/Indicators.h"

#include <gtest/gtest.h>

#include "support/line_rig.h"

namespace veq::display {
namespace {

constexpr uint8_t kNormal = 0x1E;
constexpr uint8_t kHighlight = 0x1C;

TEST(Indicators, LogLettersAndTheirColours) {
  struct Case {
    LogIndicators log;
    const char* shown;
    uint8_t attrs[5];
  } cases[] = {
      {{}, "     ", {kNormal, kNormal, kNormal, kNormal, kNormal}},
      {{true, true, true, false, true, true},
       "FTLBP",
       {kHighlight, kNormal, kNormal, kNormal, kNormal}},
      // L in the highlight while split-file logging is on.
      {{false, false, true, true, false, false},
       "  L  ",
       {kNormal, kNormal, kHighlight, kNormal, kNormal}},
      {{false, true, false, true, true, false},
       " T B ",
       {kNormal, kNormal, kNormal, kNormal, kNormal}},
  };
  for (const Case& c : cases) {
    testing::LineRig rig;
    rig.ui.screen.GotoXY(10, 10);
    rig.ui.toolkit.InverseColour();
    rig.indicators.DrawLogIndicators(c.log);
    EXPECT_EQ(rig.Row(2, 73, 77), c.shown);
    for (int i = 0; i < 5; ++i) {
      if (c.shown[i] != ' ') {
        EXPECT_EQ(rig.Attr(73 + i, 2), c.attrs[i]) << c.shown << " " << i;
      }
    }
    // The caller's cursor and colour are kept.
    EXPECT_EQ(rig.ui.screen.WhereX(), 10);
    EXPECT_EQ(rig.ui.screen.WhereY(), 10);
    EXPECT_EQ(rig.ui.screen.Attribute(), rig.ui.toolkit.InverseAttr());
  }
}

TEST(ModemSignals, APollDrawsAChangeAndLeavesAnUnchangedStatusAlone) {
  testing::LineRig rig(testing::LineRig::kSimLine);
  rig.comm.ResetCommParams();
  rig.sim.SetModemInputs(platform::kMsrCts | platform::kMsrDsr);
  rig.signals.PollModemSignals();
  EXPECT_EQ(rig.Row(24, 37, 51), "CTS DSR DCD RI ");
  EXPECT_EQ(rig.Attr(37, 24), kHighlight);
  EXPECT_EQ(rig.Attr(41, 24), kHighlight);
  EXPECT_EQ(rig.Attr(45, 24), kNormal);
  // The read cleared the change bits, so the next poll sees the status without them once.
  rig.signals.PollModemSignals();
  EXPECT_EQ(rig.transmitSettings.LastModemStatus, platform::kMsrCts | platform::kMsrDsr);
  // A mark in the field shows whether the next poll draws.
  rig.ui.screen.GotoXY(49, 24);
  rig.ui.screen.Write("X");
  rig.signals.PollModemSignals();
  EXPECT_EQ(rig.Row(24, 49, 49), "X");
  rig.sim.SetModemInputs(platform::kMsrCts | platform::kMsrDsr | platform::kMsrRi);
  rig.signals.PollModemSignals();
  EXPECT_EQ(rig.Row(24, 49, 51), "RI ");
  EXPECT_EQ(rig.Attr(49, 24), kHighlight);
}

}  // namespace
}  // namespace veq::display
