#pragma once

#include <mutex>

namespace veq::capture {

// "Interrupts disabled": the reader threads hold this lock while they store received data, and
// the main thread holds it wherever the ring's indices and flags are reset (opening and closing
// the ports, clearing the ring). Nothing else shares state with the reader threads.
using InterruptMutex = std::mutex;
using InterruptGuard = std::lock_guard<InterruptMutex>;

}  // namespace veq::capture
