#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;

// 9600 baud, 8N1: ten bits a character.
constexpr double kCharacterUs = 10 * 1e6 / 9600;

// An event stamped at us microseconds after the tick firstTick began.
capture::LineEvent At(uint8_t kind, uint8_t c, double us, uint16_t firstTick = 0) {
  capture::LineEvent event = DisplayRig::Event(kind, c);
  const double ticks = us / 1e6 * 18.20648;
  const double whole = std::floor(ticks);
  event.Ticks = static_cast<uint16_t>(firstTick + static_cast<uint32_t>(whole));
  event.TimerCount = static_cast<uint16_t>(std::lround((ticks - whole) * 65535));
  return event;
}

// Frames of eight bytes, each byte a character time after the one before, with the given
// silence between the frames; returns the time after the last byte.
double SendFrames(DisplayRig& rig, int frames, double silenceUs, uint8_t kind, double startUs = 0) {
  double us = startUs;
  uint8_t c = 'A';  // clear of the newline character, 0A
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0) us += silenceUs;
    for (int i = 0; i < 8; ++i) {
      us += kCharacterUs;
      rig.data.DispatchEvent(At(kind, c++, us));
    }
  }
  return us;
}

TEST(FrameGap, AutoPutsEachFrameOfAModbusStreamOnALineOfItsOwn) {
  DisplayRig rig;
  rig.log.asciiOn = true;
  rig.data.SetFrameGap(true, 0);
  // 8-byte frames with 5 ms pauses at 9600 baud; 3.5 characters are 3.65 ms.
  SendFrames(rig, 3, 5000, capture::kKindPrimaryChar);
  EXPECT_EQ(rig.Row(1, 2, 25), "41 42 43 44 45 46 47 48 ");
  EXPECT_EQ(rig.Row(2, 2, 25), "49 4A 4B 4C 4D 4E 4F 50 ");
  EXPECT_EQ(rig.Row(3, 2, 25), "51 52 53 54 55 56 57 58 ");
  EXPECT_EQ(rig.Row(1, 26, 49).find_first_not_of(' '), std::string::npos);
  // The log's lines end where the screen's do.
  EXPECT_EQ(rig.log.lineEnds, (std::vector<size_t>{8, 16}));
}

TEST(FrameGap, ANewLineStartsAtTheGapAndNotBelowIt) {
  struct Case {
    const char* what;
    bool automatic;
    int64_t gapUs;
    double silenceUs;
    uint16_t firstTick;
    bool breaks;
  } cases[] = {
      {"auto, silence below 3.5 characters", true, 0, 3.5 * kCharacterUs - 50, 0, false},
      {"auto, silence of 3.5 characters", true, 0, 3.5 * kCharacterUs + 5, 0, true},
      {"2 ms, silence of 1.95 ms", false, 2000, 1950, 0, false},
      {"2 ms, silence of 2.05 ms", false, 2000, 2050, 0, true},
      {"back to back", false, 1, 0, 0, false},
      {"over the wrap of the tick count", false, 2000, 2050, 65535, true},
      {"over the wrap, below the gap", false, 2000, 1950, 65535, false},
  };
  for (const Case& c : cases) {
    DisplayRig rig;
    rig.log.asciiOn = true;
    rig.data.SetFrameGap(c.automatic, c.gapUs);
    // The first byte ends in the last tick before a wrap where firstTick is 65535.
    const double first = 1e6 / 18.20648 - 200;
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', first, c.firstTick));
    rig.data.DispatchEvent(
        At(capture::kKindPrimaryChar, 'b', first + c.silenceUs + kCharacterUs, c.firstTick));
    EXPECT_EQ(rig.log.lineEnds.size(), c.breaks ? 1u : 0u) << c.what;
    EXPECT_EQ(rig.Row(1, 61, 62), c.breaks ? "a " : "ab") << c.what;
  }
}

TEST(FrameGap, SilenceCountsOnEachChannelAlone) {
  DisplayRig rig;
  rig.log.asciiOn = true;
  rig.data.SetFrameGap(true, 0);
  // Both channels send a byte every 2 ms, one 1 ms after the other; then the secondary pauses
  // for 10 ms while the primary goes on: only its next byte starts a line (after the line of the
  // first primary byte, which the secondary's first one ended).
  double us = 0;
  for (int i = 0; i < 6; ++i) {
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'p', us += 1000));
    rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 's', us += 1000));
  }
  for (int i = 0; i < 5; ++i)
    rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'p', us += 2000));
  rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 'S', us += 1000));
  EXPECT_EQ(rig.log.lineEnds, (std::vector<size_t>{1, 17}));
}

TEST(FrameGap, TheFirstByteOfEachChannelStartsALine) {
  DisplayRig rig;
  rig.log.asciiOn = true;
  rig.data.SetFrameGap(true, 0);
  // A request and its answer straight after it, each the first its channel ever brought.
  double us = 0;
  for (int i = 0; i < 4; ++i) rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'q', us += 1000));
  for (int i = 0; i < 4; ++i)
    rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 'r', us += 1000));
  EXPECT_EQ(rig.log.lineEnds, (std::vector<size_t>{4}));
  EXPECT_EQ(rig.Row(1, 2, 13), "71 71 71 71 ");
  EXPECT_EQ(rig.Row(2, 2, 13), "72 72 72 72 ");
}

TEST(FrameGap, OffUnlessSet) {
  DisplayRig rig;
  rig.log.asciiOn = true;
  SendFrames(rig, 2, 100'000, capture::kKindPrimaryChar);
  EXPECT_TRUE(rig.log.lineEnds.empty());
  EXPECT_EQ(rig.Row(1, 2, 49), "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ");
}

}  // namespace
}  // namespace veq::display
