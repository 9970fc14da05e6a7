#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/RetryPause.h"
#include "platform/sim/FakeClock.h"

namespace veq::platform {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(RetryPause, DoublesUpToEightSecondsAndIsShortAgainAfterASettledSession) {
  FakeClock clock;
  RetryPause pause(clock);
  std::vector<int> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(pause.AfterFailedTry());
  EXPECT_EQ(pauses, (std::vector<int>{250, 500, 1000, 2000, 4000, 8000, 8000}));

  // A session that ends within 2 s: the server was not really back.
  pause.SessionBegan();
  clock.Advance(1999 * kMs);
  EXPECT_EQ(pause.AfterSession(), 8000);
  // One that held 2 s: the next pauses start short again.
  pause.SessionBegan();
  clock.Advance(2000 * kMs);
  EXPECT_EQ(pause.AfterSession(), 250);
  EXPECT_EQ(pause.AfterFailedTry(), 500);
  EXPECT_EQ(pause.AfterFailedTry(), 1000);
  // A session long ago says nothing about the tries since.
  clock.Advance(60'000 * kMs);
  EXPECT_EQ(pause.AfterFailedTry(), 2000);
}

}  // namespace
}  // namespace veq::platform
