#include <gtest/gtest.h>

#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;

TEST(PortProblems, ARunTimeFailureOfADeviceIsShownOnceOnRow24) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const int bells = rig.terminal.BellCount();
  rig.com1.SetProblem("break not sent: Input/output error");
  rig.RunFor(1500 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "COM1 break not sent: Input/output error: /dev/ttyUSB0"));
  EXPECT_EQ(rig.terminal.BellCount(), bells + 1);
  // Once: the message goes after its time and does not come back.
  rig.RunFor(10'000 * kMs);
  EXPECT_EQ(rig.terminal.BellCount(), bells + 1);
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
}

}  // namespace
}  // namespace veq::shell
