#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/DeviceWatch.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/ReconnectingTtyPort.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using testing::Chars;
using testing::CollectingReceiver;
using testing::Eventually;

// The master of a pseudo-terminal whose slave the port opens through a link, as a by-id link
// names an adapter.
int NewMaster(std::string& slavePath) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  slavePath = ptsname(master);
  return master;
}

// Replaces the link in one step, as udev does.
void PointLink(const std::filesystem::path& link, const std::string& target) {
  const std::filesystem::path fresh = link.string() + ".new";
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(target, fresh);
  std::filesystem::rename(fresh, link);
}

uint32_t SlaveRate(int master) {
  termios2 tio{};
  EXPECT_EQ(ioctl(master, TCGETS2, &tio), 0);
  return tio.c_ospeed;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veq-link-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

TEST(DeviceWatch, WakesOnAChangeAndSleepsAgainOnceDrained) {
  TempDir dir;
  DeviceWatch watch((dir.Path() / "adapter").string());
  const int fd = watch.Fds()[0];
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 3; ++round) {
    // Any name made in the folder (another program's pseudo-terminal in /dev/pts) wakes it.
    const std::filesystem::path other = dir.Path() / ("other" + std::to_string(round));
    std::filesystem::create_directory(other);
    ASSERT_TRUE(Readable(fd, 5000)) << round;
    watch.Drain();
    // Watching afresh must not itself queue an event: the watcher would never sleep.
    EXPECT_FALSE(Readable(fd, 0)) << round;
  }
}

TEST(ReconnectingTtyPort, ADeviceRecreatedUnderItsLinkIsReopenedWithTheSettingsOfTheMoment) {
  LinuxClock clock;
  TempDir dir;
  const std::filesystem::path link = dir.Path() / "adapter";
  std::string slave;
  int master = NewMaster(slave);
  PointLink(link, slave);

  auto port = ReconnectingTtyPort::Open(link.string(), clock);
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ((*port)->Name(), link.string());
  CollectingReceiver rx;
  (*port)->Start(rx);
  (*port)->ApplyLineParams({19200, 8, Parity::None, 1});
  ASSERT_EQ(write(master, "a", 1), 1);
  ASSERT_TRUE(rx.WaitForBytes(1));

  // The device goes: lost, and the link still names the dead one.
  close(master);
  ASSERT_TRUE(Eventually([&] { return (*port)->LostReason().has_value(); }));
  EXPECT_EQ((*port)->Reconnections(), 0u);
  // A setting changed while the device is away is the one the new device gets.
  (*port)->ApplyLineParams({38400, 8, Parity::None, 1});

  master = NewMaster(slave);
  PointLink(link, slave);
  ASSERT_TRUE(Eventually([&] { return (*port)->Reconnections() == 1; }));
  EXPECT_FALSE((*port)->LostReason());
  // The loss of the replaced device stays counted, with its reason.
  EXPECT_EQ((*port)->Losses().count, 1u);
  EXPECT_EQ((*port)->Losses().lastReason.rfind("Device lost", 0), 0u)
      << (*port)->Losses().lastReason;
  EXPECT_EQ(SlaveRate(master), 38400u);
  ASSERT_EQ(write(master, "bc", 2), 2);
  ASSERT_TRUE(rx.WaitForBytes(3));
  EXPECT_EQ(Chars(rx.Bytes()), (std::vector<uint8_t>{'a', 'b', 'c'}));
  (*port)->SendByte('z');
  char got = 0;
  ASSERT_TRUE(Eventually([&] { return read(master, &got, 1) == 1; }));
  EXPECT_EQ(got, 'z');
  (*port)->Stop();
  close(master);
}

TEST(ReconnectingTtyPort, SendSomeNeverWaitsForALineThatTakesNothing) {
  LinuxClock clock;
  TempDir dir;
  const std::filesystem::path link = dir.Path() / "adapter";
  std::string slave;
  const int master = NewMaster(slave);
  PointLink(link, slave);
  auto port = ReconnectingTtyPort::Open(link.string(), clock);
  ASSERT_TRUE(port) << port.error();
  // Nobody reads the far end: the kernel takes its buffer's worth, then nothing.
  const std::vector<uint8_t> block(1 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  const size_t first = (*port)->SendSome(block);
  const size_t second = (*port)->SendSome(block);
  // Waiting would take the tty's 2 s of patience.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_LT(first, block.size());
  EXPECT_LT(second, block.size());
  close(master);
}

}  // namespace
}  // namespace veq::platform
