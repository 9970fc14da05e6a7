#include "logging/CaptureLog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "display/HexText.h"
#include "platform/SerialPort.h"

namespace veq::logging {

namespace {

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// n below a million as exactly six decimal digits, with leading zeros: three pairs that do not
// wait for each other.
char* PutSixDigits(char* at, uint64_t n) {
  std::memcpy(at, &kDigitPairs[2 * (n / 10'000)], 2);
  std::memcpy(at + 2, &kDigitPairs[2 * (n / 100 % 100)], 2);
  std::memcpy(at + 4, &kDigitPairs[2 * (n % 100)], 2);
  return at + 6;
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

constexpr uint8_t kErrorBits =
    platform::kLsrBreak | platform::kLsrParity | platform::kLsrOverrun | platform::kLsrFraming;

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

char* CaptureLog::PutUtc(char* at, int64_t unixUs) {
  // Events come many a second: the text up to the second is worked out when the second changes
  // and kept.
  constexpr int64_t kUsPerSecond = 1'000'000;
  int64_t second = unixUs / kUsPerSecond;
  int64_t us = unixUs % kUsPerSecond;
  if (us < 0) {
    us += kUsPerSecond;
    --second;
  }
  if (secondLength_ == 0 || second != textSecond_) {
    using namespace std::chrono;
    const sys_seconds instant{seconds{second}};
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{instant - day};
    const int length = std::snprintf(secondText_.data(), secondText_.size(),
                                     "%04d-%02u-%02uT%02d:%02d:%02d.", int(date.year()),
                                     unsigned(date.month()), unsigned(date.day()),
                                     int(time.hours().count()), int(time.minutes().count()),
                                     int(time.seconds().count()));
    secondLength_ = std::min(static_cast<size_t>(length), secondText_.size() - 1);
    textSecond_ = second;
  }
  std::memcpy(at, secondText_.data(), secondLength_);
  at = PutSixDigits(at + secondLength_, static_cast<uint64_t>(us));
  *at++ = 'Z';
  return at;
}

std::string_view CaptureLog::Line(const capture::LineEvent& event, uint64_t us) {
  // Built in place, field after field, with no formatting call: this runs for every event.
  char* const start = line_.data();
  char* at = PutUtc(start, timeline_.UnixUs(us));
  *at++ = ',';
  at = PutNumber(at, us / 1'000'000);
  *at++ = '.';
  at = PutSixDigits(at, us % 1'000'000);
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
  if (character && (event.LineStatus & kErrorBits) != 0) {
    struct Mark {
      uint8_t bit;
      char name[2];
    };
    static constexpr Mark kMarks[] = {{platform::kLsrBreak, {'B', 'K'}},
                                      {platform::kLsrParity, {'P', 'E'}},
                                      {platform::kLsrOverrun, {'O', 'E'}},
                                      {platform::kLsrFraming, {'F', 'E'}}};
    const char* const marksStart = at;
    for (const Mark& mark : kMarks) {
      if ((event.LineStatus & mark.bit) == 0) continue;
      if (at != marksStart) *at++ = ' ';
      *at++ = mark.name[0];
      *at++ = mark.name[1];
    }
  }
  const uint8_t msr = event.ModemStatus;
  for (const uint8_t bit : {platform::kMsrCts, platform::kMsrDsr, platform::kMsrRi,
                            platform::kMsrDcd}) {
    *at++ = ',';
    *at++ = (msr & bit) != 0 ? '1' : '0';
  }
  const std::string_view kind = character ? ",char\r\n" : ",modem\r\n";
  std::memcpy(at, kind.data(), kind.size());
  at += kind.size();
  return {start, static_cast<size_t>(at - start)};
}

}  // namespace veq::logging
