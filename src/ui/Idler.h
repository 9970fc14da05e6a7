#pragma once

#include <cstdint>
#include <functional>

#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "platform/Wakeup.h"
#include "ui/Messages.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// Thrown out of a wait when the stop check says the analyzer is to end (a signal), so that a
// dialog deep in the call stack leaves the way a confirmed quit does. An exception and not a
// result: every loop that waits (dialogs within dialogs, transmissions, pauses) would otherwise
// have to pass it up, and one that forgot would keep the analyzer running after the signal. It
// is thrown once, caught only by the shell's run, and the screens it leaves are put back by
// Toolkit::UnwindDialogs. Not a std::exception, so that no handler of failures takes it for one.
struct StopRequested {};

// Presenting the screen and waiting: loops that would spin on the keyboard sleep here instead,
// and a stop asked for from outside ends the wait. What is presented carries the status-line
// message, which goes when its time is up, so no wait outlasts it.
class Idler {
 public:
  static constexpr int64_t kPresentIntervalNs = 16'000'000;
  // How often a loop that never sleeps looks for a stop: as often as for keys.
  static constexpr int64_t kLookIntervalNs = 10'000'000;

  Idler(TextScreen& screen, Messages& messages, platform::Terminal& terminal,
        platform::Waiter& waiter, platform::Clock& clock)
      : screen_(screen), messages_(messages), terminal_(terminal), waiter_(waiter), clock_(clock) {}

  void Present();
  // Presents the frame even though nothing changed: the terminal lost what it showed while
  // another program had it.
  void Repaint();
  void PresentIfDue();  // at most every kPresentIntervalNs while busy
  // Present(), then waiter.Wait(timeoutMs). Throws StopRequested, once, when the stop check
  // holds before or after the wait.
  void Idle(int timeoutMs);
  // Present(), then waiter.Wait(timeoutMs), never throwing.
  void Rest(int timeoutMs);
  // Idle, for a loop that wakes at every burst a line sends: a screen presented less than
  // kPresentIntervalNs ago is presented again only once the interval is up, so that small
  // bursts do not redraw the whole terminal each (the frame is at most that interval late).
  void IdleSparingTheTerminal(int timeoutMs);
  // For loops that never sleep (a stream, a wait on the line): at most every kLookIntervalNs the
  // waiter looks for a signal without sleeping; throws StopRequested as Idle does.
  void LookAround();

  // Asked at every Idle. Once StopRequested has been thrown, Idle no longer throws and the
  // waits for keys and messages end at once, so that whatever the way out shows ends by itself.
  void SetStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
  bool Stopping() const { return stopCheck_ && stopCheck_(); }
  bool StopThrown() const { return stopThrown_; }

  int64_t NowNs() const { return clock_.MonotonicNs(); }

 private:
  void ThrowIfStopping();
  bool Unchanged() const {
    return presentedOnce_ && screen_.Generation() == presentedGeneration_ &&
           messages_.Generation() == presentedMessages_;
  }
  // The wait, cut short to take a message away in time.
  void Wait(int timeoutMs);

  TextScreen& screen_;
  Messages& messages_;
  platform::Terminal& terminal_;
  platform::Waiter& waiter_;
  platform::Clock& clock_;
  std::function<bool()> stopCheck_;
  bool stopThrown_ = false;
  uint64_t presentedGeneration_ = 0;
  uint64_t presentedMessages_ = 0;
  bool presentedOnce_ = false;
  int64_t lastPresentNs_ = 0;
  int64_t lastLookNs_ = 0;
};

}  // namespace veq::ui
