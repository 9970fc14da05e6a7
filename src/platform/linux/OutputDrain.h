#pragma once

namespace veq::platform {

// Which queue tells that written bytes have left.
enum class SentQueue {
  // A device: its output queue (TIOCOUTQ) and, where the driver tells, the UART's shift register.
  Output,
  // The slave of a pseudo-terminal the analyzer made: its input queue (TIOCINQ), what the program
  // at the far end has not read yet.
  PeerInput,
};

// Waits until the bytes written have left, giving up once the queue has not shrunk for
// patienceMs, so that a line that takes nothing never hangs the caller. True when they left (or
// the descriptor cannot tell); false when it gave up or the device failed.
bool WaitUntilSent(int fd, SentQueue queue, int patienceMs);

}  // namespace veq::platform
