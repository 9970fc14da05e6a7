#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/Keyboard.h"
#include "platform/sim/FakeClock.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimTerminal.h"
#include "platform/sim/SimWaiter.h"
#include "ui/TextScreen.h"
#include "ui/Toolkit.h"

namespace veq::ui::testing {

// Types scripted keys at their fake times. A test that waits for a key when none is left would
// spin on fake time for ever, so after kGiveUpNs without a key it throws instead.
class KeySchedule final : public platform::FakeClock::Listener {
 public:
  static constexpr int64_t kGiveUpNs = 600'000'000'000;

  KeySchedule(platform::FakeClock& clock, platform::SimKeyboard& keyboard)
      : clock_(clock), keyboard_(keyboard) {
    clock_.AddListener(*this);
  }
  ~KeySchedule() override { clock_.RemoveListener(*this); }
  KeySchedule(const KeySchedule&) = delete;
  KeySchedule& operator=(const KeySchedule&) = delete;

  // Keys in the order of their times.
  void At(int64_t ns, platform::KeyStroke key) { keys_.push_back({ns, key}); }

  std::optional<int64_t> NextDueNs() const override {
    return keys_.empty() ? lastNs_ + kGiveUpNs : keys_.front().ns;
  }
  void DeliverDue(int64_t nowNs) override {
    // The clock asks every listener whenever any of them is due.
    if (keys_.empty() && nowNs >= lastNs_ + kGiveUpNs) {
      if (keyboard_.Pending() == 0) throw std::runtime_error("waited for a key that never comes");
      lastNs_ = nowNs;
    }
    while (!keys_.empty() && keys_.front().ns <= nowNs) {
      keyboard_.Push(keys_.front().key);
      lastNs_ = keys_.front().ns;
      keys_.pop_front();
    }
  }

 private:
  struct Due {
    int64_t ns;
    platform::KeyStroke key;
  };
  platform::FakeClock& clock_;
  platform::SimKeyboard& keyboard_;
  std::deque<Due> keys_;
  int64_t lastNs_ = 0;
};

// A whole toolkit on the simulated platform.
struct ToolkitRig {
  explicit ToolkitRig(bool colours = true) : terminal(colours) {}

  platform::SimKeyboard keyboard;
  platform::SimTerminal terminal;
  platform::FakeClock clock;
  platform::SimWaiter waiter{clock};
  KeySchedule keys{clock, keyboard};
  TextScreen screen;
  platform::SimFiles files;
  Toolkit toolkit{screen, keyboard, terminal, waiter, clock, files};
};

// Where the window and the cursor are.
struct WindowState {
  int preset, x1, y1, x2, y2, x, y;
  bool operator==(const WindowState&) const = default;
};

inline WindowState StateOf(ToolkitRig& rig) {
  const TextScreen& s = rig.screen;
  return {rig.toolkit.CurrentPreset(),
          s.WindowLeft(),
          s.WindowTop(),
          s.WindowRight(),
          s.WindowBottom(),
          s.WhereX(),
          s.WhereY()};
}

// Columns of a row as the user sees them: presented now, with the message that stands.
inline std::string PresentedRow(ToolkitRig& rig, int row, int from, int to) {
  rig.toolkit.Present();
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(rig.terminal.LastFrame().At(column, row).ch));
  }
  return text;
}

}  // namespace veq::ui::testing
