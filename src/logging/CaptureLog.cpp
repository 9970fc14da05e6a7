/*
 * Formats each line event as one CSV line and passes it to the log writer while recording is on.
 * Start opens the file and ties the timeline to the clock, after which Record gets the event's
 * microseconds and has Line build the text in a fixed buffer. Line copies a prepared head that
 * holds both times up to their seconds, overwrites the fractions and appends the remaining fields.
 * BuildHead renews that head when either second changes.
 */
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
  // For 12345 the pairs are 01, 23 and 45, giving 012345. From a million on, the first index would
  // run past the table, so callers pass a remainder of a million or 0.
  std::memcpy(at, &kDigitPairs[2 * (n / 10'000)], 2);
  std::memcpy(at + 2, &kDigitPairs[2 * (n / 100 % 100)], 2);
  std::memcpy(at + 4, &kDigitPairs[2 * (n % 100)], 2);
  return at + 6;
}

// n in as many decimal digits as it takes.
char* PutNumber(char* at, uint64_t n) {
  // The largest 64-bit value has 20 digits. They come out lowest first and are copied back in
  // reverse; the do loop gives 0 its one digit.
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// ",c,d,r,d" for the four modem inputs in the bits 0-3 of the index.
constexpr std::array<std::array<char, 8>, 16> kModemFields = [] {
  std::array<std::array<char, 8>, 16> fields{};
  for (size_t inputs = 0; inputs < 16; ++inputs) {
    // Index 5 has bits 0 and 2 set and gives ",1,0,1,0", that is CTS and RI asserted.
    for (size_t i = 0; i < 4; ++i) {
      fields[inputs][2 * i] = ',';
      fields[inputs][2 * i + 1] = (inputs >> i & 1) != 0 ? '1' : '0';
    }
  }
  return fields;
}();
// The table index is the modem status shifted right by four, which fits the header's column order
// only with these bit values.
static_assert(platform::kMsrCts == 0x10 && platform::kMsrDsr == 0x20 &&
              platform::kMsrRi == 0x40 && platform::kMsrDcd == 0x80);

constexpr uint8_t kErrorBits =
    platform::kLsrBreak | platform::kLsrParity | platform::kLsrOverrun | platform::kLsrFraming;

}  // namespace

void CaptureLog::Start(const std::string& name, int64_t originNs) {
  writer_.SetNamedFile(LogFile::Capture, name, std::string(kCaptureHeader));
  if (!writer_.OpenLogForAppend(LogFile::Capture)) return;
  // Set only once the file is open, so Record stays silent after a failed start.
  on_ = true;
  timeline_.Start(clock_, originNs);
}

void CaptureLog::Stop() {
  if (!on_) return;
  on_ = false;
  writer_.CloseLog(LogFile::Capture);
}

void CaptureLog::BuildHead(int64_t wallSecond, uint64_t startSecond) {
  using namespace std::chrono;
  const sys_seconds instant{seconds{wallSecond}};
  // Rounds down, so the time of day is not negative even for an instant before 1970.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{instant - day};
  char* const start = head_.data();
  const int length = std::snprintf(start, 40, "%04d-%02u-%02uT%02d:%02d:%02d.", int(date.year()),
                                   unsigned(date.month()), unsigned(date.day()),
                                   int(time.hours().count()), int(time.minutes().count()),
                                   int(time.seconds().count()));
  // The result of snprintf can be negative on an error or exceed what was stored; at most 39
  // characters fit before the terminator.
  char* at = start + std::clamp(length, 0, 39);
  wallDigitsAt_ = static_cast<size_t>(at - start);
  // The zeros only hold the place, as Line writes the real digits over them. With 12 seconds since
  // start the wall digits stand at 20, the others at 31, and the head is 38 long.
  at = PutSixDigits(at, 0);
  *at++ = 'Z';
  *at++ = ',';
  at = PutNumber(at, startSecond);
  *at++ = '.';
  startDigitsAt_ = static_cast<size_t>(at - start);
  at = PutSixDigits(at, 0);
  *at++ = ',';
  headLength_ = static_cast<size_t>(at - start);
  headWallSecond_ = wallSecond;
  headStartSecond_ = startSecond;
}

std::string_view CaptureLog::Line(const capture::LineEvent& event, uint64_t us) {
  // Built in place with no formatting call, since this runs for every event: the times up to
  // their seconds change once a second and come from a head kept for it, the rest field by
  // field.
  constexpr int64_t kUsPerSecond = 1'000'000;
  const int64_t unixUs = timeline_.UnixUs(static_cast<int64_t>(us));
  int64_t wallSecond = unixUs / kUsPerSecond;
  int64_t wallUs = unixUs % kUsPerSecond;
  // Division truncates towards zero, so a time before 1970 needs the borrow: -1 becomes second -1
  // and 999999 microseconds.
  if (wallUs < 0) {
    wallUs += kUsPerSecond;
    --wallSecond;
  }
  const uint64_t startSecond = us / kUsPerSecond;
  // The two seconds turn over at different instants, so both are compared. The zero length forces
  // the first build, when the kept seconds hold no real values yet.
  if (headLength_ == 0 || wallSecond != headWallSecond_ || startSecond != headStartSecond_) {
    BuildHead(wallSecond, startSecond);
  }
  char* const start = line_.data();
  // Copies the whole array, a fixed size; what lies behind headLength_ is overwritten or left
  // outside the returned length.
  std::memcpy(start, head_.data(), head_.size());
  PutSixDigits(start + wallDigitsAt_, static_cast<uint64_t>(wallUs));
  PutSixDigits(start + startDigitsAt_, us % kUsPerSecond);
  char* at = start + headLength_;
  *at++ = event.Channel == 0 ? 'P' : 'S';
  *at++ = ',';
  const bool character =
      event.Kind == capture::kKindPrimaryChar || event.Kind == capture::kKindSecondaryChar;
  // A modem change leaves the byte and error fields empty but keeps their commas, so the columns
  // stay aligned.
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
    // Every error bit that is set gets its mark, so a break with a framing error reads "BK FE".
    for (const Mark& mark : kMarks) {
      if ((event.LineStatus & mark.bit) == 0) continue;
      if (at != marksStart) *at++ = ' ';
      *at++ = mark.name[0];
      *at++ = mark.name[1];
    }
  }
  // CTS, DSR, RI and DCD are the modem status's upper four bits, in this order.
  std::memcpy(at, kModemFields[event.ModemStatus >> 4].data(), 8);
  at += 8;
  const std::string_view kind = character ? ",char\r\n" : ",modem\r\n";
  std::memcpy(at, kind.data(), kind.size());
  at += kind.size();
  // The view points into line_ and holds only until the next call.
  return {start, static_cast<size_t>(at - start)};
}

}  // namespace veq::logging
