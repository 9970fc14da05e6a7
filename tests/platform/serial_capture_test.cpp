/*
 * Drives a pseudo-terminal from its master end and checks what a tty port on the slave passes to
 * the capture side, and back. Each test first programs the line through the port driver. Received
 * bytes are then polled out of the driver as events, while sent ones are read straight from the
 * master. The last test instead reads the slave's own settings back through a second descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture/CommParams.h"
#include "capture/EventRing.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "platform/Wakeup.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {
namespace {

class SleepingWaiter final : public Waiter {
 public:
  explicit SleepingWaiter(Clock& clock) : clock_(clock) {}
  void Notify() override {}
  // Notify wakes nobody, so a wait is cut to one millisecond at most: 500 and the endless -1 both
  // become 1, and 0 stays 0. The caller is soon back to look again by itself.
  void Wait(int timeoutMs) override { clock_.SleepMs(timeoutMs < 0 ? 1 : std::min(timeoutMs, 1)); }

 private:
  Clock& clock_;
};

// The real path: a pseudo-terminal's slave as COM1 through the tty backend into the capture
// engine's ring, the test at the far end on the master.
class TtyThroughCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char path[128];
    ASSERT_EQ(ptsname_r(master_, path, sizeof path), 0);
    slavePath_ = path;
    auto opened = TtySerialPort::OpenDevice(slavePath_, clock_);
    ASSERT_TRUE(opened) << opened.error();
    com1_ = std::move(opened).value();
    driver_ =
        std::make_unique<capture::PortDriver>(ring_, time_, clock_, waiter_, com1_.get(), nullptr);
  }
  void TearDown() override {
    // The driver holds a bare pointer to the port, so it goes first; the master closes last, so
    // the port sees no hangup while it lives. The check on master_ matters because TearDown also
    // runs when SetUp failed early.
    driver_.reset();
    com1_.reset();
    if (master_ >= 0) close(master_);
  }

  void Open(const capture::CommParams& codes) {
    driver_->ReprogramPorts(codes, capture::kMcrDtr | capture::kMcrRts);
  }
  // Each pass takes one event or sleeps, and running out of passes returns a short list, so the
  // caller checks the size before it indexes.
  std::vector<capture::LineEvent> Take(size_t count) {
    std::vector<capture::LineEvent> taken;
    // Bounds a hang: ten seconds of one-millisecond waits.
    for (int i = 0; i < 10'000 && taken.size() < count; ++i) {
      driver_->NextEvent(event_);
      if (event_.Present) {
        taken.push_back(event_);
      } else {
        clock_.SleepMs(1);
      }
    }
    return taken;
  }

  LinuxClock clock_;
  SleepingWaiter waiter_{clock_};
  capture::TimeBase time_{clock_};
  capture::EventRing ring_;
  int master_ = -1;
  std::string slavePath_;
  std::unique_ptr<TtySerialPort> com1_;
  std::unique_ptr<capture::PortDriver> driver_;
  capture::LineEvent event_;
};

TEST_F(TtyThroughCapture, BytesReachTheRingWithRisingStamps) {
  Open(capture::CommParams{0, 23, 11, 14, 16});
  // 0xFF and 0x00 are the bytes that PARMRK error marks are made of and 0x11 is XON, so a port
  // that left marks or flow control in the data path would change this list.
  const std::vector<uint8_t> sent = {'A', 'B', 0xFF, 0x00, 0x11, 'Z'};
  ASSERT_EQ(write(master_, sent.data(), 3), 3);
  clock_.SleepMs(5);
  ASSERT_EQ(write(master_, sent.data() + 3, 3), 3);
  const auto taken = Take(sent.size());
  ASSERT_EQ(taken.size(), sent.size());
  for (size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(taken[i].Kind, capture::kKindPrimaryChar);
    EXPECT_EQ(taken[i].Channel, capture::kChannelPrimary);
    EXPECT_EQ(taken[i].Char, sent[i]);
    EXPECT_EQ(taken[i].LineStatus, 0);
    if (i > 0) {
      EXPECT_GE(capture::EventSeconds(taken[i].Ticks, taken[i].TimerCount),
                capture::EventSeconds(taken[i - 1].Ticks, taken[i - 1].TimerCount));
    }
  }
  EXPECT_EQ(ring_.XonState(), true);
}

TEST_F(TtyThroughCapture, SentCharactersArriveAtTheFarEnd) {
  Open(capture::CommParams{0, 9, 11, 14, 16});
  for (const uint8_t ch : {uint8_t{'O'}, uint8_t{'K'}, uint8_t{0xFF}}) {
    driver_->SendChar(ch);
  }
  std::vector<uint8_t> got(3);
  size_t have = 0;
  while (have < got.size()) {
    pollfd in{master_, POLLIN, 0};
    ASSERT_GT(poll(&in, 1, 1000), 0);
    // A read may return fewer bytes than asked for, so the loop adds up the pieces until all three
    // are in.
    const ssize_t n = read(master_, got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got, (std::vector<uint8_t>{'O', 'K', 0xFF}));
  EXPECT_EQ(driver_->ReadLineStatus() & kLsrThre, kLsrThre);
}

TEST_F(TtyThroughCapture, CommParamsAreVisibleOnTheDevice) {
  struct Case {
    capture::CommParams codes;
    uint32_t rate;
    tcflag_t keptFlags;  // of PARODD, CMSPAR, CSTOPB (a pty forces CS8 and clears PARENB)
  };
  const Case cases[] = {
      {{0, 9, 11, 14, 16}, 9600, 0},
      {{0, 25, 11, 14, 16}, 10473, 0},
      {{0, 20, 10, 12, 15}, 19200, CSTOPB},
      {{0, 23, 11, 13, 16}, 115200, PARODD},
      {{0, 22, 11, 17, 16}, 57600, PARODD | CMSPAR},
      {{0, 2, 10, 18, 15}, 110, CMSPAR | CSTOPB},
      {{0, 21, 11, 19, 16}, 38400, CMSPAR},  // nine-bit mode is programmed as space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Open(c.codes);
    // Line settings belong to the terminal and not to a descriptor, so this second one sees what
    // the port has set.
    const int fd = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    // 10473 has no B constant in termios, so the rate is read as a number.
    Termios2Rates rates;
    ASSERT_EQ(ReadTermios2Rates(fd, rates), 0);
    close(fd);
    EXPECT_EQ(rates.output, c.rate);
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR | CSTOPB), c.keptFlags);
  }
}

}  // namespace
}  // namespace veq::platform
