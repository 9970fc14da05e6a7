#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/SerialPort.h"

namespace veq::platform {

// The driver's error counters (TIOCGICOUNT); they run on and wrap.
struct ErrorCounts {
  uint32_t frame = 0;
  uint32_t parity = 0;
  uint32_t brk = 0;
  uint32_t overrun = 0;     // the UART's own receive overrun
  uint32_t bufOverrun = 0;  // the kernel's buffer was full
  bool operator==(const ErrorCounts&) const = default;
};

// Decides which error a kernel mark stands for. PARMRK marks a parity error, a framing error and
// a break alike; the driver's TIOCGICOUNT counters (where it has them) tell them apart.
struct MarkClassifier {
  bool countsKnown = false;  // the driver keeps error counters
  // Errors the driver counted that no mark has been matched to yet.
  uint32_t parity = 0;
  uint32_t framing = 0;
  uint32_t breaks = 0;
  // The error assumed for a marked character that no counter explains.
  uint8_t fallback = kLsrFraming;

  // Credits the errors counted from before to after (counts that wrapped included), each pool
  // capped so that a burst cannot explain marks long after it. True when input was lost: an
  // overrun, of which the data carries no mark.
  bool Credit(const ErrorCounts& before, const ErrorCounts& after);
  // Forgets every credit (the input they were counted for was discarded).
  void ForgetCredits() { parity = framing = breaks = 0; }

  // LSR error bits for a character that arrived marked as FF 00 ch.
  uint8_t Classify(uint8_t ch);

  static constexpr uint32_t kMaxCredit = 1 << 16;
};

// Turns the byte stream of a tty in PARMRK mode back into characters with LSR error bits:
// FF FF is a received FF, FF 00 x is x received with an error, FF 00 00 a break. A mark may be
// split over two reads; the parser keeps its place between calls.
class ParmrkParser {
 public:
  // out must hold at least raw.size() + 1 entries. Fills ch and lsr; returns how many it filled.
  size_t Parse(std::span<const uint8_t> raw, RxByte* out, MarkClassifier& classifier);
  // Forgets a half-seen mark (after a flush of the input).
  void Reset() { state_ = State::Plain; }
  // True when the next byte may give two characters (an FF that is not part of a mark).
  bool MayYieldExtra() const { return state_ == State::AfterFf; }

 private:
  enum class State : uint8_t { Plain, AfterFf, AfterFf00 };
  State state_ = State::Plain;
};

}  // namespace veq::platform
