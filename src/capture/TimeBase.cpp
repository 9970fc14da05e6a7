#include "capture/TimeBase.h"

#include <algorithm>

namespace veq::capture {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

TimeBase::TimeBase(const platform::Clock& clock) : clock_(clock), originNs_(clock.MonotonicNs()) {}

int64_t TimeBase::ClocksAt(int64_t monotonicNs) const {
  const int64_t elapsed = std::max<int64_t>(0, monotonicNs - originNs_);
  // Whole seconds and the rest separately: elapsed * 1193182 would overflow 64 bits after two
  // hours, the split is exact and never does.
  const int64_t seconds = elapsed / kNsPerSecond;
  const int64_t rest = elapsed % kNsPerSecond;
  return seconds * kTimerInputHz + rest * kTimerInputHz / kNsPerSecond;
}

TickStamp TimeBase::StampAt(int64_t monotonicNs) const {
  const int64_t clocks = ClocksAt(monotonicNs);
  return TickStamp{static_cast<uint16_t>((clocks / kClocksPerTick) & 0xFFFF),
                   static_cast<uint16_t>(clocks % kClocksPerTick)};
}

uint16_t TimeBase::TickCount() const {
  return StampAt(clock_.MonotonicNs()).ticks;
}

uint16_t TimeBase::ReadTimerCount() const {
  return StampAt(clock_.MonotonicNs()).count;
}

bool TimeBase::TakeRefreshFlag() {
  // Raised on ticks 3, 6, 9, ...; flags raised while nobody took them collapse into one.
  const int64_t refreshes = ClocksAt(clock_.MonotonicNs()) / (kClocksPerTick * kTicksPerRefresh);
  if (refreshes <= refreshesTaken_) return false;
  refreshesTaken_ = refreshes;
  return true;
}

int TimeBase::MsUntilRefresh() const {
  const int64_t clocks = ClocksAt(clock_.MonotonicNs());
  const int64_t period = kClocksPerTick * kTicksPerRefresh;
  if (clocks / period > refreshesTaken_) return 0;
  // One clock more, since the current count is rounded down: never wake just before it is due.
  const int64_t remaining = (clocks / period + 1) * period - clocks + 1;
  const int64_t ns = (remaining * kNsPerSecond + kTimerInputHz - 1) / kTimerInputHz;
  return static_cast<int>((ns + kNsPerMs - 1) / kNsPerMs);
}

ClockText TwoDigitText(int value) {
  // Two columns whatever comes in, so that a layout built on them never shifts.
  const int v = ((value % 100) + 100) % 100;
  return ClockText{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

void DateText(const platform::Clock& clock, ClockText& year, ClockText& month, ClockText& day) {
  const platform::CivilTime now = clock.LocalTime();
  // Year of the century: 1997 gives 97, 2005 gives 05, and 2100 gives 00 rather than three
  // digits.
  year = TwoDigitText(now.year - 1900);
  month = TwoDigitText(now.month);
  day = TwoDigitText(now.day);
}

void TimeText(const platform::Clock& clock, ClockText& hour, ClockText& minute, ClockText& second) {
  const platform::CivilTime now = clock.LocalTime();
  hour = TwoDigitText(now.hour);
  minute = TwoDigitText(now.minute);
  second = TwoDigitText(now.second);
}

}  // namespace veq::capture
