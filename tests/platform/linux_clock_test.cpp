#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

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

// A time zone for the length of a test; the one found is given back.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* found = std::getenv("TZ")) saved_ = found;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(LinuxClock, LocalTimeIsTheZonesCivilTimeOfTheInstant) {
  // Central European time written out, so the test needs no time zone files.
  const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    std::time_t instant;
    CivilTime local;
  } cases[] = {
      {1700000000, {2023, 11, 14, 23, 13, 20}},  // 22:13:20 UTC, winter: one hour ahead
      {1690000000, {2023, 7, 22, 6, 26, 40}},    // 04:26:40 UTC, summer: two hours ahead
      {1704063600, {2024, 1, 1, 0, 0, 0}},       // 23:00:00 UTC on the last day of 2023
  };
  for (const Case& c : cases) {
    const CivilTime t = LocalTimeAt(c.instant);
    EXPECT_EQ(t.year, c.local.year) << c.instant;
    EXPECT_EQ(t.month, c.local.month) << c.instant;
    EXPECT_EQ(t.day, c.local.day) << c.instant;
    EXPECT_EQ(t.hour, c.local.hour) << c.instant;
    EXPECT_EQ(t.minute, c.local.minute) << c.instant;
    EXPECT_EQ(t.second, c.local.second) << c.instant;
  }
}

TEST(LinuxClock, LocalTimeIsNow) {
  const ZoneForTest zone("UTC0");
  const std::time_t before = std::time(nullptr);
  const CivilTime now = LinuxClock().LocalTime();
  const std::time_t after = std::time(nullptr);
  // Whichever second was read, it lies between the two instants taken around it.
  tm shown{};
  shown.tm_year = now.year - 1900;
  shown.tm_mon = now.month - 1;
  shown.tm_mday = now.day;
  shown.tm_hour = now.hour;
  shown.tm_min = now.minute;
  shown.tm_sec = now.second;
  const std::time_t read = timegm(&shown);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
}

}  // namespace
}  // namespace veq::platform
