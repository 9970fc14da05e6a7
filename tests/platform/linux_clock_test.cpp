#include <gtest/gtest.h>

#include "platform/linux/LinuxClock.h"

namespace veq::platform {
namespace {

TEST(LinuxClock, SleepsAtLeastTheTimeAskedAndTimeOnlyRises) {
  LinuxClock clock;
  const int64_t before = clock.MonotonicNs();
  clock.SleepMs(20);
  const int64_t after = clock.MonotonicNs();
  EXPECT_GE(after - before, 20'000'000);
  EXPECT_LT(after - before, 2'000'000'000);
  clock.SleepMs(0);
  clock.SleepMs(-5);
  EXPECT_GE(clock.MonotonicNs(), after);
}

TEST(LinuxClock, LocalTimeHasCalendarFields) {
  const CivilTime now = LinuxClock().LocalTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 60);  // a leap second
}

}  // namespace
}  // namespace veq::platform
