#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/linux/OutputDrain.h"

namespace veq::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A pseudo-terminal reports no output queue, so the wait is shown on a socket, whose kernel
// answers the same request (SIOCOUTQ is TIOCOUTQ) with the bytes the peer has not taken.
struct SocketLine {
  SocketLine() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketLine() {
    close(fds[0]);
    close(fds[1]);
  }
  int Queued() const {
    int queued = -1;
    ioctl(fds[0], TIOCOUTQ, &queued);
    return queued;
  }
  int fds[2] = {-1, -1};
};

TEST(WaitUntilSent, ALineThatTakesNothingIsGivenUpAfterThePatience) {
  SocketLine line;
  const std::vector<char> bytes(100, 'q');
  ASSERT_EQ(write(line.fds[0], bytes.data(), bytes.size()), 100);
  const auto start = SteadyClock::now();
  EXPECT_FALSE(WaitUntilSent(line.fds[0], SentQueue::Output, 50));
  const auto took = SteadyClock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(50));
  EXPECT_LT(took, std::chrono::seconds(10));  // bounds a hang
}

TEST(WaitUntilSent, ReturnsOnceThePeerHasTakenEverything) {
  SocketLine line;
  const std::vector<char> bytes(3000, 'q');
  ASSERT_EQ(write(line.fds[0], bytes.data(), bytes.size()), 3000);
  ASSERT_GT(line.Queued(), 0);
  // The far end takes the bytes slowly, a little at a time: each step is progress.
  std::thread peer([&] {
    char buffer[300];
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(line.fds[1], buffer, sizeof buffer);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // A patience far above the peer's pace: the wait ends with the queue, not the patience.
  EXPECT_TRUE(WaitUntilSent(line.fds[0], SentQueue::Output, 5000));
  EXPECT_EQ(line.Queued(), 0);
  peer.join();
}

TEST(WaitUntilSent, ADescriptorWithoutAQueueIsNotWaitedFor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(WaitUntilSent(fds[1], SentQueue::Output, 5000));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace veq::platform
