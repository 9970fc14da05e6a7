/*
 * Checks that a USB serial adapter's latency timer goes to 1 ms while UsbTiming holds it and gets
 * its earlier value back afterwards. Tune is pointed at a sysfs tree in a temporary folder, new
 * for each test, and the tests read the timer file to see what was written. TunedLatencyTimerMs is
 * checked alongside, as it must foretell the same value without writing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/UsbTiming.h"
#include "support/capabilities.h"

namespace veq::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of one FTDI adapter, ttyUSB0, with its latency timer at 16 ms; a pseudo-terminal
// stands for the open device (it has no serial flags, as many drivers have none).
class UsbTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/veq-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    fs::create_directories(root_ / "bus/usb-serial/devices/ttyUSB0");
    Write("16\n");
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    fs::remove_all(root_);
  }
  fs::path TimerFile() const { return root_ / "bus/usb-serial/devices/ttyUSB0/latency_timer"; }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // anything reads it.
  void Write(const std::string& text) const { std::ofstream(TimerFile()) << text; }
  std::string Read() const {
    std::ifstream in(TimerFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Sysfs() const { return root_.string(); }

  fs::path root_;
  int fd_ = -1;
};

TEST_F(UsbTimingTest, TheTimerIsOneMillisecondWhileHeldAndPutBackAfter) {
  {
    UsbTiming timing;
    timing.Tune(fd_, "/dev/ttyUSB0", Sysfs());
    EXPECT_EQ(Read(), "1\n");
    EXPECT_EQ(timing.TimerMs(), 1);
    timing.Restore();
    EXPECT_EQ(Read(), "16\n");
    EXPECT_EQ(timing.TimerMs(), 16);
    Write("5\n");  // once put back, the adapter is not touched again
  }
  EXPECT_EQ(Read(), "5\n");
  {
    // The timer now starts from 5, so a fixed 16 put back at the end would be noticed.
    UsbTiming timing;
    timing.Tune(fd_, "/dev/ttyUSB0", Sysfs());
    EXPECT_EQ(Read(), "1\n");
  }
  EXPECT_EQ(Read(), "5\n");  // the destructor puts it back too
}

TEST_F(UsbTimingTest, TheAdapterIsFoundThroughALinkToItsNode) {
  fs::create_directories(root_ / "dev");
  fs::create_directories(root_ / "by-id");
  std::ofstream(root_ / "dev/ttyUSB0").put('\n');
  fs::create_symlink(root_ / "dev/ttyUSB0", root_ / "by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
  const std::string link = (root_ / "by-id/usb-FTDI_FT232R_A50285BI-if00-port0").string();
  EXPECT_EQ(TunedLatencyTimerMs(link, Sysfs()), 1);
  EXPECT_EQ(Read(), "16\n");  // telling what it would be changes nothing
  UsbTiming timing;
  timing.Tune(fd_, link, Sysfs());
  EXPECT_EQ(Read(), "1\n");
}

TEST_F(UsbTimingTest, ATimerThatMayNotBeWrittenStaysAndIsToldAsItIs) {
  fs::permissions(TimerFile(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::optional<int> tuned;
  std::optional<int> listed;
  // Linux keeps capabilities per thread, so the loss ends with this one. Without it, a run as root
  // could write the file in spite of its permissions. If the thread stops early, both values stay
  // empty and the checks below fail.
  std::thread([&] {
    ASSERT_TRUE(veq::testing::DropCapability(CAP_DAC_OVERRIDE));
    UsbTiming timing;
    timing.Tune(fd_, "/dev/ttyUSB0", Sysfs());
    tuned = timing.TimerMs();
    listed = TunedLatencyTimerMs("/dev/ttyUSB0", Sysfs());
  }).join();
  EXPECT_EQ(tuned, 16);
  EXPECT_EQ(listed, 16);
  EXPECT_EQ(Read(), "16\n");
  EXPECT_EQ(StampResolutionText(16), "stamps +-16 ms: USB latency timer");
}

TEST_F(UsbTimingTest, ADeviceWithoutATimerIsLeftAlone) {
  struct Case {
    const char* what;
    const char* node;
    const char* content;
  } cases[] = {
      {"a CDC modem", "/dev/ttyACM0", "16\n"},
      {"a pseudo-terminal", "/dev/pts/3", "16\n"},
      {"a timer that reads as no number", "/dev/ttyUSB0", "fast\n"},
      {"an empty timer", "/dev/ttyUSB0", ""},
  };
  // The first two nodes have no timer in the tree; the last two have one whose content gives no
  // number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.content);
    UsbTiming timing;
    timing.Tune(fd_, c.node, Sysfs());
    EXPECT_EQ(timing.TimerMs(), std::nullopt);
    EXPECT_EQ(TunedLatencyTimerMs(c.node, Sysfs()), std::nullopt);
    // With nothing tuned there is nothing to put back, so the content must stay as it was.
    timing.Restore();
    EXPECT_EQ(Read(), c.content);
  }
}

}  // namespace
}  // namespace veq::platform
