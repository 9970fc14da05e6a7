#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "capture/EventRing.h"
#include "capture/InterruptGuard.h"
#include "capture/TimeBase.h"
#include "platform/SerialPort.h"
#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;

// One event as a reader stores it.
struct Stored {
  bool modem = false;
  uint8_t channel = capture::kChannelPrimary;
  uint8_t c = 0;
  uint8_t lsr = 0;
  uint8_t msr = 0;
  capture::TickStamp stamp;
};

// Both channels, every byte value with more than their share of newline and control
// characters, line errors, and modem changes both as events of their own and carried by
// characters.
std::vector<Stored> MixedStream(std::mt19937& random, int events) {
  constexpr uint8_t kErrors[] = {platform::kLsrOverrun, platform::kLsrParity, platform::kLsrFraming,
                                 platform::kLsrBreak};
  std::vector<Stored> stream;
  uint8_t msr = platform::kMsrCts | platform::kMsrDsr;
  auto percent = [&random] { return std::uniform_int_distribution<int>(0, 99)(random); };
  for (int i = 0; i < events; ++i) {
    Stored e;
    e.stamp = {static_cast<uint16_t>(i / 16), static_cast<uint16_t>(i * 4099)};
    if (percent() < 2) {
      msr ^= percent() < 50 ? platform::kMsrCts : platform::kMsrDcd;
      e.modem = percent() < 50;
    } else {
      // Also the modem events that change nothing the screen shows.
      e.modem = percent() < 1;
    }
    e.msr = msr;
    if (!e.modem) {
      e.channel = percent() < 25 ? capture::kChannelSecondary : capture::kChannelPrimary;
      const int pick = percent();
      e.c = pick < 4    ? uint8_t{0x0A}
            : pick < 7  ? uint8_t{0x0D}
            : pick < 10 ? uint8_t{' '}
                        : static_cast<uint8_t>(random());
      e.lsr = platform::kLsrThre | platform::kLsrTemt;
      if (percent() < 3) e.lsr |= kErrors[random() % 4];
    }
    stream.push_back(e);
  }
  return stream;
}

void Store(capture::EventRing& ring, const std::vector<Stored>& stream) {
  const capture::InterruptGuard guard(ring.InterruptLock());
  for (const Stored& e : stream) {
    capture::FixedTickSource time(e.stamp);
    if (e.modem) {
      ring.StoreModemStatus(capture::kChannelPrimary, e.msr, time);
    } else {
      ring.StoreCharacter(e.channel, e.c, e.lsr, e.msr, time);
    }
  }
}

// Takes the next event into a rig's record as the main loop does, noting at which event the
// modem status had to be drawn anew.
bool Next(DisplayRig& rig, capture::LineEvent& event, uint8_t& shown, int taken,
          std::vector<int>& draws) {
  rig.driver.NextEvent(event);
  if (!event.Present) return false;
  if (event.ModemStatus != shown) {
    shown = event.ModemStatus;
    draws.push_back(taken);
  }
  return true;
}

// The same stream shown by two rigs: one takes every event on its own, the other takes a run
// after each event, of a random length up to a look's 64 events. After each step the two show
// the same frame and hold the same record and usage; at the end they have kept the same history
// and logged the same.
TEST(DispatchRun, ShowsAndLogsAMixedStreamExactlyAsEventByEvent) {
  struct Case {
    const char* what;
    std::function<void(DisplayRig&)> set;
    bool runs;  // whether runs can be taken at all
  };
  const Case cases[] = {
      {"plain", [](DisplayRig&) {}, true},
      {"no event log", [](DisplayRig& rig) { rig.log.keepEvents = false; }, true},
      {"logs on and muted",
       [](DisplayRig& rig) {
         rig.log.asciiOn = true;
         rig.log.binaryOn = true;
         rig.display.MuteOn = true;
       },
       true},
      {"logs on, control characters shown, Swedish",
       [](DisplayRig& rig) {
         rig.log.asciiOn = true;
         rig.display.ControlCharsOn = true;
         rig.display.NationalLanguage = 1;
       },
       true},
      {"newline CR before its line",
       [](DisplayRig& rig) {
         rig.comm.NewlineBefore = true;
         rig.comm.NewlineChar = 0x0D;
       },
       true},
      {"nine-bit multidrop, monochrome",
       [](DisplayRig& rig) {
         rig.comm.codes.ParityCode = capture::kParityNineBit;
         rig.ui.toolkit.ChooseColourSet(false);
         rig.ui.toolkit.NormalColour();
       },
       true},
      {"trigger armed", [](DisplayRig& rig) { rig.trigger.armed = true; }, false},
      {"frame gap", [](DisplayRig& rig) { rig.data.SetFrameGap(true, 0); }, false},
      {"TTY mode",
       [](DisplayRig& rig) {
         rig.display.Mode = DisplayMode::Tty;
         rig.data.ClearDataWindow();
       },
       false},
  };
  std::mt19937 random(22);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Stored> stream = MixedStream(random, 4000);
    DisplayRig one;
    DisplayRig block;
    for (DisplayRig* rig : {&one, &block}) {
      rig->log.keepEvents = true;
      c.set(*rig);
      Store(rig->ring, stream);
    }
    capture::LineEvent a;
    capture::LineEvent b;
    uint8_t shownA = 0xFF;
    uint8_t shownB = 0xFF;
    std::vector<int> drawsA;
    std::vector<int> drawsB;
    int taken = 0;
    int inRuns = 0;
    while (Next(block, b, shownB, taken, drawsB)) {
      block.data.DispatchEvent(b);
      const int most = std::uniform_int_distribution<int>(0, 64)(random);
      const int run = block.data.DispatchRun(b, most, shownB);
      ASSERT_LE(run, most);
      inRuns += run;
      for (int i = 0; i <= run; ++i) {
        ASSERT_TRUE(Next(one, a, shownA, taken + i, drawsA)) << taken + i;
        one.data.DispatchEvent(a);
      }
      taken += 1 + run;
      ASSERT_EQ(b, a) << taken;
      const DisplayRig& constOne = one;
      const DisplayRig& constBlock = block;
      ASSERT_EQ(constBlock.ui.screen.Frame(), constOne.ui.screen.Frame()) << taken;
      ASSERT_EQ(block.ui.screen.Attribute(), one.ui.screen.Attribute()) << taken;
      ASSERT_EQ(block.data.DisplayCursor(), one.data.DisplayCursor()) << taken;
      ASSERT_EQ(block.ring.RingUsage(), one.ring.RingUsage()) << taken;
    }
    EXPECT_FALSE(Next(one, a, shownA, taken, drawsA));
    EXPECT_EQ(taken, static_cast<int>(stream.size()));
    EXPECT_EQ(c.runs, inRuns > 0) << inRuns;
    EXPECT_EQ(drawsB, drawsA);
    EXPECT_EQ(block.log.events, one.log.events);
    EXPECT_EQ(block.log.events.size(), block.log.keepEvents ? stream.size() : 0);
    EXPECT_EQ(block.log.chars, one.log.chars);
    EXPECT_EQ(block.log.binary, one.log.binary);
    EXPECT_EQ(block.log.lineEnds, one.log.lineEnds);
    EXPECT_EQ(block.log.texts, one.log.texts);
    const ui::History& kept = block.ui.screen.KeptRows();
    const ui::History& keptOne = one.ui.screen.KeptRows();
    ASSERT_EQ(kept.End(), keptOne.End());
    EXPECT_EQ(kept.Size() > 0, !block.display.MuteOn);
    for (uint64_t row = kept.First(); row < kept.End(); ++row) {
      const auto cells = kept.Row(row);
      const auto cellsOne = keptOne.Row(row);
      ASSERT_TRUE(std::equal(cells.begin(), cells.end(), cellsOne.begin())) << row;
      ASSERT_EQ(kept.KindOf(row), keptOne.KindOf(row)) << row;
    }
  }
}

}  // namespace
}  // namespace veq::display
