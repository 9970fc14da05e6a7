#include "transmit/ContinuousTransmission.h"

#include <algorithm>
#include <string>

#include "strings/Composition.h"

namespace veq::transmit {
namespace {

constexpr int kIndicatorColumn = 29;
constexpr int kIndicatorRow = 2;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

void ContinuousTransmission::ToggleContinuous() {
  on_ = !on_;
  sending_ = false;
  remainingNs_ = 0;
  DrawIndicator();
}

bool ContinuousTransmission::ContinuousStep() {
  if (!on_) return false;
  if (remainingNs_ <= 0) {
    sending_ = true;
    DrawIndicator();
    // Looked up now: choosing another current string changes what goes next.
    transmit_.TransmitString(strings::CurrentStringNumber(table_));
    sending_ = false;
    DrawIndicator();
    remainingNs_ = std::max<int64_t>(delay_.Ms, 0) * kNsPerMs;
    return true;
  }
  // A slice of the delay that a key or received data ends early; only the time that passed
  // counts, so waking early does not shorten the interval.
  const int64_t sliceNs = std::min<int64_t>(remainingNs_, kSliceMs * kNsPerMs);
  const int64_t start = clock_.MonotonicNs();
  toolkit_.Idle(static_cast<int>((sliceNs + kNsPerMs - 1) / kNsPerMs));
  remainingNs_ -= std::clamp<int64_t>(clock_.MonotonicNs() - start, 0, sliceNs);
  return false;
}

void ContinuousTransmission::DrawIndicator() {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  sending_ ? toolkit_.HighlightColour() : toolkit_.NormalColour();
  screen.GotoXY(kIndicatorColumn, kIndicatorRow);
  if (on_) {
    screen.Write("X");
    screen.Write(std::to_string(strings::CurrentStringNumber(table_)));
    screen.Write(" ");
  } else {
    screen.Write("   ");
  }
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

}  // namespace veq::transmit
