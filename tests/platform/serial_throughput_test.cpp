/*
 * Pushes several megabytes through a pseudo-terminal into TtySerialPort, once with the port on the
 * slave side and once on the master side, and checks that nothing is lost, changed or reordered. A
 * writer thread sends a repeating pattern while the port delivers to CountingReceiver, which keeps
 * only a count and a running hash, so no copy of the stream is needed. PushAndWait computes the
 * hash to expect, and the tests compare it after Stop. The speed is printed and recorded but
 * decides nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxClock.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {
namespace {

// Counts and hashes what arrives, on the reader thread, as cheaply as the capture engine would.
class CountingReceiver final : public Receiver {
 public:
  void OnBytes(std::span<const RxByte> bytes) override {
    // A separate load and store lose no update only because a single thread delivers; two at once
    // would overwrite each other's hash.
    uint64_t hash = hash_.load(std::memory_order_relaxed);
    uint8_t errors = 0;
    for (const RxByte& b : bytes) {
      hash = (hash ^ b.ch) * 0x100000001B3ULL;
      errors |= b.lsr;
    }
    hash_.store(hash, std::memory_order_relaxed);
    errors_.fetch_or(errors, std::memory_order_relaxed);
    // Published last with release order, so that whoever sees the new count through Count() also
    // sees the hash and error bits of those bytes.
    count_.fetch_add(bytes.size(), std::memory_order_release);
  }
  void OnModemStatus(uint8_t, int64_t) override {}

  size_t Count() const { return count_.load(std::memory_order_acquire); }
  uint64_t Hash() const { return hash_.load(std::memory_order_relaxed); }
  uint8_t Errors() const { return errors_.load(std::memory_order_relaxed); }

 private:
  std::atomic<size_t> count_{0};
  std::atomic<uint64_t> hash_{0xCBF29CE484222325ULL};
  std::atomic<uint8_t> errors_{0};
};

// Megabytes to push; VEQ_SERIAL_THROUGHPUT_MB=50 for a measurement, a few for the test run.
size_t Megabytes() {
  const char* text = std::getenv("VEQ_SERIAL_THROUGHPUT_MB");
  const int mb = text != nullptr ? std::atoi(text) : 0;
  // Unset, non-numeric, zero and negative values all end up as 4.
  return mb > 0 ? static_cast<size_t>(mb) : 4;
}

std::vector<uint8_t> Pattern() {
  // Every byte value, FF (which the kernel doubles in PARMRK mode) included, in a mixed order.
  std::vector<uint8_t> pattern(64 * 1024);
  // The fixed seed gives the same bytes on every call, so a failing run can be repeated.
  uint32_t x = 12345;
  for (uint8_t& b : pattern) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return pattern;
}

// Writes total bytes of the pattern to fd, as fast as the fd takes them, and returns what the
// receiver should hash to.
uint64_t PushAndWait(int fd, size_t total, const CountingReceiver& receiver, double& mbPerSecond) {
  const std::vector<uint8_t> pattern = Pattern();
  // Start value and multiplier must match those in CountingReceiver, or the hashes differ even for
  // a perfect stream. Hashing is done before the clock starts, to keep it out of the measured
  // time.
  uint64_t expected = 0xCBF29CE484222325ULL;
  for (size_t i = 0; i < total; ++i)
    expected = (expected ^ pattern[i % pattern.size()]) * 0x100000001B3ULL;

  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < total) {
      const size_t offset = sent % pattern.size();
      // Stops at the end of the pattern or of the total, whichever is nearer: of 4,000,000 bytes,
      // 61 full passes of 65,536 leave a last chunk of 2,304.
      const size_t chunk = std::min(pattern.size() - offset, total - sent);
      const ssize_t n = write(fd, pattern.data() + offset, chunk);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  });
  const auto deadline = start + std::chrono::seconds(60);
  while (receiver.Count() < total && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  // Uses what arrived, not what was asked for, so a run cut off by the deadline still gives a true
  // rate.
  mbPerSecond = static_cast<double>(receiver.Count()) / 1e6 / seconds;
  return expected;
}

TEST(SerialThroughput, TtyBackendTakesAFastStreamWhole) {
  LinuxClock clock;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char path[128];
  ASSERT_EQ(ptsname_r(master, path, sizeof path), 0);
  auto opened = TtySerialPort::OpenDevice(path, clock);
  ASSERT_TRUE(opened) << opened.error();
  opened.value()->ApplyLineParams({115200, 8, Parity::None, 1});
  CountingReceiver receiver;
  opened.value()->Start(receiver);

  const size_t total = Megabytes() * 1'000'000;
  double mbPerSecond = 0;
  const uint64_t expected = PushAndWait(master, total, receiver, mbPerSecond);
  // Stopped before the master closes, which the reader would take for a lost device.
  opened.value()->Stop();
  close(master);
  EXPECT_EQ(receiver.Count(), total);
  EXPECT_EQ(receiver.Hash(), expected);
  EXPECT_EQ(receiver.Errors(), 0);
  std::printf("tty backend on a pty slave: %.1f MB/s over %zu MB\n", mbPerSecond,
              total / 1'000'000);
  RecordProperty("MBPerSecond", std::to_string(mbPerSecond));
}

TEST(SerialThroughput, PtyBackendTakesAFastStreamWhole) {
  LinuxClock clock;
  auto opened = TtySerialPort::CreatePty(clock);
  ASSERT_TRUE(opened) << opened.error();
  CountingReceiver receiver;
  opened.value()->Start(receiver);
  const int peer = open(opened.value()->Name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(peer, 0);

  const size_t total = Megabytes() * 1'000'000;
  double mbPerSecond = 0;
  const uint64_t expected = PushAndWait(peer, total, receiver, mbPerSecond);
  opened.value()->Stop();
  close(peer);
  EXPECT_EQ(receiver.Count(), total);
  EXPECT_EQ(receiver.Hash(), expected);
  std::printf("pty backend (master): %.1f MB/s over %zu MB\n", mbPerSecond, total / 1'000'000);
  RecordProperty("MBPerSecond", std::to_string(mbPerSecond));
}

}  // namespace
}  // namespace veq::platform
