#include "ui/Idler.h"

#include <utility>

namespace veq::ui {

void Idler::Present() {
  if (presentedOnce_ && screen_.Generation() == presentedGeneration_) return;
  terminal_.Present(screen_.Shown());
  presentedOnce_ = true;
  presentedGeneration_ = screen_.Generation();
  lastPresentNs_ = clock_.MonotonicNs();
}

void Idler::Repaint() {
  presentedOnce_ = false;
  Present();
}

void Idler::PresentIfDue() {
  if (presentedOnce_ && screen_.Generation() == presentedGeneration_) return;
  if (presentedOnce_ && clock_.MonotonicNs() - lastPresentNs_ < kPresentIntervalNs) return;
  Present();
}

void Idler::Idle(int timeoutMs) {
  Present();
  ThrowIfStopping();
  waiter_.Wait(timeoutMs);
  ThrowIfStopping();
}

void Idler::Rest(int timeoutMs) {
  Present();
  waiter_.Wait(timeoutMs);
}

void Idler::ThrowIfStopping() {
  if (stopThrown_ || !Stopping()) return;
  stopThrown_ = true;
  throw StopRequested{};
}

}  // namespace veq::ui
