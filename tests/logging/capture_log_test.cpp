// The capture file: every event of both channels as a CSV line, through the log writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <string>

#include "logging/LogFailure.h"
#include "logging/log_rig.h"

namespace veq::logging::testing {
namespace {

// Events go in through the rig's data dispatcher, the capture log turns each into a CSV line, and
// the log writer holds the text until FlushLogs, after which the tests read it back from the rig's
// files. Start must come first, since it names the file and gives the origin from which the
// seconds and the wall time are counted. The last test takes a shorter path: it calls Line
// directly with an event and a time in microseconds, and compares the result with ReferenceLine,
// which builds the same text separately from chrono and snprintf.
capture::LineEvent At(uint8_t kind, uint8_t c, double seconds, uint8_t lsr = 0, uint8_t msr = 0) {
  return LogRig::EventAt(kind, c, seconds, lsr, msr);
}

TEST(CaptureLog, EveryEventOfBothChannelsAsOneCsvLineAfterTheHeader) {
  LogRig rig;
  rig.logs.Capture().Start("cap.csv", rig.time.OriginNs());
  // The modem bits read 0x10 CTS, 0x20 DSR, 0x40 RI and 0x80 DCD, so 0xB0 gives 1,1,0,1 in the
  // order of the header.
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 0x41, 1.5, 0, 0xB0));
  rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 0xFF, 2.25, 0x18, 0x30));
  // A modem event leaves the byte and error fields empty. Of 0x51, the bits 0x40 and 0x10 give RI
  // and CTS, and the low bit shows nowhere.
  rig.data.DispatchEvent(At(capture::kKindPrimaryModem, 0, 3.0, 0, 0x51));
  rig.logs.Writer().FlushLogs();
  // The fake clock stands at 2026-12-23 10:20:30 UTC at the start.
  EXPECT_EQ(rig.files.Contents("cap.csv").value_or(""),
            "wall_time,seconds,channel,byte,line_errors,cts,dsr,ri,dcd,kind\r\n"
            "2026-12-23T10:20:31.500000Z,1.500000,P,41,,1,1,0,1,char\r\n"
            "2026-12-23T10:20:32.250000Z,2.250000,S,FF,BK FE,1,1,0,0,char\r\n"
            "2026-12-23T10:20:33.000000Z,3.000000,P,,,1,0,1,0,modem\r\n");
}

TEST(CaptureLog, TheSecondsGoOnPastTheWrapOfTheTicks) {
  LogRig rig;
  rig.logs.Capture().Start("cap.csv", rig.time.OriginNs());
  // Seconds that began again at the wrap would put the second event near 0.5 instead of 3600.097.
  const double wrap = 65536 / capture::kTicksPerSecond;  // about 3599.6 s
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', wrap - 0.25));
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', wrap + 0.5));
  rig.logs.Writer().FlushLogs();
  const std::string text = rig.files.Contents("cap.csv").value_or("");
  // The leading comma ties the match to the start of the seconds field, and the digits after the
  // third decimal are left open.
  EXPECT_NE(text.find(",3599.347"), std::string::npos) << text;
  EXPECT_NE(text.find(",3600.097"), std::string::npos) << text;
}

TEST(CaptureLog, AppendsWithoutASecondHeaderAndStopsOnAFullDisk) {
  LogRig rig;
  rig.files.Put("cap.csv", "wall_time,seconds,channel,byte,line_errors,cts,dsr,ri,dcd,kind\r\n");
  rig.logs.Capture().Start("cap.csv", rig.time.OriginNs());
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', 1));
  rig.logs.Writer().FlushLogs();
  const std::string text = rig.files.Contents("cap.csv").value_or("");
  // The search starts at 1 to pass over the header already at offset 0, so a hit would be a second
  // one.
  EXPECT_EQ(text.find("wall_time", 1), std::string::npos);
  EXPECT_NE(text.find(",P,61,"), std::string::npos);

  // The failure is set only after the first event is out. The next dispatch stands outside
  // EXPECT_THROW, so the error has to surface at the flush.
  rig.files.Fail(platform::FileOp::Flush, "cap.csv", ENOSPC);
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', 2));
  EXPECT_THROW(rig.logs.Writer().FlushLogs(), DiskFullStop);
}

// The line as printf writes its fields, from the wall-clock time of the rig's start.
std::string ReferenceLine(double seconds, char channel, int byte, const char* errors,
                          const char* inputs, const char* kind) {
  using namespace std::chrono;
  // Rounding matters because a product such as 29.999999 * 1e6 may fall just below the whole
  // number, and a plain cast would then lose a microsecond.
  const auto us = static_cast<long long>(std::llround(seconds * 1e6));
  const sys_time<microseconds> instant =
      sys_days{2026y / 12 / 23} + 10h + 20min + 30s + microseconds(us);
  // Flooring to the day separates date from time of day: 49170 s after 10:20:30 is exactly
  // 00:00:00 on 24 December.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<microseconds> time{instant - day};
  char text[160];
  char hex[12] = "";
  // A byte of -1 means the event carries no character, and the field stays empty.
  if (byte >= 0) std::snprintf(hex, sizeof hex, "%02X", byte);
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ,%lld.%06lld,%c,%s,%s,%s,%s\r\n",
                int(date.year()), unsigned(date.month()), unsigned(date.day()),
                int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()), static_cast<long long>(time.subseconds().count()),
                us / 1'000'000, us % 1'000'000, channel, hex, errors, inputs, kind);
  return text;
}

TEST(CaptureLog, EveryFieldAsPrintfWritesItOverDaysAndEdges) {
  LogRig rig;
  rig.logs.Capture().Start("cap.csv", rig.time.OriginNs());
  CaptureLog& capture = rig.logs.Capture();
  const struct {
    double seconds;
    capture::LineEvent event;
    char channel;
    // An int, so that -1 can stand for no byte while 0x00 and 0xFF remain ordinary values.
    int byte;
    const char* errors;
    const char* inputs;
    const char* kind;
  } cases[] = {
      {0, At(capture::kKindPrimaryChar, 0x00, 0), 'P', 0x00, "", "0,0,0,0", "char"},
      {0.000001, At(capture::kKindSecondaryChar, 0x0A, 0, 0x1E, 0xF0), 'S', 0x0A, "BK PE OE FE",
       "1,1,1,1", "char"},
      {29.999999, At(capture::kKindPrimaryChar, 0xFF, 0, 0x04, 0x10), 'P', 0xFF, "PE", "1,0,0,0",
       "char"},
      // Past midnight (the rig starts at 10:20:30), and the next day's date again.
      {49169.999999, At(capture::kKindPrimaryModem, 0, 0, 0, 0x20), 'P', -1, "", "0,1,0,0",
       "modem"},
      {49170, At(capture::kKindSecondaryModem, 0, 0, 0, 0x80), 'S', -1, "", "0,0,0,1", "modem"},
      {49171.5, At(capture::kKindPrimaryChar, 0x7F, 0, 0x02, 0x40), 'P', 0x7F, "OE", "0,0,1,0",
       "char"},
      // A month and a year on.
      {9.0 * 86400 + 0.123456, At(capture::kKindPrimaryChar, 'z', 0), 'P', 'z', "", "0,0,0,0",
       "char"},
      {400.0 * 86400 + 3599.5, At(capture::kKindPrimaryChar, '0', 0, 0x08), 'P', '0', "FE",
       "0,0,0,0", "char"},
  };
  for (const auto& c : cases) {
    capture::LineEvent event = c.event;
    // The channel letter sets both the event and the expected text, so the two cannot disagree.
    event.Channel = c.channel == 'P' ? capture::kChannelPrimary : capture::kChannelSecondary;
    // The events were made at second 0, so the expected times can only come from this argument,
    // rounded just as ReferenceLine rounds.
    EXPECT_EQ(std::string(capture.Line(event, static_cast<uint64_t>(std::llround(c.seconds * 1e6)))),
              ReferenceLine(c.seconds, c.channel, c.byte, c.errors, c.inputs, c.kind))
        << c.seconds;
  }
}

}  // namespace
}  // namespace veq::logging::testing
