#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/LinuxWaiter.h"

namespace veq::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int ReadEnd() const { return fds[0]; }
  void Put(char c) const { ASSERT_EQ(write(fds[1], &c, 1), 1); }
  void Drain() const {
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
  }
};

// A keyboard on a pipe that records what the waiter tells it.
class PipeKeyboard final : public WaitableInput {
 public:
  int InputFd() const override { return fd; }
  void MarkReadable() override { ++readableMarks; }
  int MsUntilKeyDue() const override { return dueMs; }
  int OutputFd() const override { return outFd; }
  void MarkWritable() override { ++writableMarks; }

  int fd = -1;
  int dueMs = -1;
  int outFd = -1;
  int readableMarks = 0;
  int writableMarks = 0;
};

TEST(LinuxWaiter, TimeOutIsHonoured) {
  LinuxWaiter waiter(nullptr);
  const auto start = Clock::now();
  waiter.Wait(30);
  const auto took = Since(start);
  EXPECT_GE(took, milliseconds(29));
  EXPECT_LT(took, milliseconds(10'000));  // bounds a hang
}

TEST(LinuxWaiter, NotifyBeforeWaitReturnsAtOnceAndOnlyOnce) {
  LinuxWaiter waiter(nullptr);
  waiter.Notify();
  waiter.Notify();
  auto start = Clock::now();
  waiter.Wait(20'000);
  EXPECT_LT(Since(start), milliseconds(10'000));  // returned at once, not after the time-out
  start = Clock::now();
  waiter.Wait(20);  // the notices were used up by the first Wait
  EXPECT_GE(Since(start), milliseconds(19));
}

TEST(LinuxWaiter, NotifyFromAnotherThreadWakesWait) {
  LinuxWaiter waiter(nullptr);
  const auto start = Clock::now();
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(20));
    waiter.Notify();
  });
  waiter.Wait(-1);
  const auto took = Since(start);
  reader.join();
  EXPECT_GE(took, milliseconds(19));
  EXPECT_LT(took, milliseconds(10'000));  // bounds a hang
}

// A hand-off between two threads that blocks instead of spinning, so that a loaded machine
// costs no scheduler slice per round.
class Baton {
 public:
  void Pass(int value) {
    std::lock_guard lock(mutex_);
    value_ = value;
    changed_.notify_all();
  }
  void AwaitAtLeast(int value) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_ >= value; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = -1;
};

TEST(LinuxWaiter, NoWakeUpIsMissedOverManyRounds) {
  constexpr int kRounds = 10000;
  LinuxWaiter waiter(nullptr);
  Baton round;
  Baton notified;
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      round.AwaitAtLeast(i);
      if (i % 3 == 0) std::this_thread::yield();  // land before, during and after the poll
      waiter.Notify();
      notified.Pass(i);
    }
  });
  int slowRounds = 0;
  for (int i = 0; i < kRounds; ++i) {
    round.Pass(i);
    const auto waitStart = Clock::now();
    // A missed wake-up would sit out the whole time-out; a busy machine delays a round far less.
    waiter.Wait(20'000);
    if (Since(waitStart) >= milliseconds(19'000)) ++slowRounds;
    notified.AwaitAtLeast(i);
  }
  reader.join();
  EXPECT_EQ(slowRounds, 0);
}

TEST(LinuxWaiter, KeyboardInputWakesAndIsMarkedReadable) {
  Pipe keys;
  PipeKeyboard keyboard;
  keyboard.fd = keys.ReadEnd();
  LinuxWaiter waiter(&keyboard);
  waiter.Wait(0);
  EXPECT_EQ(keyboard.readableMarks, 0);

  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(10));
    keys.Put('x');
  });
  const auto start = Clock::now();
  waiter.Wait(20'000);
  typist.join();
  EXPECT_LT(Since(start), milliseconds(10'000));
  EXPECT_EQ(keyboard.readableMarks, 1);
  keys.Drain();

  keyboard.fd = -1;  // the terminal has gone: no longer watched
  keys.Put('y');
  waiter.Wait(10);
  EXPECT_EQ(keyboard.readableMarks, 1);
}

TEST(LinuxWaiter, RoomForWaitingOutputWakesAndIsMarkedWritable) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::string block(4096, 'o');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  PipeKeyboard keyboard;
  keyboard.outFd = fds[1];
  LinuxWaiter waiter(&keyboard);
  waiter.Wait(20);  // full: no room, no mark
  EXPECT_EQ(keyboard.writableMarks, 0);
  const auto start = Clock::now();
  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(20));
    char buffer[65536];
    while (read(fds[0], buffer, sizeof buffer) > 0) {
    }
  });
  waiter.Wait(20'000);
  reader.join();
  EXPECT_LT(Since(start), milliseconds(10'000));
  EXPECT_EQ(keyboard.writableMarks, 1);
  keyboard.outFd = -1;  // nothing waits: room is no reason to wake
  waiter.Wait(20);
  EXPECT_EQ(keyboard.writableMarks, 1);
  close(fds[0]);
  close(fds[1]);
}

TEST(LinuxWaiter, HeldEscShortensTheWait) {
  PipeKeyboard keyboard;
  keyboard.dueMs = 20;
  LinuxWaiter waiter(&keyboard);
  auto start = Clock::now();
  waiter.Wait(-1);
  EXPECT_LT(Since(start), milliseconds(10'000));
  EXPECT_GE(Since(start), milliseconds(19));

  keyboard.dueMs = 0;  // a decoded key is waiting
  start = Clock::now();
  waiter.Wait(20'000);
  EXPECT_LT(Since(start), milliseconds(10'000));
}

TEST(LinuxWaiter, AddedDescriptorRunsItsCallback) {
  Pipe extra;
  LinuxWaiter waiter(nullptr);
  int calls = 0;
  waiter.AddFd(extra.ReadEnd(), [&] {
    ++calls;
    extra.Drain();
  });
  extra.Put('!');
  const auto start = Clock::now();
  waiter.Wait(20'000);
  EXPECT_LT(Since(start), milliseconds(10'000));
  EXPECT_EQ(calls, 1);
  waiter.Wait(10);
  EXPECT_EQ(calls, 1);
}

TEST(LinuxWaiter, LookRunsTheCallbacksOfReadyDescriptorsWithoutSleeping) {
  Pipe extra;
  LinuxWaiter waiter(nullptr);
  int calls = 0;
  waiter.AddFd(extra.ReadEnd(), [&] {
    ++calls;
    extra.Drain();
  });
  waiter.Look();
  EXPECT_EQ(calls, 0);
  // Readers that notify all the time (a stream) make every Wait return before it polls: the
  // descriptor is seen by a look all the same.
  waiter.Notify();
  extra.Put('!');
  waiter.Wait(20'000);
  EXPECT_EQ(calls, 0);
  const auto start = Clock::now();
  waiter.Look();
  EXPECT_EQ(calls, 1);
  waiter.Look();
  EXPECT_EQ(calls, 1);
  EXPECT_LT(Since(start), milliseconds(1000));
}

TEST(LinuxWaiter, SignalFdDeliversResizeAndTermination) {
  LinuxWaiter waiter(nullptr);
  std::vector<int> seen;
  {
    SignalFd signals({SIGWINCH, SIGTERM});
    waiter.AddFd(signals.Fd(), [&] {
      while (auto s = signals.Read()) seen.push_back(*s);
    });
    ASSERT_EQ(raise(SIGWINCH), 0);
    ASSERT_EQ(raise(SIGTERM), 0);  // blocked: read from the descriptor instead of ending us
    waiter.Wait(2000);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{std::min(SIGWINCH, SIGTERM), std::max(SIGWINCH, SIGTERM)}));
}

}  // namespace
}  // namespace veq::platform
