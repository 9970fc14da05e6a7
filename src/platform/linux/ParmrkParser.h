#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/SerialPort.h"

namespace veq::platform {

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

  // LSR error bits for a character that arrived marked as FF 00 ch.
  uint8_t Classify(uint8_t ch);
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

 private:
  enum class State : uint8_t { Plain, AfterFf, AfterFf00 };
  State state_ = State::Plain;
};

}  // namespace veq::platform
