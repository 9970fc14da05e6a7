#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace veq::platform::testing {

// A pseudo-terminal whose master side is read all the time, so curses never blocks on a full
// buffer.
class Pty {
 public:
  Pty(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    SetSize(rows, columns);
    drain_ = std::thread([this] { Drain(); });
  }
  ~Pty() {
    HangUp();
    close(slave_);
  }

  // Closes the master side, as a terminal emulator does when its window is closed.
  void HangUp() {
    if (master_ < 0) return;
    stop_ = true;
    drain_.join();
    close(master_);
    master_ = -1;
  }

  int Slave() const { return slave_; }
  // A terminal that takes nothing for a while (its window stopped, a stalled connection): what
  // is written fills the pty's buffer and waits there.
  void PauseReading(bool paused) { paused_ = paused; }
  void SetSize(int rows, int columns) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  // Types as a terminal emulator does and returns once the keys wait on the terminal's side:
  // the kernel hands them over asynchronously, so a read right after the write can miss them.
  void Type(std::string_view keys) {
    const int before = Waiting();
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Waiting() < before + static_cast<int>(keys.size())) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "typed keys never arrived";
      std::this_thread::yield();
    }
  }
  // Bytes typed and not yet read by the terminal's side.
  int Waiting() const {
    int n = 0;
    EXPECT_EQ(ioctl(slave_, FIONREAD, &n), 0);
    return n;
  }
  // Everything written to the terminal since the last call. A marker written behind it on the
  // same side of the pty arrives after it, so no guessing from quiet periods is needed.
  std::string TakeOutput() {
    constexpr std::string_view kMarker = "\x1bP$end-of-output\x1b\\";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::unique_lock lock(mutex_);
    const bool arrived = arrived_.wait_for(
        lock, std::chrono::seconds(10), [&] { return output_.find(kMarker) != std::string::npos; });
    EXPECT_TRUE(arrived);
    const size_t at = output_.find(kMarker);
    if (at == std::string::npos) return std::exchange(output_, {});
    std::string before = output_.substr(0, at);
    output_.erase(0, at + kMarker.size());
    return before;
  }

 private:
  void Drain() {
    char buffer[4096];
    while (!stop_) {
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
};

}  // namespace veq::platform::testing
