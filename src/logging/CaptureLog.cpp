#include "logging/CaptureLog.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/SerialPort.h"

namespace veq::logging {

namespace {

void AppendUtc(std::string& out, int64_t unixUs) {
  using namespace std::chrono;
  const sys_time<microseconds> instant{microseconds(unixUs)};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<microseconds> time{instant - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lldZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                static_cast<long long>(time.subseconds().count()));
  out += text;
}

}  // namespace

void CaptureLog::Start(const std::string& name, int64_t originNs) {
  writer_.SetNamedFile(LogFile::Capture, name, std::string(kCaptureHeader));
  if (!writer_.OpenLogForAppend(LogFile::Capture)) return;
  on_ = true;
  timeline_.Start(clock_, originNs);
}

void CaptureLog::Stop() {
  if (!on_) return;
  on_ = false;
  writer_.CloseLog(LogFile::Capture);
}

void CaptureLog::Record(const capture::LineEvent& event) {
  if (!on_) return;
  const auto seconds = static_cast<double>(timeline_.EventUs(event)) / 1e6;
  writer_.WriteNamed(LogFile::Capture, Line(event, seconds));
}

std::string_view CaptureLog::Line(const capture::LineEvent& event, double seconds) {
  line_.clear();
  const auto us = static_cast<int64_t>(std::llround(seconds * 1e6));
  AppendUtc(line_, timeline_.UnixUs(us));
  char text[64];
  std::snprintf(text, sizeof text, ",%lld.%06lld,%c,", static_cast<long long>(us / 1'000'000),
                static_cast<long long>(us % 1'000'000), event.Channel == 0 ? 'P' : 'S');
  line_ += text;
  const bool character =
      event.Kind == capture::kKindPrimaryChar || event.Kind == capture::kKindSecondaryChar;
  if (character) {
    std::snprintf(text, sizeof text, "%02X", event.Char);
    line_ += text;
  }
  line_ += ',';
  if (character) {
    struct Mark {
      uint8_t bit;
      const char* name;
    };
    static constexpr Mark kMarks[] = {{platform::kLsrBreak, "BK"},
                                      {platform::kLsrParity, "PE"},
                                      {platform::kLsrOverrun, "OE"},
                                      {platform::kLsrFraming, "FE"}};
    bool first = true;
    for (const Mark& mark : kMarks) {
      if ((event.LineStatus & mark.bit) == 0) continue;
      if (!first) line_ += ' ';
      line_ += mark.name;
      first = false;
    }
  }
  const uint8_t msr = event.ModemStatus;
  std::snprintf(text, sizeof text, ",%d,%d,%d,%d,%s\r\n", (msr & platform::kMsrCts) ? 1 : 0,
                (msr & platform::kMsrDsr) ? 1 : 0, (msr & platform::kMsrRi) ? 1 : 0,
                (msr & platform::kMsrDcd) ? 1 : 0, character ? "char" : "modem");
  line_ += text;
  return line_;
}

}  // namespace veq::logging
