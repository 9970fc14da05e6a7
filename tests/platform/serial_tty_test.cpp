#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/TtySerialPort.h"
#include "support/serial_rig.h"
#include "support/unprivileged.h"

namespace veq::platform {
namespace {

using testing::Chars;
using testing::CollectingReceiver;

// A pseudo-terminal pair made by the test: the tty backend opens the slave as if it were a
// serial device, the test plays the far end on the master.
class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char path[128] = {};
    if (ptsname_r(master_, path, sizeof path) == 0) slavePath_ = path;
  }
  ~PtyPair() { CloseMaster(); }

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  void Write(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads what the backend sent, waiting up to a second for the first byte.
  std::vector<uint8_t> Read(size_t count) const { return ReadFd(master_, count); }

  static std::vector<uint8_t> ReadFd(int fd, size_t count) {
    std::vector<uint8_t> got;
    while (got.size() < count) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, 1000) <= 0) break;
      uint8_t buffer[256];
      const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slavePath_;
};

class TtyBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty_.SlavePath().empty());
    auto opened = TtySerialPort::OpenDevice(pty_.SlavePath(), clock_);
    ASSERT_TRUE(opened) << opened.error();
    port_ = std::move(opened).value();
  }
  // Settings as the kernel holds them for the slave, read through a descriptor of our own.
  termios SlaveSettings() const {
    termios tio{};
    const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    return tio;
  }

  LinuxClock clock_;
  PtyPair pty_;
  std::unique_ptr<TtySerialPort> port_;
  CollectingReceiver receiver_;
};

TEST_F(TtyBackend, BytesFromTheFarEndArriveInOrderWithRisingStamps) {
  port_->Start(receiver_);
  const std::vector<uint8_t> sent = {'H', 'i', 0x00, 0x7F, 0x80, 0xFE, 0xFF, 'x', 0xFF, 0xFF, 0x0D};
  pty_.Write(sent);
  pty_.Write({'!'});
  ASSERT_TRUE(receiver_.WaitForBytes(sent.size() + 1));
  const auto got = receiver_.Bytes();
  std::vector<uint8_t> expected = sent;
  expected.push_back('!');
  // The kernel doubles every FF in PARMRK mode; each comes out once, with no error bits.
  EXPECT_EQ(Chars(got), expected);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].lsr, 0) << i;
    EXPECT_EQ(got[i].msr, kPtyModemStatus) << i;
    if (i > 0) {
      EXPECT_GE(got[i].ns, got[i - 1].ns) << i;
    }
  }
}

TEST_F(TtyBackend, BytesOfOneReadAreStampedOneCharacterTimeApart) {
  const LineParams params{9600, 8, Parity::Even, 1};
  port_->ApplyLineParams(params);
  // Written before the reader starts, so that the first read takes them all at once.
  pty_.Write({1, 2, 3, 4, 5, 6, 7, 8});
  const int64_t before = clock_.MonotonicNs();
  port_->Start(receiver_);
  ASSERT_TRUE(receiver_.WaitForBytes(8));
  const auto got = receiver_.Bytes();
  ASSERT_EQ(receiver_.Batches(), 1u);
  EXPECT_GE(got.back().ns, before);
  // 11 bits (start, 8 data, parity, stop) at 9600 baud.
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ns - got[i - 1].ns, 1'145'833) << i;
  }
}

TEST_F(TtyBackend, SentBytesReachTheFarEnd) {
  port_->Start(receiver_);
  const std::vector<uint8_t> sent = {0x00, 'A', 0xFF, 0x11, 0x13, 0x0A};
  for (const uint8_t b : sent) port_->SendByte(b);
  EXPECT_EQ(pty_.Read(sent.size()), sent);
  EXPECT_EQ(port_->ReadLineStatus() & kLsrThre, kLsrThre);
}

TEST_F(TtyBackend, OpenPutsTheLineInRawModeWithErrorMarks) {
  const termios tio = SlaveSettings();
  EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
  EXPECT_EQ(tio.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | ICRNL), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(tio.c_cflag & (HUPCL | CRTSCTS), 0u);
}

// The Linux pty driver forces CS8 and clears PARENB whenever its settings change, so a pseudo-
// terminal shows the rate, PARODD, CMSPAR and CSTOPB; the size and parity enable are checked on
// the flags asked of the kernel.
TEST_F(TtyBackend, LineParamsReachTheKernel) {
  constexpr speed_t kBother = 0010000;  // the kernel's mark of a rate in bits per second
  struct Case {
    LineParams params;
    uint32_t rate;
    tcflag_t size;
    tcflag_t parityFlags;  // of PARENB, PARODD, CMSPAR
    bool twoStopBits;
    speed_t code;  // what tcgetattr and stty see: the standard code, BOTHER for another rate
  };
  const Case cases[] = {
      {{9600, 8, Parity::None, 1}, 9600, CS8, 0, false, B9600},
      {{115200.0 / 11, 8, Parity::None, 1}, 10473, CS8, 0, false, kBother},
      {{19200, 7, Parity::Even, 1}, 19200, CS7, PARENB, false, B19200},
      {{1200, 7, Parity::Odd, 2}, 1200, CS7, PARENB | PARODD, true, B1200},
      {{57600, 8, Parity::Mark, 1}, 57600, CS8, PARENB | PARODD | CMSPAR, false, B57600},
      {{115200, 8, Parity::Space, 2}, 115200, CS8, PARENB | CMSPAR, true, B115200},
      {{110, 5, Parity::None, 1}, 110, CS5, 0, false, B110},
      {{300, 6, Parity::Even, 2}, 300, CS6, PARENB, true, B300},
      {{250000, 8, Parity::None, 1}, 250000, CS8, 0, false, kBother},
  };
  constexpr tcflag_t kPtyKeeps = PARODD | CMSPAR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    port_->ApplyLineParams(c.params);
    EXPECT_FALSE(port_->UsesStandardRate());
    const termios tio = SlaveSettings();
    EXPECT_EQ(tio.c_cflag & kPtyKeeps, c.parityFlags & kPtyKeeps);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(cfgetospeed(&tio), c.code);
    EXPECT_EQ(cfgetispeed(&tio), c.code);
    // Raw mode and the error marks survive a change of the line parameters.
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
    EXPECT_EQ(tio.c_cflag & (HUPCL | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    Termios2Rates rates;
    const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(ReadTermios2Rates(fd, rates), 0);
    close(fd);
    EXPECT_EQ(rates.input, c.rate);
    EXPECT_EQ(rates.output, c.rate);

    const tcflag_t asked = Termios2ControlFlags(CREAD | CLOCAL | CS8 | PARENB | CSTOPB, c.params);
    EXPECT_EQ(asked & CSIZE, c.size);
    EXPECT_EQ(asked & (PARENB | PARODD | CMSPAR), c.parityFlags);
    EXPECT_EQ((asked & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(asked & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  }
}

TEST_F(TtyBackend, PseudoTerminalReadsAsFixedModemStatusAndNeverReportsChanges) {
  port_->Start(receiver_);
  port_->SetModemOutputs(true, false);
  port_->SetModemOutputs(false, true);
  EXPECT_EQ(port_->ReadModemStatus(), kPtyModemStatus);
  EXPECT_EQ(port_->ReadModemStatus(), 0xB0);
  port_->SetBreak(true);
  port_->SetBreak(false);
  pty_.Write({'a'});
  ASSERT_TRUE(receiver_.WaitForBytes(1));
  EXPECT_TRUE(receiver_.Modem().empty());
  EXPECT_FALSE(port_->LostReason());
}

TEST_F(TtyBackend, StaleInputIsFlushedOnOpen) {
  port_.reset();
  pty_.Write({'o', 'l', 'd'});
  auto opened = TtySerialPort::OpenDevice(pty_.SlavePath(), clock_);
  ASSERT_TRUE(opened) << opened.error();
  opened.value()->Start(receiver_);
  pty_.Write({'n', 'e', 'w'});
  ASSERT_TRUE(receiver_.WaitForBytes(3));
  EXPECT_EQ(Chars(receiver_.Bytes()), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(TtyBackend, VanishedDeviceEndsTheReaderAndSaysWhy) {
  port_->Start(receiver_);
  pty_.Write({'a'});
  ASSERT_TRUE(receiver_.WaitForBytes(1));
  pty_.CloseMaster();
  // Bounds a hang: the reader says so as soon as it sees the hang-up.
  for (int i = 0; i < 2000 && !port_->LostReason(); ++i) clock_.SleepMs(5);
  const auto reason = port_->LostReason();
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->rfind("Device lost: ", 0), 0u) << *reason;
  port_->Stop();  // joins a reader that has already ended
  port_->SendByte('x');
  EXPECT_EQ(port_->ReadLineStatus() & kLsrThre, kLsrThre);
}

// The pseudo-terminal stands for a USB adapter whose latency timer is in a sysfs of the test's.
TEST_F(TtyBackend, AnAdaptersTimerIsPutBackAtTheCloseButNotOnceTheAdapterWasLost) {
  const std::filesystem::path sysfs =
      std::filesystem::temp_directory_path() / ("veq-sysfs-" + std::to_string(getpid()));
  const std::string name = pty_.SlavePath().substr(pty_.SlavePath().rfind('/') + 1);
  const std::filesystem::path timer = sysfs / "bus/usb-serial/devices" / name / "latency_timer";
  std::filesystem::create_directories(timer.parent_path());
  const auto read = [&] {
    std::ifstream in(timer);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  port_.reset();
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "closed");
    std::ofstream(timer) << "16\n";
    auto opened = TtySerialPort::OpenDevice(pty_.SlavePath(), clock_, sysfs.string());
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(read(), "1\n");
    EXPECT_EQ(opened.value()->StampLimit(), "stamps +-1 ms: USB latency timer");
    if (lost) {
      opened.value()->Start(receiver_);
      pty_.CloseMaster();
      for (int i = 0; i < 2000 && !opened.value()->LostReason(); ++i) clock_.SleepMs(5);
      ASSERT_TRUE(opened.value()->LostReason());
      std::ofstream(timer) << "1\n";  // the adapter back, tuned by the port that holds it now
    }
    opened.value().reset();
    EXPECT_EQ(read(), lost ? "1\n" : "16\n");
  }
  std::filesystem::remove_all(sysfs);
}

TEST_F(TtyBackend, SecondOpenOfALockedDeviceIsRefused) {
  auto second = TtySerialPort::OpenDevice(pty_.SlavePath(), clock_);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.error(),
            pty_.SlavePath() + ": in use by another program (the device is locked)");
}

TEST_F(TtyBackend, ClosingPutsTheFoundSettingsBackWithoutHangUpOnClose) {
  port_.reset();
  const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios user{};
  ASSERT_EQ(tcgetattr(fd, &user), 0);
  user.c_lflag |= ICANON | ECHO;
  user.c_cflag |= HUPCL;
  cfsetspeed(&user, B4800);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &user), 0);

  auto opened = TtySerialPort::OpenDevice(pty_.SlavePath(), clock_);
  ASSERT_TRUE(opened) << opened.error();
  opened.value()->ApplyLineParams({38400, 7, Parity::Odd, 2});
  opened.value().reset();

  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  close(fd);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(after.c_iflag & PARMRK, user.c_iflag & PARMRK);
  EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | CSTOPB), user.c_cflag & (CSIZE | PARENB | CSTOPB));
  EXPECT_EQ(after.c_cflag & HUPCL, 0u);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B4800));
}

TEST(TtyOpenErrors, CarryThePathAndTheReason) {
  if (veq::testing::RanUnprivileged()) return;
  LinuxClock clock;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("veq_tty_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string missing = (dir / "ttyUSB9").string();
  const std::string plainFile = (dir / "notatty").string();
  const std::string locked = (dir / "locked").string();
  for (const std::string& path : {plainFile, locked}) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  chmod(locked.c_str(), 0);

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {missing, missing + ": No such file or directory"},
      {plainFile, plainFile + ": Inappropriate ioctl for device: not a serial device"},
      // A plain file is no matter of the dialout group.
      {locked, locked + ": Permission denied"},
  };
  for (const Case& c : cases) {
    const auto opened = TtySerialPort::OpenDevice(c.path, clock);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }
  std::filesystem::remove_all(dir);
}

TEST(PtyBackend, AProgramOnTheSlavePathExchangesBytesBothWays) {
  LinuxClock clock;
  auto opened = TtySerialPort::CreatePty(clock);
  ASSERT_TRUE(opened) << opened.error();
  TtySerialPort& port = *opened.value();
  EXPECT_EQ(port.Name().rfind("/dev/pts/", 0), 0u) << port.Name();
  CollectingReceiver receiver;
  port.Start(receiver);

  const int peer = open(port.Name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  // A pseudo-terminal carries the bytes as they are: FF and NUL need no marks.
  const std::vector<uint8_t> toAnalyzer = {'?', 'T', '1', 0x0D, 0xFF, 0x00, 0xFF, 0x80};
  ASSERT_EQ(write(peer, toAnalyzer.data(), toAnalyzer.size()),
            static_cast<ssize_t>(toAnalyzer.size()));
  ASSERT_TRUE(receiver.WaitForBytes(toAnalyzer.size()));
  const auto got = receiver.Bytes();
  EXPECT_EQ(Chars(got), toAnalyzer);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].ns, got[i - 1].ns);

  const std::vector<uint8_t> toPeer = {'O', 'K', 0xFF, 0x00, 0x0A};
  for (const uint8_t b : toPeer) port.SendByte(b);
  EXPECT_EQ(PtyPair::ReadFd(peer, toPeer.size()), toPeer);

  port.ApplyLineParams({57600, 7, Parity::Mark, 2});
  termios tio{};
  ASSERT_EQ(tcgetattr(peer, &tio), 0);
  EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR | CSTOPB),
            static_cast<tcflag_t>(PARODD | CMSPAR | CSTOPB));
  Termios2Rates rates;
  ASSERT_EQ(ReadTermios2Rates(peer, rates), 0);
  EXPECT_EQ(rates.output, 57600u);
  EXPECT_EQ(port.ReadModemStatus(), kPtyModemStatus);
  EXPECT_EQ(port.ReadLineStatus(), kLsrThre | kLsrTemt);
  close(peer);
}

TEST(PtyBackend, APeerThatLeavesIsNotALostPort) {
  LinuxClock clock;
  auto opened = TtySerialPort::CreatePty(clock);
  ASSERT_TRUE(opened) << opened.error();
  CollectingReceiver receiver;
  opened.value()->Start(receiver);
  // Each round's byte is read after the peer before it left: the reader has been through that
  // leave when the byte arrives.
  for (const uint8_t round : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    const int peer = open(opened.value()->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, &round, 1), 1);
    ASSERT_TRUE(receiver.WaitForBytes(round));
    EXPECT_FALSE(opened.value()->LostReason());
    close(peer);
  }
  EXPECT_EQ(Chars(receiver.Bytes()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(PtyBackend, SendingToALineNobodyReadsNeverHangsTheCaller) {
  LinuxClock clock;
  auto opened = TtySerialPort::CreatePty(clock);
  ASSERT_TRUE(opened) << opened.error();
  // Far more than the kernel buffers: the line fills up and then drops what it cannot take.
  const int64_t start = clock.MonotonicNs();
  int taken = 0;
  for (int i = 0; i < 50'000; ++i) taken += opened.value()->SendByte('z') ? 1 : 0;
  EXPECT_LT(clock.MonotonicNs() - start, 60'000'000'000);  // bounds a hang
  // What was dropped is reported as not taken.
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 50'000);

  // A program that connects and reads gets the line going again.
  const int peer = open(opened.value()->Name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  tcflush(peer, TCIFLUSH);
  EXPECT_TRUE(opened.value()->SendByte('!'));
  EXPECT_EQ(PtyPair::ReadFd(peer, 1), std::vector<uint8_t>{'!'});
  close(peer);
}

}  // namespace
}  // namespace veq::platform
