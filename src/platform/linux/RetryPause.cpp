/*
 * Yields pauses of 250, 500, 1000 ms and so on up to 8000; a session of two seconds or more starts
 * them over.
 */
#include "platform/linux/RetryPause.h"

#include <algorithm>

namespace veq::platform {

int RetryPause::AfterFailedTry() {
  const int ms = nextMs_;
  nextMs_ = std::min(nextMs_ * 2, kLastMs);
  return ms;
}

int RetryPause::AfterSession() {
  if (clock_.MonotonicNs() - sessionBeganNs_ >= kSettledNs) nextMs_ = kFirstMs;
  return AfterFailedTry();
}

}  // namespace veq::platform
