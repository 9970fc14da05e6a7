#pragma once

#include <cstdint>

namespace veq::platform {

// The real-time priority a reader thread asks for: above every ordinary thread, so that bytes are
// stamped as soon as the kernel hands them over, and well below the kernel's threaded interrupt
// handlers (50), which bring them in the first place.
constexpr int kReaderPriority = 10;

// What the calling thread was given.
struct ReaderPriority {
  int priority = 0;  // its SCHED_FIFO priority; 0: the ordinary scheduling stayed
  bool stackLocked = false;
};

// Asks for the calling thread to run under SCHED_FIFO at kReaderPriority (root or CAP_SYS_NICE),
// else at the RLIMIT_RTPRIO limit where that allows a lower one, and locks the part of its stack
// a reader uses into memory, so that neither another program nor a page fault delays a stamp.
// What is not allowed stays as it was, without a word: a reader works the same at ordinary
// priority. Readers block between reads and never spin, so they cannot keep a core from the rest
// of the machine.
ReaderPriority RaiseReaderPriority();
// The priority to ask for once kReaderPriority was refused, under an RLIMIT_RTPRIO of limit;
// 0: none.
int PriorityWithinLimit(uint64_t limit);

}  // namespace veq::platform
