#include <gtest/gtest.h>

#include "config/SetupScreen.h"

namespace veq::config {
namespace {

TEST(SetupScreen, PlusAndMinusClimbTheLadderWithinItsEnds) {
  struct Case {
    int16_t from;
    int16_t plus;
    int16_t minus;
  } cases[] = {
      {0, 1, 0},
      {1, 2, 0},
      {99, 100, 98},
      {100, 110, 99},
      {110, 120, 100},
      {990, 1000, 980},
      {1000, 1000, 990},
      // Off the steps (a loaded value): "+" still stops at 1000.
      {995, 1000, 985},
      {105, 115, 95},
      // Outside 0 to 1000: neither key acts.
      {-5, -5, -5},
      {1001, 1001, 1001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaiseCharDelay(c.from), c.plus) << c.from;
    EXPECT_EQ(LowerCharDelay(c.from), c.minus) << c.from;
  }
}

TEST(SetupScreen, TheWholeLadderHasItsStepsAndNoOthers) {
  int16_t value = 0;
  int steps = 0;
  while (value < 1000) {
    const int16_t next = RaiseCharDelay(value);
    EXPECT_EQ(next - value, value < 100 ? 1 : 10) << value;
    value = next;
    ++steps;
  }
  // 0 to 100 in ones, 100 to 1000 in tens.
  EXPECT_EQ(steps, 190);
  while (value > 0) value = LowerCharDelay(value);
  EXPECT_EQ(value, 0);
}

}  // namespace
}  // namespace veq::config
