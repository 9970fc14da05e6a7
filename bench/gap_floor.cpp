// The least a reader of a line can do: wait, read, stamp. bench/capture_gaps.py runs it
// on the same pseudo-terminal and writer as veq, so the error it sees is the kernel's part of
// veq's (the pty's hand-over and the wake-up), without any of veq's own work.
//
//     gap_floor PATH COUNT [poll] [fifo]
//
// Opens PATH, reads COUNT bytes and prints the CLOCK_MONOTONIC stamp of each, in nanoseconds,
// one a line: the moment the read that brought it returned. poll: wait in poll() and then read,
// as veq's reader does (default: a blocking read). fifo: run under SCHED_FIFO 10 with the memory
// locked, as veq's reader does where allowed.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gap_floor PATH COUNT [poll] [fifo]\n");
    return 2;
  }
  const size_t count = std::strtoul(argv[2], nullptr, 10);
  bool usePoll = false;
  bool fifo = false;
  for (int i = 3; i < argc; ++i) {
    usePoll = usePoll || std::strcmp(argv[i], "poll") == 0;
    fifo = fifo || std::strcmp(argv[i], "fifo") == 0;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | (usePoll ? O_NONBLOCK : 0));
  if (fd < 0) {
    std::fprintf(stderr, "gap_floor: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (termios tio{}; tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  if (fifo) {
    sched_param param{};
    param.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0 || mlockall(MCL_CURRENT) != 0) {
      std::fprintf(stderr, "gap_floor: no real-time priority: %s\n", std::strerror(errno));
      return 1;
    }
  }
  std::vector<int64_t> stamps;
  stamps.reserve(count);
  std::fprintf(stdout, "ready\n");
  std::fflush(stdout);
  uint8_t buffer[4096];
  while (stamps.size() < count) {
    if (usePoll) {
      pollfd in{fd, POLLIN, 0};
      if (poll(&in, 1, -1) < 0 && errno != EINTR) return 1;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    const int64_t now = MonotonicNs();
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return 1;
    for (ssize_t i = 0; i < n && stamps.size() < count; ++i) stamps.push_back(now);
  }
  for (const int64_t stamp : stamps) std::fprintf(stdout, "%lld\n", static_cast<long long>(stamp));
  return 0;
}
