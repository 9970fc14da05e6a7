#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace veq::platform {

// The pause before each new try at a lost connection: short at first, doubling up to a limit,
// and short again once a session has held long enough to show the server was really back.
class RetryPause {
 public:
  static constexpr int kFirstMs = 250;
  static constexpr int kLastMs = 8000;
  static constexpr int64_t kSettledNs = 2'000'000'000;

  explicit RetryPause(const Clock& clock) : clock_(clock) {}

  // A connection was made.
  void SessionBegan() { sessionBeganNs_ = clock_.MonotonicNs(); }
  // The pause after a try that found no connection, and after a session that ended.
  int AfterFailedTry();
  int AfterSession();

 private:
  const Clock& clock_;
  int nextMs_ = kFirstMs;
  int64_t sessionBeganNs_ = 0;
};

}  // namespace veq::platform
