/*
 * Checks how the time base turns clock nanoseconds into a 16-bit tick and a 16-bit count within
 * the tick, and how it raises the refresh flag. It also covers the conversion of a stamp back to
 * seconds and the date and time texts. A fake clock is moved to exact instants, so rounding and
 * wrap-round are tested right at their edges.
 */
#include <gtest/gtest.h>

#include "capture/TimeBase.h"
#include "platform/sim/FakeClock.h"

namespace veq::capture {
namespace {

// The first nanosecond at which the timer's input clocks reach the given count.
int64_t NsOfClocks(int64_t clocks) {
  // Whole seconds are split off to keep the product within 64 bits: the largest case, 65536 *
  // 65536 * 50 clocks, times 1'000'000'000 would be about 2.1e20, over the limit of 9.2e18.
  const int64_t seconds = clocks / kTimerInputHz;
  const int64_t rest = clocks % kTimerInputHz;
  // Rounded up, so that one nanosecond earlier still gives the previous count, as the StampAt test
  // expects.
  return seconds * 1'000'000'000 + (rest * 1'000'000'000 + kTimerInputHz - 1) / kTimerInputHz;
}

class TimeBaseTest : public ::testing::Test {
 protected:
  // An arbitrary origin: the time base counts from its own construction.
  static constexpr int64_t kStartNs = 123'456'789'000;
  // Must stay declared before the time base, which is constructed from it and takes its origin
  // then.
  platform::FakeClock clock{kStartNs};
  TimeBase time{clock};
};

TEST_F(TimeBaseTest, StartsAtZeroAndCountsInputClocks) {
  EXPECT_EQ(time.TickCount(), 0);
  EXPECT_EQ(time.ReadTimerCount(), 0);
  struct Case {
    int64_t clocks;
    TickStamp stamp;
  };
  const Case cases[] = {
      {1, {0, 1}},
      {65535, {0, 65535}},
      {65536, {1, 0}},
      {65536 * 100 + 32768, {100, 32768}},
      {65536LL * 65536 - 1, {65535, 65535}},  // the last instant before the wrap
      {65536LL * 65536, {0, 0}},              // after 65535 ticks the next gives 0
      {65536LL * 65536 * 50 + 65536 * 3 + 7, {3, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time.StampAt(kStartNs + NsOfClocks(c.clocks)), c.stamp) << c.clocks;
    EXPECT_EQ(time.StampAt(kStartNs + NsOfClocks(c.clocks) - 1).count,
              static_cast<uint16_t>((c.clocks - 1) % 65536))
        << c.clocks;
  }
  // An instant before the origin gives zero instead of wrapping to a high stamp.
  EXPECT_EQ(time.StampAt(kStartNs - 1000), (TickStamp{0, 0}));
}

TEST_F(TimeBaseTest, NowReadsTheClock) {
  clock.Advance(NsOfClocks(65536 * 5 + 1000));
  EXPECT_EQ(time.TickCount(), 5);
  EXPECT_EQ(time.ReadTimerCount(), 1000);
  // About 18.2 ticks a second.
  clock.Advance(1'000'000'000);
  // 5 ticks and 1000 counts plus 18.2 ticks make about 23.2.
  EXPECT_EQ(time.TickCount(), 23);
}

TEST_F(TimeBaseTest, RefreshFlagRisesOnEveryThirdTick) {
  std::vector<int> raisedAt;
  for (int tick = 1; tick <= 10; ++tick) {
    clock.AdvanceTo(kStartNs + NsOfClocks(65536LL * tick));
    if (time.TakeRefreshFlag()) raisedAt.push_back(tick);
    EXPECT_FALSE(time.TakeRefreshFlag()) << "taken twice at tick " << tick;
  }
  EXPECT_EQ(raisedAt, (std::vector<int>{3, 6, 9}));
}

TEST_F(TimeBaseTest, UntakenRefreshesCollapseIntoOne) {
  // One second holds 18 whole ticks, so six refreshes fall due but a single flag is left to take.
  clock.Advance(1'000'000'000);
  EXPECT_TRUE(time.TakeRefreshFlag());
  EXPECT_FALSE(time.TakeRefreshFlag());
}

TEST_F(TimeBaseTest, MsUntilRefreshCoversTheWaitToTheNextFlag) {
  // Three ticks are 164.8 ms.
  EXPECT_EQ(time.MsUntilRefresh(), 165);
  clock.Advance(100'000'000);
  // The 64.8 ms left are rounded up, so that a sleeper never wakes just before the flag.
  EXPECT_EQ(time.MsUntilRefresh(), 65);
  clock.Advance(65'000'000);
  // 165 ms have passed, so the flag is due and the wait stays at zero until it is taken.
  EXPECT_EQ(time.MsUntilRefresh(), 0);
  EXPECT_TRUE(time.TakeRefreshFlag());
  const int wait = time.MsUntilRefresh();
  EXPECT_GT(wait, 160);
  clock.Advance(static_cast<int64_t>(wait) * 1'000'000);
  EXPECT_TRUE(time.TakeRefreshFlag());
}

TEST(EventSeconds, ConvertsTicksAndCountToMilliseconds) {
  struct Case {
    uint16_t ticks, count;
    double ms;
  };
  // The last row is 65535 ticks and a full count, together 65536 ticks or just under an hour.
  const Case cases[] = {
      {0, 0, 0.0}, {1, 0, 54.925}, {100, 32768, 5520.013}, {65535, 65535, 3599597.5}};
  for (const Case& c : cases) {
    EXPECT_NEAR(EventSeconds(c.ticks, c.count) * 1000, c.ms, 0.05) << c.ticks << "," << c.count;
  }
  // A full count is exactly one tick.
  EXPECT_DOUBLE_EQ(EventSeconds(4, 65535), EventSeconds(5, 0));
}

TEST(ClockTexts, DateAndTimeAreTwoDigitTexts) {
  platform::FakeClock clock;
  clock.SetLocalTime({2005, 3, 2, 9, 5, 7});
  ClockText year, month, day, hour, minute, second;
  DateText(clock, year, month, day);
  TimeText(clock, hour, minute, second);
  EXPECT_EQ(year + month + day, "050302");
  EXPECT_EQ(hour + minute + second, "090507");

  clock.SetLocalTime({1997, 12, 31, 23, 59, 59});
  DateText(clock, year, month, day);
  EXPECT_EQ(year + month + day, "971231");
  // The fake wall clock moves on with fake time, across the year's end.
  clock.Advance(1'000'000'000);
  DateText(clock, year, month, day);
  TimeText(clock, hour, minute, second);
  EXPECT_EQ(year + month + day + hour + minute + second, "980101000000");

  // Only the last two digits of the year are kept, so 2100 reads the same as 2000.
  clock.SetLocalTime({2100, 1, 1, 0, 0, 0});
  DateText(clock, year, month, day);
  EXPECT_EQ(year, "00");
}

}  // namespace
}  // namespace veq::capture
