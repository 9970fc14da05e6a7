#include "platform/linux/OutputDrain.h"

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/linux/LinuxClock.h"

namespace veq::platform {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kStepNs = 2 * kNsPerMs;

void Pause(int64_t ns) {
  timespec pause{0, static_cast<long>(ns)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool WaitUntilSent(int fd, SentQueue queue, int patienceMs) {
  const unsigned long request = queue == SentQueue::Output ? TIOCOUTQ : TIOCINQ;
  int last = -1;
  int64_t deadline = KernelMonotonicNs() + patienceMs * kNsPerMs;
  for (;;) {
    if (queue == SentQueue::PeerInput) {
      // Looking moves what the kernel still holds in its flip buffers into the queue it counts.
      pollfd look{fd, POLLIN, 0};
      poll(&look, 1, 0);
    }
    int queued = 0;
    if (ioctl(fd, request, &queued) != 0) {
      // Not a queue the kernel can report on: nothing to wait for. A device that failed: no use.
      return errno == ENOTTY || errno == EINVAL;
    }
    if (queued == 0 && queue == SentQueue::Output) {
      unsigned int lsr = 0;
      // The kernel's queue is empty; the last character may still be in the shift register.
      if (ioctl(fd, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT) != 0) return true;
    } else if (queued == 0) {
      return true;
    }
    const int64_t now = KernelMonotonicNs();
    if (last < 0 || queued < last) deadline = now + patienceMs * kNsPerMs;
    last = queued;
    if (now >= deadline) return false;
    Pause(std::min(kStepNs, deadline - now));
  }
}

}  // namespace veq::platform
