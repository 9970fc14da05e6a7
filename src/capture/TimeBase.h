#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace veq::capture {

// The PC interval timer's input clock and the tick it divides down to: 1193182 / 65536 ticks a
// second, a count of 65536 input clocks per tick.
constexpr int64_t kTimerInputHz = 1193182;
constexpr int64_t kClocksPerTick = 65536;
constexpr double kTicksPerSecond = 18.20648;
// The status refresh runs on every third tick.
constexpr int64_t kTicksPerRefresh = 3;

// Where a receive handler reads the time from: the tick and then the count within the tick, as
// two separate reads between which the tick may advance.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual uint16_t TickCount() = 0;
  virtual uint16_t ReadTimerCount() = 0;
};

struct TickStamp {
  uint16_t ticks = 0;
  uint16_t count = 0;
  bool operator==(const TickStamp&) const = default;
};

// A tick source that stands still at one instant: the reader threads know when each byte
// arrived, so the stamp is taken for that moment rather than for the moment of storing.
class FixedTickSource final : public TickSource {
 public:
  explicit FixedTickSource(TickStamp stamp) : stamp_(stamp) {}
  uint16_t TickCount() override { return stamp_.ticks; }
  uint16_t ReadTimerCount() override { return stamp_.count; }

 private:
  TickStamp stamp_;
};

// Ticks and counts since construction (the moment the timer is "hooked"), derived from the
// monotonic clock in whole input clocks, so that the tick and the count of one instant always
// agree.
class TimeBase {
 public:
  explicit TimeBase(const platform::Clock& clock);

  uint16_t TickCount() const;
  uint16_t ReadTimerCount() const;
  // Any thread: the stamp of a monotonic instant (instants before construction stamp as 0, 0).
  TickStamp StampAt(int64_t monotonicNs) const;

  // Main thread: true once for every third tick passed since the last true, false otherwise.
  bool TakeRefreshFlag();
  // Main thread: milliseconds until TakeRefreshFlag will next return true (0 if it would now).
  int MsUntilRefresh() const;
  // The monotonic instant of tick 0, count 0.
  int64_t OriginNs() const { return originNs_; }

 private:
  int64_t ClocksAt(int64_t monotonicNs) const;

  const platform::Clock& clock_;
  int64_t originNs_;
  int64_t refreshesTaken_ = 0;
};

// Seconds since start-up of an event's stamp. The count is divided by 65535, so a full count adds
// exactly one tick. Inline: the CNT display turns every event's stamp into its time.
inline double EventSeconds(uint16_t ticks, uint16_t timerCount) {
  return (static_cast<double>(ticks) + static_cast<double>(timerCount) / 65535.0) / kTicksPerSecond;
}

// Exactly two characters: the value right-aligned with a leading zero ("07").
using ClockText = std::string;

ClockText TwoDigitText(int value);
// Year of the century, month and day of the clock's local date.
void DateText(const platform::Clock& clock, ClockText& year, ClockText& month, ClockText& day);
void TimeText(const platform::Clock& clock, ClockText& hour, ClockText& minute, ClockText& second);

}  // namespace veq::capture
