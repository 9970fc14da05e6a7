/*
 * Places tick 0 in wall-clock time by taking the monotonic time elapsed since it off the present
 * Unix time.
 */
#include "logging/EventTimeline.h"

namespace veq::logging {

void EventTimeline::Start(const platform::Clock& clock, int64_t originNs) {
  originNs_ = originNs;
  originUnixUs_ = clock.UnixTimeUs() - (clock.MonotonicNs() - originNs) / 1000;
  wraps_ = 0;
  lastTicks_ = 0;
}

}  // namespace veq::logging
