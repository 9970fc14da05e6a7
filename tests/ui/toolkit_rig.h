#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Wakeup.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimTerminal.h"
#include "ui/TextScreen.h"
#include "ui/Toolkit.h"

namespace veq::ui::testing {

// Time moves only when the code under test sleeps or waits.
class TestClock : public platform::Clock {
 public:
  int64_t MonotonicNs() const override { return ns_; }
  platform::CivilTime LocalTime() const override { return {}; }
  void SleepMs(int ms) override { ns_ += int64_t{ms} * 1'000'000; }
  void AdvanceNs(int64_t ns) { ns_ += ns; }

 private:
  int64_t ns_ = 1'000'000'000;
};

// Waits by advancing the clock; keys scheduled at a time arrive when the wait reaches it.
// A wait without end and without a key to come would hang the program, so it throws.
class TestWaiter : public platform::Waiter {
 public:
  TestWaiter(TestClock& clock, platform::SimKeyboard& keyboard)
      : clock_(clock), keyboard_(keyboard) {}

  void Notify() override {}
  void Wait(int timeoutMs) override {
    ++waits_;
    if (keyboard_.Pending() > 0) return;
    const int64_t now = clock_.MonotonicNs();
    if (!scheduled_.empty() &&
        (timeoutMs < 0 || scheduled_.front().ns <= now + int64_t{timeoutMs} * 1'000'000)) {
      clock_.AdvanceNs(std::max<int64_t>(scheduled_.front().ns - now, 0));
      keyboard_.Push(scheduled_.front().key);
      scheduled_.erase(scheduled_.begin());
      return;
    }
    if (timeoutMs < 0) throw std::runtime_error("waiting for a key that never comes");
    clock_.AdvanceNs(int64_t{timeoutMs} * 1'000'000);
  }

  // Keys in the order of their times.
  void ScheduleKey(int64_t ns, platform::KeyStroke key) { scheduled_.push_back({ns, key}); }
  int Waits() const { return waits_; }

 private:
  struct Scheduled {
    int64_t ns;
    platform::KeyStroke key;
  };
  TestClock& clock_;
  platform::SimKeyboard& keyboard_;
  std::vector<Scheduled> scheduled_;
  int waits_ = 0;
};

// A whole toolkit on the simulated platform.
struct ToolkitRig {
  explicit ToolkitRig(bool colours = true) : terminal(colours) {}

  platform::SimKeyboard keyboard;
  platform::SimTerminal terminal;
  TestClock clock;
  TestWaiter waiter{clock, keyboard};
  TextScreen screen;
  Toolkit toolkit{screen, keyboard, terminal, waiter, clock};
};

}  // namespace veq::ui::testing
