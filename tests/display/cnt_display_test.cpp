/*
 * Dispatches line events into a display rig and checks what comes out as rows on the screen,
 * cursor position, colours and logged text. The time of the previous event and the positions of
 * the four traces carry over from one event to the next, so the order of the events matters and
 * independent cases start on a fresh rig. Hand-written rows fix the layout first. A second,
 * simpler builder of the same line then follows 12,000 random events in step with the display.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "display/CntDisplay.h"
#include "platform/SerialPort.h"
#include "support/display_rig.h"

namespace veq::display {
namespace {

using testing::DisplayRig;
using testing::Padded;

// A set status bit is printed as 0 and a clear one as 1, so kCts | kDsr reads CTS=0 DSR=0 DCD=1
// RI=1.
constexpr uint8_t kCts = platform::kMsrCts;
constexpr uint8_t kDsr = platform::kMsrDsr;
constexpr uint8_t kDcd = platform::kMsrDcd;
constexpr uint8_t kRi = platform::kMsrRi;

// An event at a time given in ticks of 1/18.20648 s and counts of 1/65535 tick.
capture::LineEvent At(capture::LineEvent event, uint16_t ticks, uint16_t count = 0) {
  // One tick is about 54.9255 ms, so 3 ticks and 32768 counts make 3.5 ticks, or 192.2 ms.
  event.Ticks = ticks;
  event.TimerCount = count;
  return event;
}
capture::LineEvent Primary(uint8_t c, uint8_t msr) {
  return DisplayRig::Event(capture::kKindPrimaryChar, c, 0, msr);
}
capture::LineEvent Secondary(uint8_t c, uint8_t msr) {
  return DisplayRig::Event(capture::kKindSecondaryChar, c, 0, msr);
}
capture::LineEvent Modem(uint8_t msr, uint8_t kind = capture::kKindPrimaryModem) {
  // The character 0 never reaches the line: both character fields stay blank for a modem event.
  return DisplayRig::Event(kind, 0, 0, msr);
}

// Columns: 1 to 9 primary character, 10 to 36 modem inputs, 37 to 49 secondary character, 50 to 76
// the two times. With 76 columns in a window of 77, the line's end does not meet the edge, and
// three events leave the cursor on row 4.
TEST(CntDisplay, OneLineOfSeventySixColumnsPerEvent) {
  DisplayRig rig(DisplayMode::Cnt);
  rig.data.DispatchEvent(At(Primary('A', kCts | kDsr), 1));
  rig.data.DispatchEvent(At(Primary(0x0D, kDcd | kRi), 2));
  rig.data.DispatchEvent(At(Modem(kCts), 3, 32768));
  // The first event after the clear measures its difference from 0.
  EXPECT_EQ(rig.Row(1), Padded("P:41H 'A' CTS=0  DSR=0  DCD=1  RI=1              "
                               "mS=     54.9  dmS=     54.9"));
  EXPECT_EQ(rig.Row(2), Padded("P:0DH '.' CTS=1  DSR=1  DCD=0  RI=0              "
                               "mS=    109.9  dmS=     54.9"));
  EXPECT_EQ(rig.Row(3), Padded("P:        CTS=0  DSR=1  DCD=1  RI=1              "
                               "mS=    192.2  dmS=     82.4"));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{1, 4}));
  EXPECT_EQ(rig.data.Cnt().Line().size(), 76u);
  // In the colour of the window, to its edge.
  for (int column = 1; column <= 77; ++column) ASSERT_EQ(rig.Attr(column, 2), rig.Normal()) << column;
}

TEST(CntDisplay, EachColumnShowsItsOwnModemInput) {
  // One input at a time, so that a column reading another input's bit shows.
  struct Case {
    uint8_t msr;
    std::string fields;  // columns 11 to 36
  } cases[] = {
      {kCts, "CTS=0  DSR=1  DCD=1  RI=1 "},
      {kDsr, "CTS=1  DSR=0  DCD=1  RI=1 "},
      {kDcd, "CTS=1  DSR=1  DCD=0  RI=1 "},
      {kRi, "CTS=1  DSR=1  DCD=1  RI=0 "},
  };
  for (const Case& c : cases) {
    DisplayRig rig(DisplayMode::Cnt);
    rig.data.DispatchEvent(Modem(c.msr));
    EXPECT_EQ(rig.Row(1, 11, 36), c.fields) << int{c.msr};
  }
}

// Bytes below 20h show as '.', others as they are. Language 1 is Swedish, whose 7-bit set has a
// letter at 5Bh, so a plain '[' shows that no national translation is applied here.
TEST(CntDisplay, TheQuotedCharacterIsTheRawByte) {
  struct Case {
    uint8_t c;
    char shown;
  } cases[] = {{0xE1, '\xE1'}, {0x1B, '.'}, {0x00, '.'}, {0x5B, '['}, {0xFF, '\xFF'}};
  for (const Case& c : cases) {
    DisplayRig rig(DisplayMode::Cnt);
    rig.display.NationalLanguage = 1;
    rig.data.DispatchEvent(Primary(c.c, 0));
    EXPECT_EQ(rig.Row(1, 7, 9), std::string("'") + c.shown + "'") << int(c.c);
  }
}

// While the channel is on, "S:" stands in the rows of primary and modem events too, with its
// character blank. Switched off, the next row has 13 spaces there, even for a secondary character.
TEST(CntDisplay, TheSecondaryColumnsWhileTheSecondaryChannelIsOn) {
  DisplayRig rig(DisplayMode::Cnt);
  rig.driver.SetSecondaryOn(true);
  rig.data.DispatchEvent(Primary('A', 0));
  rig.data.DispatchEvent(Secondary('B', 0));
  rig.data.DispatchEvent(Modem(0, capture::kKindSecondaryModem));
  EXPECT_EQ(rig.Row(1, 1, 49), "P:41H 'A' CTS=1  DSR=1  DCD=1  RI=1   S:         ");
  EXPECT_EQ(rig.Row(2, 1, 49), "P:        CTS=1  DSR=1  DCD=1  RI=1   S:42H 'B'  ");
  EXPECT_EQ(rig.Row(3, 1, 49), "P:        CTS=1  DSR=1  DCD=1  RI=1   S:         ");
  rig.driver.SetSecondaryOn(false);
  rig.data.DispatchEvent(Secondary('B', 0));
  EXPECT_EQ(rig.Row(4, 37, 49), std::string(13, ' '));
}

// An asserted input draws its trace in the left column, a negated one in the right. A change draws
// a two-column corner pair joining them: DAh D9h from right to left, C0h BFh from left to right.
// Each step therefore relies on the position the step before it left.
TEST(CntDisplay, TracesStepOnTheRowOfTheChange) {
  DisplayRig rig(DisplayMode::CntTraces);
  const struct {
    uint8_t msr;
    std::string fields;  // columns 11 to 36
  } steps[] = {
      // After the clear every trace stands in its negated column.
      {kCts, "CTS=\xDA\xD9 DSR= \xB3 DCD= \xB3 RI= \xB3"},
      {kCts, "CTS=\xB3  DSR= \xB3 DCD= \xB3 RI= \xB3"},
      {kDsr | kDcd | kRi, "CTS=\xC0\xBF DSR=\xDA\xD9 DCD=\xDA\xD9 RI=\xDA\xD9"},
      {0, "CTS= \xB3 DSR=\xC0\xBF DCD=\xC0\xBF RI=\xC0\xBF"},
  };
  int row = 1;
  for (const auto& step : steps) {
    rig.data.DispatchEvent(Modem(step.msr));
    EXPECT_EQ(rig.Row(row, 11, 36), step.fields) << row;
    ++row;
  }
}

TEST(CntDisplay, ATimeWiderThanNineColumnsWidensTheLine) {
  DisplayRig rig(DisplayMode::Cnt);
  // The largest stamp is 65535 + 65535/65535 = 65536 ticks, or 3599597.5 ms, which just fills nine
  // columns.
  rig.data.DispatchEvent(At(Modem(0), 65535, 65535));
  EXPECT_EQ(rig.Row(1, 50, 76), "mS=3599597.5  dmS=3599597.5");
  // The time base has wrapped: the difference is negative and a column wider.
  rig.data.DispatchEvent(At(Modem(0), 0));
  EXPECT_EQ(rig.data.Cnt().Line().substr(49), "mS=      0.0  dmS=-3599597.5");
  EXPECT_EQ(rig.data.Cnt().Line().size(), 77u);
  // It fills the row to the window's edge, so the line's end leaves an empty row.
  EXPECT_EQ(rig.Row(2, 68, 77), "-3599597.5");
  // The 77th character already moves the cursor to row 3, and the line's end then moves it on to
  // row 4.
  EXPECT_EQ(rig.Row(3), Padded(""));
  EXPECT_EQ(rig.Cursor(), (WindowPosition{1, 4}));
}

TEST(CntDisplay, MutedEventsStillCountForTheNextDifference) {
  DisplayRig rig(DisplayMode::Cnt);
  rig.log.asciiOn = true;
  rig.display.MuteOn = true;
  rig.data.DispatchEvent(At(Modem(0), 10));
  EXPECT_EQ(rig.Row(1), Padded(""));
  rig.display.MuteOn = false;
  rig.data.DispatchEvent(At(Modem(0), 11));
  // Eleven ticks are 604.2 ms. Had the muted event been skipped, the difference would be 604.2 as
  // well instead of one tick.
  EXPECT_EQ(rig.Row(1, 50, 76), "mS=    604.2  dmS=     54.9");
  // Both lines were logged as shown.
  ASSERT_EQ(rig.log.texts.size(), 2u);
  EXPECT_EQ(rig.log.texts[1], rig.Row(1, 1, 76));
  EXPECT_TRUE(rig.log.chars.empty());
}

TEST(CntDisplay, AClearRestartsTheTimesAndTracesButHomeDoesNot) {
  DisplayRig rig(DisplayMode::CntTraces);
  rig.data.DispatchEvent(At(Modem(kCts), 10));
  // Home keeps the state: CTS was already asserted, so its trace runs straight, and the difference
  // is one tick. After the clear below, the same event steps from the negated column and measures
  // from 0.
  rig.data.ClearOnHome();
  rig.data.DispatchEvent(At(Modem(kCts), 11));
  EXPECT_EQ(rig.Row(1, 11, 16), "CTS=\xB3 ");
  EXPECT_EQ(rig.Row(1, 62, 76), "  dmS=     54.9");
  rig.data.ClearDataWindow();
  rig.data.DispatchEvent(At(Modem(kCts), 11));
  EXPECT_EQ(rig.Row(1, 11, 16), "CTS=\xDA\xD9");
  EXPECT_EQ(rig.Row(1, 62, 76), "  dmS=    604.2");
}

// The line as the layout reads, built the plain way: the reference for the line the display
// builds from its template (and, where a time is wider, piece by piece).
class ReferenceLine {
 public:
  // Call it once for each dispatched event, in the same order, since it advances the traces and
  // the previous time just as the display does.
  std::string Next(const capture::LineEvent& event, bool traces, bool secondaryOn) {
    const auto character = [&](uint8_t kind) {
      if (event.Kind != kind) return std::string(7, ' ');
      // Exactly seven characters, such as 41H 'A', and the terminator.
      char text[8];
      std::snprintf(text, sizeof text, "%02XH '%c'", event.Char,
                    event.Char < 0x20 ? '.' : static_cast<char>(event.Char));
      return std::string(text);
    };
    std::string line = "P:" + character(capture::kKindPrimaryChar);
    const std::pair<const char*, uint8_t> inputs[] = {
        {" CTS=", kCts}, {" DSR=", kDsr}, {" DCD=", kDcd}, {" RI=", kRi}};
    for (size_t i = 0; i < 4; ++i) {
      const bool asserted = (event.ModemStatus & inputs[i].second) != 0;
      line += inputs[i].first;
      if (!traces) {
        line += asserted ? "0 " : "1 ";
      } else if (asserted) {
        line += trace_[i] ? "\xDA\xD9" : "\xB3 ";
      } else {
        line += trace_[i] ? " \xB3" : "\xC0\xBF";
      }
      // Updated without traces as well; the value is then simply not read.
      trace_[i] = !asserted;
    }
    line += secondaryOn ? "  S:" + character(capture::kKindSecondaryChar) + "  "
                        : std::string(13, ' ');
    const double ms = capture::EventSeconds(event.Ticks, event.TimerCount) * 1000;
    // The difference is taken before rounding. In the first test 192.239 - 109.851 gives 82.4,
    // where the printed values would give 82.3.
    line += "mS=" + Ms(ms) + "  dmS=" + Ms(ms - previous_);
    previous_ = ms;
    return line;
  }

 private:
  static std::string Ms(double ms) {
    // Rounding to whole tenths first and printing the sign apart keeps the minus of values such as
    // -0.3, whose whole part is 0, and gives none to a value that rounds to 0.0.
    const long long tenths = std::llround(ms * 10);
    const unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(tenths));
    char text[32];
    std::snprintf(text, sizeof text, "%s%llu.%llu", tenths < 0 ? "-" : "", magnitude / 10,
                  magnitude % 10);
    const std::string value = text;
    // The size is unsigned, so without the test a ten-character value would make 9 - 10 wrap to a
    // huge count.
    return std::string(value.size() < 9 ? 9 - value.size() : 0, ' ') + value;
  }

  // True means the trace stands in the negated column, as after a clear.
  bool trace_[4] = {true, true, true, true};
  double previous_ = 0;
};

TEST(CntDisplay, EveryEventLineIsTheLayoutsWhateverItsFields) {
  for (const DisplayMode mode : {DisplayMode::Cnt, DisplayMode::CntTraces}) {
    for (const bool secondaryOn : {false, true}) {
      DisplayRig rig(mode);
      // Needed for the comparison with the last logged text below, which requires a non-empty
      // list.
      rig.log.asciiOn = true;
      rig.driver.SetSecondaryOn(secondaryOn);
      ReferenceLine reference;
      // The seed differs for each combination but is fixed, so a failing event number can be
      // reproduced.
      std::mt19937 random(static_cast<unsigned>(mode) * 2 + secondaryOn);
      const auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
      };
      constexpr uint8_t kKinds[] = {capture::kKindPrimaryChar, capture::kKindPrimaryModem,
                                    capture::kKindSecondaryChar, capture::kKindSecondaryModem};
      uint16_t ticks = 0;
      uint16_t count = 0;
      for (int i = 0; i < 3000; ++i) {
        capture::LineEvent event = DisplayRig::Event(
            kKinds[pick(0, 3)], static_cast<uint8_t>(pick(0, 255)), 0,
            static_cast<uint8_t>(pick(0, 255)));
        // Mostly close together: often at the stamp before (the bytes of one read) or a
        // fraction of a millisecond after it, now and then far apart or round the wrap of the
        // time base, where a time needs more than its nine columns.
        const int step = pick(0, 3);
        if (step == 1) {
          // At most 600 counts, about 0.5 ms. The cap at 65535 keeps the count from wrapping and
          // the time from running backwards within a tick.
          count = static_cast<uint16_t>(std::min(count + pick(0, 600), 65535));
        } else if (step > 1) {
          const int jump = pick(0, 19);
          // One jump in twenty lands on any tick. The others add 1 to 19 and may wrap: 65530 + 10
          // becomes 4, which gives a large negative difference.
          ticks = static_cast<uint16_t>(jump == 0 ? pick(0, 65535) : ticks + jump);
          count = static_cast<uint16_t>(pick(0, 65535));
        }
        event = At(event, ticks, count);
        rig.data.DispatchEvent(event);
        const std::string expected = reference.Next(event, mode == DisplayMode::CntTraces,
                                                    secondaryOn);
        ASSERT_EQ(std::string(rig.data.Cnt().Line()), expected) << "event " << i;
        ASSERT_EQ(rig.log.texts.back(), expected) << "event " << i;
      }
    }
  }
}

}  // namespace
}  // namespace veq::display
