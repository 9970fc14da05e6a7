/*
 * Turns a tty's marked byte stream into received bytes with line status. FF FF stands for a data
 * byte FF, and FF 00 x for x received with an error. The parser's state lasts between calls, so a
 * sequence may be split across reads. The mark does not name the error, so the classifier spends
 * credits gained from error counter growth; Credit has to come before the Parse that uses them.
 */
#include "platform/linux/ParmrkParser.h"

#include <algorithm>

namespace veq::platform {

namespace {
constexpr uint8_t kMarkByte = 0xFF;
}

bool MarkClassifier::Credit(const ErrorCounts& before, const ErrorCounts& after) {
  auto credit = [](uint32_t& pool, uint32_t delta) {
    pool = std::min(pool + std::min(delta, kMaxCredit), kMaxCredit);
  };
  credit(framing, after.frame - before.frame);
  credit(parity, after.parity - before.parity);
  credit(breaks, after.brk - before.brk);
  return after.overrun != before.overrun || after.bufOverrun != before.bufOverrun;
}

uint8_t MarkClassifier::Classify(uint8_t ch) {
  // A break reads as a NUL received with a framing error; the kernel marks it FF 00 00.
  if (ch == 0 && (!countsKnown || breaks > 0)) {
    if (breaks > 0) --breaks;
    return kLsrBreak;
  }
  if (countsKnown) {
    if (parity > 0) {
      --parity;
      return kLsrParity;
    }
    if (framing > 0) {
      --framing;
      return kLsrFraming;
    }
    if (ch == 0) return kLsrBreak;
  }
  // Reached by a non-NUL byte when the counts are unknown or the parity and framing credits are
  // spent.
  return fallback;
}

// out needs room for raw.size() + 1 entries: an FF pending from the last call, then 41, gives two.
size_t ParmrkParser::Parse(std::span<const uint8_t> raw, RxByte* out, MarkClassifier& classifier) {
  size_t count = 0;
  for (const uint8_t b : raw) {
    switch (state_) {
      case State::Plain:
        if (b == kMarkByte) {
          state_ = State::AfterFf;
        } else {
          out[count++] = RxByte{b, 0, 0, 0};
        }
        break;
      case State::AfterFf:
        if (b == kMarkByte) {
          out[count++] = RxByte{kMarkByte, 0, 0, 0};
          state_ = State::Plain;
        } else if (b == 0) {
          state_ = State::AfterFf00;
        } else {
          // Not a sequence the kernel makes; keep both bytes rather than lose data.
          out[count++] = RxByte{kMarkByte, 0, 0, 0};
          out[count++] = RxByte{b, 0, 0, 0};
          state_ = State::Plain;
        }
        break;
      case State::AfterFf00:
        out[count++] = RxByte{b, classifier.Classify(b), 0, 0};
        state_ = State::Plain;
        break;
    }
  }
  return count;
}

}  // namespace veq::platform
