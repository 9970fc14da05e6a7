#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/LinuxClock.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/SerialTap.h"
#include "platform/linux/TtySerialPort.h"
#include "support/serial_rig.h"

namespace veq::platform {
namespace {

using namespace std::chrono_literals;

// A byte stream that never repeats within a test: a loss, a doubling or a swap shows at once.
class Stream {
 public:
  explicit Stream(uint32_t seed) : x_(seed) {}
  uint8_t Next() {
    x_ = x_ * 1103515245 + 12345;
    return static_cast<uint8_t>(x_ >> 16);
  }

 private:
  uint32_t x_;
};

// Checks what arrives against the stream as it comes, on the delivering thread.
class CheckingReceiver final : public Receiver {
 public:
  explicit CheckingReceiver(uint32_t seed) : expected_(seed) {}
  void OnBytes(std::span<const RxByte> bytes) override {
    for (const RxByte& b : bytes) {
      if (b.ch != expected_.Next() || b.lsr != 0) wrong_ = true;
    }
    count_.fetch_add(bytes.size(), std::memory_order_release);
  }
  void OnModemStatus(uint8_t, int64_t) override {}
  size_t Count() const { return count_.load(std::memory_order_acquire); }
  bool Wrong() const { return wrong_; }

 private:
  Stream expected_;
  std::atomic<size_t> count_{0};
  std::atomic<bool> wrong_{false};
};

int OpenRaw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// The device is a pseudo-terminal whose master the test holds; the tap takes its slave as a tty.
struct TapRig {
  TapRig() {
    deviceMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(deviceMaster, 0);
    EXPECT_EQ(grantpt(deviceMaster), 0);
    EXPECT_EQ(unlockpt(deviceMaster), 0);
    char path[128];
    EXPECT_EQ(ptsname_r(deviceMaster, path, sizeof path), 0);
    termios tio{};
    tcgetattr(deviceMaster, &tio);
    cfmakeraw(&tio);
    tcsetattr(deviceMaster, TCSANOW, &tio);
    auto device = TtySerialPort::OpenDevice(path, clock);
    EXPECT_TRUE(device) << device.error();
    std::unique_ptr<SerialPort> port = std::move(device).value();
    auto created = SerialTap::Create(port, clock);
    EXPECT_TRUE(created) << created.error();
    tap = std::move(created).value();
  }
  // The analyzer's receivers on both sides, and the application's end of the tap opened.
  void Connect(Receiver& device, Receiver& application) {
    tap->Device().Start(device);
    tap->Application().Start(application);
    app = OpenRaw(tap->Application().Name());
  }
  ~TapRig() {
    tap.reset();
    if (app >= 0) close(app);
    close(deviceMaster);
  }

  LinuxClock clock;
  int deviceMaster = -1;
  int app = -1;
  std::unique_ptr<SerialTap> tap;
};

// Writes total bytes of the stream to fd (until the time-out: a tap that stops passing on must
// not hang the test).
void WriteStream(int fd, uint32_t seed, size_t total) {
  Stream stream(seed);
  std::vector<uint8_t> chunk(8192);
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (sent < total) {
    const size_t n = std::min(chunk.size(), total - sent);
    for (size_t i = 0; i < n; ++i) chunk[i] = stream.Next();
    size_t done = 0;
    while (done < n) {
      if (std::chrono::steady_clock::now() > deadline) return;
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 100) <= 0) continue;
      // No more than POLLOUT promises room for, so that a write never blocks.
      const ssize_t w = write(fd, chunk.data() + done, std::min<size_t>(n - done, 256));
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
    sent += n;
  }
}

// Reads until total bytes came (or the time-out); counts those that differ from the stream.
size_t ReadStream(int fd, uint32_t seed, size_t total, size_t& wrong) {
  Stream stream(seed);
  std::vector<uint8_t> chunk(8192);
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (got < total && std::chrono::steady_clock::now() < deadline) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) wrong += chunk[i] != stream.Next();
    got += static_cast<size_t>(n);
  }
  return got;
}

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Streams total bytes each way at once, the device's from one seed and the application's from
// another, and reads them at the far ends.
struct BothWays {
  size_t atApp = 0;
  size_t wrongAtApp = 0;
  size_t atDevice = 0;
  size_t wrongAtDevice = 0;
};
// Both ends of the line got every byte the other wrote, in order.
void ExpectPassedOnWhole(const BothWays& got, size_t total) {
  EXPECT_EQ(got.atApp, total);
  EXPECT_EQ(got.wrongAtApp, 0u);
  EXPECT_EQ(got.atDevice, total);
  EXPECT_EQ(got.wrongAtDevice, 0u);
}

BothWays StreamBothWays(TapRig& rig, uint32_t fromDevice, uint32_t fromApp, size_t total) {
  BothWays got;
  std::thread deviceWriter([&] { WriteStream(rig.deviceMaster, fromDevice, total); });
  std::thread appWriter([&] { WriteStream(rig.app, fromApp, total); });
  std::thread appReader(
      [&] { got.atApp = ReadStream(rig.app, fromDevice, total, got.wrongAtApp); });
  got.atDevice = ReadStream(rig.deviceMaster, fromApp, total, got.wrongAtDevice);
  appReader.join();
  deviceWriter.join();
  appWriter.join();
  return got;
}

// The analyzer's receiver while its main loop shows a dialog: no room until Release, then all
// it is offered, checked against the stream.
class HeldReceiver final : public Receiver {
 public:
  explicit HeldReceiver(uint32_t seed) : checking_(seed) {}
  void OnBytes(std::span<const RxByte> bytes) override { checking_.OnBytes(bytes); }
  void OnModemStatus(uint8_t, int64_t) override {}
  void OnInputLost() override { ++losses_; }
  size_t Reserve(RoomWake& wake, size_t, size_t atMost) override {
    std::lock_guard lock(mutex_);
    if (released_) return atMost;
    waiting_ = &wake;
    return 0;
  }
  void Release() {
    RoomWake* wake = nullptr;
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      wake = std::exchange(waiting_, nullptr);
    }
    if (wake != nullptr) wake->Wake();
  }
  size_t Count() const { return checking_.Count(); }
  bool Wrong() const { return checking_.Wrong(); }
  int Losses() const { return losses_; }

 private:
  CheckingReceiver checking_;
  std::atomic<int> losses_{0};
  std::mutex mutex_;
  bool released_ = false;
  RoomWake* waiting_ = nullptr;
};

TEST(SerialTap, PassingOnGoesOnWhileTheAnalyzerTakesNothingAndItGetsEverythingAfterwards) {
  constexpr uint32_t kFromDevice = 3;
  constexpr uint32_t kFromApp = 4;
  HeldReceiver com1(kFromDevice);
  HeldReceiver com2(kFromApp);
  TapRig rig;
  rig.Connect(com1, com2);

  // Far more than the analyzer's ring holds, each way, while it takes nothing.
  constexpr size_t kTotal = 200'000;
  const auto start = std::chrono::steady_clock::now();
  const BothWays got = StreamBothWays(rig, kFromDevice, kFromApp, kTotal);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ExpectPassedOnWhole(got, kTotal);
  EXPECT_EQ(com1.Count(), 0u);
  EXPECT_EQ(com2.Count(), 0u);

  // The dialog closes: the analyzer gets all of it, in order.
  com1.Release();
  com2.Release();
  ASSERT_TRUE(WaitFor([&] { return com1.Count() >= kTotal && com2.Count() >= kTotal; }));
  EXPECT_EQ(com1.Count(), kTotal);
  EXPECT_FALSE(com1.Wrong());
  EXPECT_EQ(com2.Count(), kTotal);
  EXPECT_FALSE(com2.Wrong());
}

TEST(SerialTap, WhatTheAnalyzerCannotKeepIsPassedOnInFullAndCountedAsLost) {
  constexpr uint32_t kFromDevice = 5;
  constexpr uint32_t kFromApp = 6;
  HeldReceiver com1(kFromDevice);
  HeldReceiver com2(kFromApp);
  TapRig rig;
  rig.Connect(com1, com2);

  // Three backlogs' worth each way while the analyzer takes nothing: the line does not wait.
  constexpr size_t kTotal = 3 * SerialTap::kBacklogBytes;
  const BothWays got = StreamBothWays(rig, kFromDevice, kFromApp, kTotal);
  ExpectPassedOnWhole(got, kTotal);

  // The analyzer gets the first backlog's worth in order, then one loss a side, with its count.
  com1.Release();
  com2.Release();
  ASSERT_TRUE(WaitFor([&] { return com1.Losses() == 1 && com2.Losses() == 1; }));
  EXPECT_EQ(com1.Count(), SerialTap::kBacklogBytes);
  EXPECT_FALSE(com1.Wrong());
  EXPECT_EQ(com2.Count(), SerialTap::kBacklogBytes);
  EXPECT_FALSE(com2.Wrong());
  // Each side tells its loss just after handing it over, so both reports may come a moment later.
  std::vector<std::string> problems;
  WaitFor([&] {
    while (auto problem = rig.tap->Application().TakeProblem()) problems.push_back(*problem);
    return problems.size() >= 2;
  });
  const std::string lost = std::to_string(kTotal - SerialTap::kBacklogBytes);
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "tap: the screen was held, " + lost +
                    " bytes of the application were passed on but not recorded",
                "tap: the screen was held, " + lost +
                    " bytes of the device were passed on but not recorded"}));

  // Recording goes on after the loss.
  ASSERT_EQ(write(rig.deviceMaster, "OK", 2), 2);
  EXPECT_TRUE(WaitFor([&] { return com1.Count() == SerialTap::kBacklogBytes + 2; }));
}

TEST(SerialTap, TenMegabytesEachWayAtOnceArriveWholeAndInOrderAtEveryEnd) {
  constexpr uint32_t kFromDevice = 1;
  constexpr uint32_t kFromApp = 2;
  // The receivers outlive the tap, whose threads deliver to them until it is gone.
  CheckingReceiver com1(kFromDevice);
  CheckingReceiver com2(kFromApp);
  TapRig rig;
  rig.Connect(com1, com2);

  constexpr size_t kTotal = 10'000'000;
  const auto start = std::chrono::steady_clock::now();
  const BothWays got = StreamBothWays(rig, kFromDevice, kFromApp, kTotal);
  ASSERT_TRUE(WaitFor([&] { return com1.Count() >= kTotal && com2.Count() >= kTotal; }));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ExpectPassedOnWhole(got, kTotal);
  EXPECT_EQ(com1.Count(), kTotal);
  EXPECT_FALSE(com1.Wrong());
  EXPECT_EQ(com2.Count(), kTotal);
  EXPECT_FALSE(com2.Wrong());
  std::printf("tap: 10 MB each way in %.2f s\n", seconds);
}

TEST(SerialTap, TheApplicationsRateAndStopBitsReachTheDeviceBeforeItsNextByte) {
  testing::CollectingReceiver com1;
  testing::CollectingReceiver com2;
  TapRig rig;
  rig.tap->Device().Start(com1);
  rig.tap->Application().Start(com2);
  // The analyzer's line: 7 data bits, even parity, which the application cannot express.
  rig.tap->Device().ApplyLineParams({9600, 7, Parity::Even, 1});
  rig.app = OpenRaw(rig.tap->Application().Name());

  termios tio{};
  ASSERT_EQ(tcgetattr(rig.app, &tio), 0);
  cfsetspeed(&tio, B115200);
  tio.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(rig.app, TCSANOW, &tio), 0);
  ASSERT_EQ(write(rig.app, "x", 1), 1);

  // The byte reached the device after the change: the device's side already runs at it.
  char got = 0;
  pollfd in{rig.deviceMaster, POLLIN, 0};
  ASSERT_EQ(poll(&in, 1, 5000), 1);
  ASSERT_EQ(read(rig.deviceMaster, &got, 1), 1);
  EXPECT_EQ(got, 'x');
  Termios2KeptLine device;
  ASSERT_EQ(ReadTermios2KeptLine(rig.deviceMaster, device), 0);
  EXPECT_EQ(device.rate, 115200u);
  EXPECT_EQ(device.stopBits, 2);

  const auto request = rig.tap->Application().TakeLineRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (LineParams{115200, 7, Parity::Even, 2}));
  EXPECT_FALSE(rig.tap->Application().TakeLineRequest().has_value());
  ASSERT_TRUE(com2.WaitForBytes(1));
  EXPECT_EQ(com2.Bytes()[0].ch, 'x');
}

TEST(SerialTap, TheApplicationFindsTheDevicesLineAndItsOwnOldRateIsARequest) {
  testing::CollectingReceiver com1;
  testing::CollectingReceiver com2;
  TapRig rig;
  rig.tap->Device().Start(com1);
  rig.tap->Application().Start(com2);
  rig.tap->Device().ApplyLineParams({19200, 8, Parity::None, 2});
  rig.app = OpenRaw(rig.tap->Application().Name());
  Termios2KeptLine found;
  ASSERT_EQ(ReadTermios2KeptLine(rig.app, found), 0);
  EXPECT_EQ(found, (Termios2KeptLine{19200, 2}));
  // The analyzer's own setting is no request of the application's.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(rig.tap->Application().TakeLineRequest().has_value());

  // The application asks for 9600, 1 stop bit: the device gets it.
  termios tio{};
  ASSERT_EQ(tcgetattr(rig.app, &tio), 0);
  cfsetspeed(&tio, B9600);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  ASSERT_EQ(tcsetattr(rig.app, TCSANOW, &tio), 0);
  ASSERT_TRUE(WaitFor([&] {
    Termios2KeptLine device;
    return ReadTermios2KeptLine(rig.deviceMaster, device) == 0 &&
           device == Termios2KeptLine{9600, 1};
  }));
  const auto request = rig.tap->Application().TakeLineRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (LineParams{9600, 8, Parity::None, 1}));
}

TEST(SerialTap, AnApplicationThatReadsNothingDoesNotStopTheAnalyzerReceiving) {
  testing::CollectingReceiver com1;
  testing::CollectingReceiver com2;
  TapRig rig;
  rig.tap->Device().Start(com1);
  rig.tap->Application().Start(com2);
  // Nobody opens the tap: more than the queue and the kernel hold is sent.
  constexpr size_t kTotal = SerialTap::kQueueBytes + 512 * 1024;
  std::thread writer([&] { WriteStream(rig.deviceMaster, 7, kTotal); });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(SerialTap::kStallMs) + 20s;
  while (com1.Bytes().size() < kTotal && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  writer.join();
  EXPECT_EQ(com1.Bytes().size(), kTotal);
  const auto problem = rig.tap->Application().TakeProblem();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem, "tap: the application reads nothing, the device's bytes are not passed on");

  // The application comes, flushes what waited for it as serial programs do, and gets what the
  // device sends from then on.
  rig.app = OpenRaw(rig.tap->Application().Name());
  tcflush(rig.app, TCIFLUSH);
  ASSERT_TRUE(WaitFor([&] { return rig.tap->Application().TakeProblem().has_value(); }));
  tcflush(rig.app, TCIFLUSH);
  ASSERT_EQ(write(rig.deviceMaster, "OK", 2), 2);
  std::string seen;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (seen.find("OK") == std::string::npos && std::chrono::steady_clock::now() < until) {
    char buffer[4096];
    pollfd in{rig.app, POLLIN, 0};
    if (poll(&in, 1, 100) != 1) continue;
    const ssize_t n = read(rig.app, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_NE(seen.find("OK"), std::string::npos);
}

}  // namespace
}  // namespace veq::platform
