#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "display/CommSetup.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/TtySerialPort.h"
#include "support/line_rig.h"

namespace veq::platform {
namespace {

using display::testing::LineRig;

// What a program on the other end of the line sees of the settings.
struct Seen {
  uint32_t rate = 0;
  tcflag_t cflag = 0;
};

Seen SeenBy(int peer) {
  Seen seen;
  termios tio{};
  EXPECT_EQ(tcgetattr(peer, &tio), 0);
  seen.cflag = tio.c_cflag;
  Termios2Rates rates;
  EXPECT_EQ(ReadTermios2Rates(peer, rates), 0);
  seen.rate = rates.output;
  return seen;
}

TEST(CommSetupOnAPty, EachLineParameterChangeReachesTheTerminalSettings) {
  LinuxClock portClock;
  auto opened = TtySerialPort::CreatePty(portClock);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  LineRig rig(opened.value().get());
  rig.comm.ResetCommParams();
  const int peer = open(opened.value()->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);

  Seen start = SeenBy(peer);
  EXPECT_EQ(start.rate, 9600u);
  EXPECT_EQ(start.cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));

  // A pseudo-terminal keeps the rate, the parity kind and the stop bits as set, but the kernel
  // holds it at CS8 without PARENB whatever is asked, so the data bits and the on/off of parity
  // cannot be seen there (the simulated port's tests check those).
  constexpr tcflag_t kParityKind = PARODD | CMSPAR;
  struct Step {
    uint8_t field;
    bool up;
    uint32_t rate;
    tcflag_t parityKind;
    tcflag_t stop;
  } steps[] = {
      {display::kFieldBaud, true, 10473, 0, 0},  // 115200 / 11, to the nearest
      {display::kFieldBaud, true, 14400, 0, 0},
      {display::kFieldBaud, false, 10473, 0, 0},
      {display::kFieldBaud, false, 9600, 0, 0},
      {display::kFieldDataBits, true, 9600, 0, 0},
      {display::kFieldParity, true, 9600, PARODD | CMSPAR, 0},  // mark
      {display::kFieldParity, true, 9600, CMSPAR, 0},           // space
      {display::kFieldParity, true, 9600, CMSPAR, 0},           // nine-bit: space
      {display::kFieldParity, true, 9600, 0, 0},                // even
      {display::kFieldParity, true, 9600, PARODD, 0},           // odd
      {display::kFieldStopBits, true, 9600, PARODD, CSTOPB},
      {display::kFieldBaud, true, 10473, PARODD, CSTOPB},
      {display::kFieldStopBits, false, 10473, PARODD, 0},
  };
  for (const Step& s : steps) {
    rig.comm.Settings().SetupField = s.field;
    rig.comm.StepSetupField(s.up);
    const Seen seen = SeenBy(peer);
    const std::string what = "field " + std::to_string(s.field) + " shows " + rig.Row(24, 3, 18);
    EXPECT_EQ(seen.rate, s.rate) << what;
    EXPECT_EQ(seen.cflag & kParityKind, s.parityKind) << what;
    EXPECT_EQ(seen.cflag & CSTOPB, s.stop) << what;
  }

  // The newline setting is not a line parameter: the settings stay exactly as they are.
  const Seen before = SeenBy(peer);
  rig.comm.Settings().SetupField = display::kFieldNewlineChar;
  rig.comm.StepSetupField(true);
  const Seen after = SeenBy(peer);
  EXPECT_EQ(after.cflag, before.cflag);
  EXPECT_EQ(after.rate, before.rate);
  close(peer);
}

}  // namespace
}  // namespace veq::platform
