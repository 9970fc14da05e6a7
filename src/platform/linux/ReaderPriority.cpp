#include "platform/linux/ReaderPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace veq::platform {
namespace {

// A reader's calls go this deep into its stack and no further (a read buffer lives elsewhere).
constexpr size_t kLockedStackBytes = 64 * 1024;

bool RunFifoAt(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// The stack from here down by kLockedStackBytes, within the thread's own stack.
bool LockStack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &base, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return false;
  const char marker = 0;
  const auto here = reinterpret_cast<uintptr_t>(&marker);
  const auto lowest = reinterpret_cast<uintptr_t>(base);
  const uintptr_t from = std::max(lowest, here > kLockedStackBytes ? here - kLockedStackBytes : 0);
  return mlock(reinterpret_cast<void*>(from), here - from) == 0;
}

}  // namespace

int PriorityWithinLimit(uint64_t limit) {
  // A limit at or above kReaderPriority would have allowed it.
  return limit < static_cast<uint64_t>(kReaderPriority) ? static_cast<int>(limit) : 0;
}

ReaderPriority RaiseReaderPriority() {
  ReaderPriority given;
  if (RunFifoAt(kReaderPriority)) {
    given.priority = kReaderPriority;
  } else if (rlimit limit{}; getrlimit(RLIMIT_RTPRIO, &limit) == 0) {
    const int priority = PriorityWithinLimit(limit.rlim_cur);
    if (priority > 0 && RunFifoAt(priority)) given.priority = priority;
  }
  given.stackLocked = LockStack();
  return given;
}

}  // namespace veq::platform
