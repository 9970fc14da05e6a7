#include "logging/CaptureLog.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "display/HexText.h"
#include "platform/SerialPort.h"

namespace veq::logging {

namespace {

// n as exactly `width` decimal digits, with leading zeros.
char* PutDigits(char* at, uint64_t n, int width) {
  for (int i = width; i-- > 0;) {
    at[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return at + width;
}

// n in as many decimal digits as it takes.
char* PutNumber(char* at, uint64_t n) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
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

void CaptureLog::AppendUtc(int64_t unixUs) {
  // Events come many a second: the text up to the second is worked out when the second changes
  // and kept.
  constexpr int64_t kUsPerSecond = 1'000'000;
  int64_t second = unixUs / kUsPerSecond;
  int64_t us = unixUs % kUsPerSecond;
  if (us < 0) {
    us += kUsPerSecond;
    --second;
  }
  if (secondText_.empty() || second != textSecond_) {
    using namespace std::chrono;
    const sys_seconds instant{seconds{second}};
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{instant - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    secondText_ = text;
    textSecond_ = second;
  }
  line_ += secondText_;
  char text[8];
  char* at = PutDigits(text, static_cast<uint64_t>(us), 6);
  *at++ = 'Z';
  line_.append(text, at);
}

std::string_view CaptureLog::Line(const capture::LineEvent& event, double seconds) {
  line_.clear();
  const auto us = static_cast<int64_t>(std::llround(seconds * 1e6));
  AppendUtc(timeline_.UnixUs(us));
  char text[64];
  char* at = text;
  *at++ = ',';
  if (us >= 0) {
    at = PutNumber(at, static_cast<uint64_t>(us / 1'000'000));
    *at++ = '.';
    at = PutDigits(at, static_cast<uint64_t>(us % 1'000'000), 6);
  } else {
    at += std::snprintf(at, 40, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                        static_cast<long long>(us % 1'000'000));
  }
  *at++ = ',';
  *at++ = event.Channel == 0 ? 'P' : 'S';
  *at++ = ',';
  const bool character =
      event.Kind == capture::kKindPrimaryChar || event.Kind == capture::kKindSecondaryChar;
  if (character) {
    *at++ = display::kHexDigits[event.Char >> 4];
    *at++ = display::kHexDigits[event.Char & 0x0F];
  }
  *at++ = ',';
  line_.append(text, at);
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
  at = text;
  for (const uint8_t bit : {platform::kMsrCts, platform::kMsrDsr, platform::kMsrRi,
                            platform::kMsrDcd}) {
    *at++ = ',';
    *at++ = (msr & bit) != 0 ? '1' : '0';
  }
  line_.append(text, at);
  line_ += character ? ",char\r\n" : ",modem\r\n";
  return line_;
}

}  // namespace veq::logging
