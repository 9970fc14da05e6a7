// The capture file: every event of both channels as a CSV line, through the log writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "logging/LogFailure.h"
#include "logging/log_rig.h"

namespace veq::logging::testing {
namespace {

capture::LineEvent At(uint8_t kind, uint8_t c, double seconds, uint8_t lsr = 0, uint8_t msr = 0) {
  return LogRig::EventAt(kind, c, seconds, lsr, msr);
}

TEST(CaptureLog, EveryEventOfBothChannelsAsOneCsvLineAfterTheHeader) {
  LogRig rig;
  rig.logs.Capture().Start("cap.csv", rig.time.OriginNs());
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 0x41, 1.5, 0, 0xB0));
  rig.data.DispatchEvent(At(capture::kKindSecondaryChar, 0xFF, 2.25, 0x18, 0x30));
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
  const double wrap = 65536 / capture::kTicksPerSecond;  // about 3599.6 s
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'a', wrap - 0.25));
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', wrap + 0.5));
  rig.logs.Writer().FlushLogs();
  const std::string text = rig.files.Contents("cap.csv").value_or("");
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
  EXPECT_EQ(text.find("wall_time", 1), std::string::npos);
  EXPECT_NE(text.find(",P,61,"), std::string::npos);

  rig.files.Fail(platform::FileOp::Flush, "cap.csv", ENOSPC);
  rig.data.DispatchEvent(At(capture::kKindPrimaryChar, 'b', 2));
  EXPECT_THROW(rig.logs.Writer().FlushLogs(), DiskFullStop);
}

}  // namespace
}  // namespace veq::logging::testing
