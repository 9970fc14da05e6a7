#pragma once

#include <cstdint>

#include "capture/LineEvent.h"
#include "capture/TimeBase.h"
#include "platform/Clock.h"

namespace veq::logging {

// The times of the events taken from the ring in microseconds since the stamps' tick 0, and as
// wall-clock time. The 16-bit tick count wraps about once an hour; fed every event in order, the
// timeline counts the wraps, so its microseconds keep counting past them. Every file that
// records events keeps one, and so they all give an event the same time.
class EventTimeline {
 public:
  // originNs is the monotonic instant of tick 0.
  void Start(const platform::Clock& clock, int64_t originNs);
  int64_t EventUs(const capture::LineEvent& event) {
    if (event.Ticks < lastTicks_) ++wraps_;
    lastTicks_ = event.Ticks;
    // The stamp's seconds as capture::EventSeconds counts them, the wraps added, in two
    // multiplications: this runs for every event of every file.
    constexpr double kUsPerTick = 1e6 / capture::kTicksPerSecond;
    constexpr double kUsPerCount = kUsPerTick / 65535.0;
    const double us = (wraps_ * 65536.0 + event.Ticks) * kUsPerTick + event.TimerCount * kUsPerCount;
    return static_cast<int64_t>(us + 0.5);  // never negative
  }
  // The present instant on the same scale (what is sent is stamped so).
  int64_t NowUs(const platform::Clock& clock) const {
    return (clock.MonotonicNs() - originNs_) / 1000;
  }
  int64_t UnixUs(int64_t us) const { return originUnixUs_ + us; }

 private:
  int64_t originNs_ = 0;
  int64_t originUnixUs_ = 0;  // the wall-clock time of tick 0
  uint32_t wraps_ = 0;        // times the tick count went round
  uint16_t lastTicks_ = 0;
};

}  // namespace veq::logging
