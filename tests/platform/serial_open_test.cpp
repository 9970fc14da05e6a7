/*
 * Checks how an opener turns a device string into a port, be it demo, pty or a path, and which
 * error texts a missing path and an empty string give. The demo test opens both channels through
 * the same opener and expects them to share one line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/linux/LinuxClock.h"
#include "platform/linux/OpenSerialDevice.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using testing::CollectingReceiver;

TEST(SerialDeviceOpener, DemoOnBothChannelsIsOneLineTalkingInBothDirections) {
  LinuxClock clock;
  SerialDeviceOpener opener(clock);
  auto com1 = opener.Open("demo", DemoChannel::Com1);
  auto com2 = opener.Open("demo", DemoChannel::Com2);
  ASSERT_TRUE(com1) << com1.error();
  ASSERT_TRUE(com2) << com2.error();
  EXPECT_EQ(com1.value()->Name(), "demo");
  CollectingReceiver rx1;
  CollectingReceiver rx2;
  com1.value()->Start(rx1);
  com2.value()->Start(rx2);
  // The first request goes out on COM1 and its answer comes back on COM2 of the same line.
  ASSERT_TRUE(rx1.WaitForBytes(4, std::chrono::seconds(3)));
  ASSERT_TRUE(rx2.WaitForBytes(5, std::chrono::seconds(3)));
  EXPECT_LT(rx1.Bytes().front().ns, rx2.Bytes().front().ns);
  EXPECT_EQ(rx2.Bytes().front().ch, 'T');
  // The receivers are declared after the ports and so destroyed before them; delivery has to end
  // here.
  com1.value()->Stop();
  com2.value()->Stop();
}

TEST(SerialDeviceOpener, PtyAndPathsGoToTheTermiosBackends) {
  LinuxClock clock;
  SerialDeviceOpener opener(clock);
  const auto pty = opener.Open("pty", DemoChannel::Com1);
  ASSERT_TRUE(pty) << pty.error();
  // rfind with position 0 can match at the start only, so this is a prefix test.
  EXPECT_EQ(pty.value()->Name().rfind("/dev/pts/", 0), 0u);

  // The pty's slave is a tty path like any other.
  const auto path = opener.Open(pty.value()->Name(), DemoChannel::Com2);
  // pty must stay open here, since its slave vanishes when the master closes.
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path.value()->Name(), pty.value()->Name());

  struct Case {
    std::string device;
    std::string error;
  };
  const Case cases[] = {
      {"/dev/veq-no-such-tty", "/dev/veq-no-such-tty: No such file or directory"},
      {"", "No device given"},
  };
  for (const Case& c : cases) {
    const auto failed = opener.Open(c.device, DemoChannel::Com1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
  }
}

}  // namespace
}  // namespace veq::platform
