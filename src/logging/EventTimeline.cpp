#include "logging/EventTimeline.h"

#include <cmath>

#include "capture/TimeBase.h"

namespace veq::logging {

void EventTimeline::Start(const platform::Clock& clock, int64_t originNs) {
  originNs_ = originNs;
  originUnixUs_ = clock.UnixTimeUs() - (clock.MonotonicNs() - originNs) / 1000;
  wraps_ = 0;
  lastTicks_ = 0;
}

int64_t EventTimeline::EventUs(const capture::LineEvent& event) {
  constexpr double kTicksPerWrap = 65536;
  if (event.Ticks < lastTicks_) ++wraps_;
  lastTicks_ = event.Ticks;
  const double seconds = capture::EventSeconds(event.Ticks, event.TimerCount) +
                         wraps_ * kTicksPerWrap / capture::kTicksPerSecond;
  return std::llround(seconds * 1e6);
}

}  // namespace veq::logging
