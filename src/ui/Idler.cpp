/*
 * Sends the composed screen to the terminal when it has changed, and sleeps until there is
 * something to do. Generation counters of the screen and the messages tell whether a frame differs
 * from the last one presented. The waits are shortened for a message's deadline, and most of them
 * check for a stop on both sides.
 */
#include "ui/Idler.h"

#include <utility>

namespace veq::ui {

void Idler::Present() {
  messages_.Expire();
  if (Unchanged()) return;
  terminal_.Present(messages_.Compose(screen_.Shown()));
  presentedOnce_ = true;
  presentedGeneration_ = screen_.Generation();
  presentedMessages_ = messages_.Generation();
  lastPresentNs_ = clock_.MonotonicNs();
}

void Idler::Repaint() {
  presentedOnce_ = false;
  Present();
}

void Idler::PresentIfDue() {
  // A message on show must get past this check, because its expiry is handled in Present.
  if (Unchanged() && !messages_.Shown()) return;
  if (presentedOnce_ && clock_.MonotonicNs() - lastPresentNs_ < kPresentIntervalNs) return;
  Present();
}

void Idler::Idle(int timeoutMs) {
  Present();
  ThrowIfStopping();
  Wait(timeoutMs);
  ThrowIfStopping();
}

void Idler::Rest(int timeoutMs) {
  Present();
  Wait(timeoutMs);
}

void Idler::IdleSparingTheTerminal(int timeoutMs) {
  const int64_t sincePresent = clock_.MonotonicNs() - lastPresentNs_;
  if (!presentedOnce_ || Unchanged() || sincePresent >= kPresentIntervalNs) {
    Idle(timeoutMs);
    return;
  }
  // Rounded up so that the wait does not end before the interval does: 5.5 ms after a frame, 10.5
  // ms remain and 11 are waited. The frame is left to the caller's next round.
  const int untilDueMs = static_cast<int>((kPresentIntervalNs - sincePresent + 999'999) / 1'000'000);
  ThrowIfStopping();
  Wait(timeoutMs >= 0 && timeoutMs < untilDueMs ? timeoutMs : untilDueMs);
  ThrowIfStopping();
}

void Idler::Wait(int timeoutMs) {
  const int due = messages_.MsUntilDue();
  // A negative timeout has no limit of its own, so any due time replaces it.
  if (due >= 0 && (timeoutMs < 0 || due < timeoutMs)) timeoutMs = due;
  waiter_.Wait(timeoutMs);
}

void Idler::LookAround() {
  const int64_t now = clock_.MonotonicNs();
  if (now - lastLookNs_ >= kLookIntervalNs) {
    lastLookNs_ = now;
    waiter_.Look();
  }
  ThrowIfStopping();
}

void Idler::ThrowIfStopping() {
  if (stopThrown_ || !Stopping()) return;
  // Set before the throw, so that waits on the way out do not throw again.
  stopThrown_ = true;
  throw StopRequested{};
}

}  // namespace veq::ui
