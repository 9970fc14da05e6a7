// The capture engine on real pseudo-terminals: what the ports do around opening, closing and
// changing the line, and what a reader does when the ring is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/CommParams.h"
#include "capture/EventRing.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "platform/Wakeup.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/OpenSerialDevice.h"
#include "platform/linux/TtySerialPort.h"
#include "support/serial_rig.h"
#include "support/unprivileged.h"

namespace veq::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kHangLimit = std::chrono::seconds(10);

// A pseudo-terminal whose slave the analyzer opens as a device; the test is the far end.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    char path[128] = {};
    EXPECT_EQ(ptsname_r(master, path, sizeof path), 0);
    slavePath = path;
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  void Write(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }
  // Bytes the kernel holds for the slave's reader (looked at through a descriptor of our own).
  int Waiting() const {
    const int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int count = -1;
    ioctl(fd, FIONREAD, &count);
    close(fd);
    return count;
  }
  int master = -1;
  std::string slavePath;
};

// Waits (bounded, for a hang) until done() holds.
template <class Done>
bool WaitUntil(Done done) {
  const auto deadline = SteadyClock::now() + kHangLimit;
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The main loop's sleep without a terminal: the readers' notices are counted, nothing more.
class NullWaiter final : public Waiter {
 public:
  void Notify() override {}
  void Wait(int) override {}
};

std::vector<uint8_t> Numbered(size_t count, uint8_t salt = 0) {
  std::vector<uint8_t> bytes(count);
  // No FF, so that each byte is one byte for the kernel in PARMRK mode too.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i + salt) % 251);
  return bytes;
}

class PortsOnPtys : public ::testing::Test {
 protected:
  void Build(bool withCom2) {
    auto one = TtySerialPort::OpenDevice(pty1_.slavePath, clock_);
    ASSERT_TRUE(one.has_value()) << one.error();
    com1_ = std::move(one).value();
    if (withCom2) {
      auto two = TtySerialPort::OpenDevice(pty2_.slavePath, clock_);
      ASSERT_TRUE(two.has_value()) << two.error();
      com2_ = std::move(two).value();
    }
    driver_ = std::make_unique<capture::PortDriver>(ring_, time_, clock_, waiter_, com1_.get(),
                                                    com2_.get());
    driver_->SetSecondaryOn(withCom2);
  }
  void TearDown() override {
    driver_.reset();
    com1_.reset();
    com2_.reset();
  }
  void Reopen(const capture::CommParams& codes = {}) {
    driver_->ReprogramPorts(codes, capture::kMcrDtr | capture::kMcrRts);
  }
  // Takes events until count have come (bounded).
  std::vector<capture::LineEvent> Take(size_t count) {
    std::vector<capture::LineEvent> taken;
    WaitUntil([&] {
      for (;;) {
        driver_->NextEvent(event_);
        if (!event_.Present) break;
        taken.push_back(event_);
      }
      return taken.size() >= count;
    });
    return taken;
  }
  static std::vector<uint8_t> CharsOf(const std::vector<capture::LineEvent>& events) {
    std::vector<uint8_t> chars;
    for (const capture::LineEvent& e : events) {
      if (e.Kind == capture::kKindPrimaryChar || e.Kind == capture::kKindSecondaryChar) {
        chars.push_back(e.Char);
      }
    }
    return chars;
  }

  LinuxClock clock_;
  NullWaiter waiter_;
  capture::TimeBase time_{clock_};
  capture::EventRing ring_;
  Pty pty1_;
  Pty pty2_;
  std::unique_ptr<TtySerialPort> com1_;
  std::unique_ptr<TtySerialPort> com2_;
  std::unique_ptr<capture::PortDriver> driver_;
  capture::LineEvent event_;
};

// 8000 waiting events are an overflow; a reader leaves room for modem changes.
constexpr size_t kRingHolds = 7999 - capture::PortDriver::kModemRoom;

TEST_F(PortsOnPtys, AReaderStopsAtAFullRingAndEveryByteArrivesOnceItIsDrained) {
  Build(false);
  Reopen();
  const std::vector<uint8_t> sent = Numbered(kRingHolds + 1500);
  pty1_.Write(sent);
  // The reader fills the ring and leaves the rest with the kernel.
  ASSERT_TRUE(WaitUntil([&] {
    return ring_.WordCount() == kRingHolds * 4 && pty1_.Waiting() == 1500;
  })) << ring_.WordCount() / 4
      << " events stored, " << pty1_.Waiting() << " bytes waiting";
  EXPECT_FALSE(ring_.RingOverflow());

  const auto taken = Take(sent.size());
  EXPECT_EQ(CharsOf(taken), sent);
  EXPECT_FALSE(ring_.RingOverflow());
  EXPECT_EQ(pty1_.Waiting(), 0);
}

TEST_F(PortsOnPtys, OpeningDiscardsWhatTheKernelStillHolds) {
  Build(false);
  Reopen();
  pty1_.Write(Numbered(kRingHolds + 300, 1));
  ASSERT_TRUE(WaitUntil([&] { return pty1_.Waiting() == 300; }));
  Reopen();
  EXPECT_EQ(pty1_.Waiting(), 0);
  pty1_.Write({'n', 'e', 'w'});
  EXPECT_EQ(CharsOf(Take(3)), (std::vector<uint8_t>{'n', 'e', 'w'}));
  driver_->NextEvent(event_);
  EXPECT_EQ(event_.Present, 0);
}

TEST_F(PortsOnPtys, InputFromBeforeAReopenNeverSurvivesIt) {
  Build(false);
  Reopen();
  for (uint8_t round = 0; round < 20; ++round) {
    SCOPED_TRACE(int{round});
    pty1_.Write({'o', 'l', 'd'});
    Reopen();
    pty1_.Write({'n', round});
    EXPECT_EQ(CharsOf(Take(2)), (std::vector<uint8_t>{'n', round}));
  }
}

TEST_F(PortsOnPtys, TimesNeverGoBackAcrossChannels) {
  Build(true);
  // 110 baud: eleven bytes read at once are back-dated by a second.
  Reopen(capture::CommParams{0, 2, 11, 14, 16});
  pty1_.Write({'P'});
  auto taken = Take(1);
  ASSERT_EQ(taken.size(), 1u);
  // Stored after the primary's byte, whatever their back-dated times say.
  pty2_.Write(Numbered(11));
  const auto secondary = Take(11);
  ASSERT_EQ(secondary.size(), 11u);
  taken.insert(taken.end(), secondary.begin(), secondary.end());
  double previous = 0;
  for (const capture::LineEvent& e : taken) {
    const double seconds = capture::EventSeconds(e.Ticks, e.TimerCount);
    EXPECT_GE(seconds, previous) << "channel " << int{e.Channel} << " char " << int{e.Char};
    previous = seconds;
  }
}

TEST_F(PortsOnPtys, ALostDeviceNoLongerShowsItsModemInputsAsserted) {
  Build(false);
  Reopen();
  driver_->NextEvent(event_);
  ASSERT_EQ(event_.ModemStatus & 0xF0, kPtyModemStatus);
  pty1_.CloseMaster();
  ASSERT_TRUE(WaitUntil([&] { return com1_->LostReason().has_value(); }));
  // The drop is an event of its own, and the inputs read as off from then on.
  const auto taken = Take(1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Kind, capture::kKindPrimaryModem);
  EXPECT_EQ(taken[0].ModemStatus & 0xF0, 0);
  driver_->NextEvent(event_);
  EXPECT_EQ(event_.Present, 0);
  EXPECT_EQ(event_.ModemStatus & 0xF0, 0);
}

TEST(TtyPortAtRunTime, ADeviceLostDuringAParameterChangeSaysSo) {
  LinuxClock clock;
  Pty pty;
  auto opened = TtySerialPort::OpenDevice(pty.slavePath, clock);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  pty.CloseMaster();  // no reader running: only the change can find out
  opened.value()->ApplyLineParams({19200, 8, Parity::None, 1});
  const auto reason = opened.value()->LostReason();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, "Device lost: Input/output error");
  EXPECT_EQ(opened.value()->ReadModemStatus() & 0xF0, 0);
}

TEST(TtyPortAtRunTime, ALineChangeWaitsForWhatIsQueuedToBeTaken) {
  LinuxClock clock;
  auto opened = TtySerialPort::CreatePty(clock);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  TtySerialPort& port = *opened.value();
  const int peer = open(port.Name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  for (const uint8_t b : {uint8_t{'a'}, uint8_t{'b'}}) port.SendByte(b);
  // Nobody reads: the change waits its patience (a tenth of a second without progress), then
  // goes through rather than hang.
  const auto start = SteadyClock::now();
  port.ApplyLineParams({1200, 8, Parity::None, 1});
  const auto took = SteadyClock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, kHangLimit);
  Termios2Rates rates;
  ASSERT_EQ(ReadTermios2Rates(peer, rates), 0);
  EXPECT_EQ(rates.output, 1200u);
  close(peer);
}

// Saves and puts back a standard descriptor around a test that lends it to a pty.
class LentDescriptor {
 public:
  LentDescriptor(int fd, int to) : fd_(fd), saved_(dup(fd)) { EXPECT_EQ(dup2(to, fd), fd); }
  ~LentDescriptor() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

TEST(SerialDeviceOpenerRefuses, TheMultiplexerAndTheAnalyzersOwnTerminal) {
  LinuxClock clock;
  SerialDeviceOpener opener(clock);
  Pty keyboard;
  const int slave = open(keyboard.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  struct Case {
    std::string device;
    std::string error;
  };
  {
    const LentDescriptor stdinIsThePty(STDIN_FILENO, slave);
    const Case cases[] = {
        {"/dev/ptmx",
         "/dev/ptmx: not a line (the pseudo-terminal multiplexer): give pty to make one"},
        {"/dev/tty", "/dev/tty: this is the terminal VEQ runs in, not a serial line"},
        {"/dev/stdin", "/dev/stdin: this is the terminal VEQ runs in, not a serial line"},
        {keyboard.slavePath,
         keyboard.slavePath + ": this is the terminal VEQ runs in, not a serial line"},
    };
    for (const Case& c : cases) {
      const auto opened = opener.Open(c.device, DemoChannel::Com1);
      EXPECT_FALSE(opened.has_value()) << c.device;
      EXPECT_EQ(opened.error(), c.error);
    }
  }
  // Its settings were never touched.
  termios tio{};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  EXPECT_NE(tio.c_lflag & ICANON, 0u);
  close(slave);
}

TEST(SerialDeviceOpenerRefuses, TheSameDeviceForBothPortsAsSuch) {
  LinuxClock clock;
  SerialDeviceOpener opener(clock);
  Pty pty;
  const auto com1 = opener.Open(pty.slavePath, DemoChannel::Com1);
  ASSERT_TRUE(com1.has_value()) << com1.error();
  const auto com2 = opener.Open(pty.slavePath, DemoChannel::Com2);
  EXPECT_FALSE(com2.has_value());
  EXPECT_EQ(com2.error(), pty.slavePath + ": the same device as COM1");
}

TEST(SerialDeviceOpenerRefuses, WithTheDialoutHintOnlyForACharacterDevice) {
  if (veq::testing::RanUnprivileged()) return;
  LinuxClock clock;
  Pty pty;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("veq_denied_" + std::to_string(getpid()));
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  ASSERT_EQ(chmod(pty.slavePath.c_str(), 0), 0);
  const auto plain = TtySerialPort::OpenDevice(file.string(), clock);
  EXPECT_EQ(plain.error(), file.string() + ": Permission denied");
  const auto device = TtySerialPort::OpenDevice(pty.slavePath, clock);
  EXPECT_EQ(device.error(), pty.slavePath + ": Permission denied: add yourself to the dialout group");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace veq::platform
