#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/FakeClock.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimPrinter.h"
#include "platform/sim/SimSerialPort.h"
#include "platform/sim/SimShellRunner.h"
#include "platform/sim/SimTerminal.h"
#include "platform/sim/SimWaiter.h"
#include "shell/Application.h"
#include "support/toolkit_rig.h"

namespace veq::shell::testing {

// A terminal that keeps every frame presented, so that a test can tell what the user saw while
// a dialog or a message stood on the screen.
class RecordingTerminal final : public platform::SimTerminal {
 public:
  void Present(const platform::Frame& frame) override {
    SimTerminal::Present(frame);
    frames_.push_back(frame);
  }
  // True when some presented frame showed text from (column, row).
  bool Showed(int column, int row, std::string_view text) const {
    for (const platform::Frame& frame : frames_) {
      bool same = true;
      for (size_t i = 0; i < text.size() && same; ++i) {
        same = frame.At(column + static_cast<int>(i), row).ch == static_cast<uint8_t>(text[i]);
      }
      if (same) return true;
    }
    return false;
  }
  const std::vector<platform::Frame>& Frames() const { return frames_; }

 private:
  std::vector<platform::Frame> frames_;
};

// Runs actions at fake times, from inside whatever loop is waiting then.
class Timeline final : public platform::FakeClock::Listener {
 public:
  explicit Timeline(platform::FakeClock& clock) : clock_(clock) { clock_.AddListener(*this); }
  ~Timeline() override { clock_.RemoveListener(*this); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Actions in the order of their times.
  void At(int64_t ns, std::function<void()> action) { due_.push_back({ns, std::move(action)}); }

  std::optional<int64_t> NextDueNs() const override {
    return due_.empty() ? std::nullopt : std::optional<int64_t>(due_.front().ns);
  }
  void DeliverDue(int64_t nowNs) override {
    while (!due_.empty() && due_.front().ns <= nowNs) {
      auto action = std::move(due_.front().action);
      due_.pop_front();
      action();
    }
  }

 private:
  struct Due {
    int64_t ns;
    std::function<void()> action;
  };
  platform::FakeClock& clock_;
  std::deque<Due> due_;
};

// The characters of a frame's row from column from to column to.
inline std::string FrameRow(const platform::Frame& frame, int row, int from = 1, int to = 80) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text += static_cast<char>(frame.At(column, row).ch);
  }
  return text;
}

// Keys typed 10 ms apart from the last one scheduled (the first 10 ms after at); each notes the
// screen as it found it before it is typed.
struct KeyScript {
  static constexpr int64_t kApartNs = 10'000'000;

  KeyScript(Timeline& timeline, platform::SimKeyboard& keyboard, const ui::TextScreen& screen,
            int64_t start)
      : at(start), timeline_(timeline), keyboard_(keyboard), screen_(screen) {}
  void Keys(const std::vector<platform::KeyStroke>& typed) {
    for (const platform::KeyStroke& key : typed) {
      at += kApartNs;
      timeline_.At(at, [this, key] {
        seen.push_back(screen_.Frame());
        keyboard_.Push(key);
      });
    }
  }

  int64_t at;
  std::vector<platform::Frame> seen;

 private:
  Timeline& timeline_;
  platform::SimKeyboard& keyboard_;
  const ui::TextScreen& screen_;
};

// The whole analyzer on the simulated platform, with simulated ports behind COM1 and COM2.
struct ShellRig {
  platform::FakeClock clock{1'000'000'000};
  platform::SimKeyboard keyboard;
  RecordingTerminal terminal;
  platform::SimWaiter waiter{clock};
  platform::SimFiles files;
  ui::testing::KeySchedule keys{clock, keyboard};
  Timeline timeline{clock};
  platform::SimSerialPort com1{"/dev/ttyUSB0", &clock};
  platform::SimSerialPort com2{"/dev/ttyUSB1", &clock};
  platform::SimPrinter printer;
  platform::NoPrinter noPrinter;
  platform::SimShellRunner shell;
  bool withPrinter = true;                // false: started without --printer
  platform::Files* otherFiles = nullptr;  // the real file system in place of the simulated one
  std::string home;                       // the user's home directory
  std::unique_ptr<Application> app;

  Application& Build(const std::vector<std::string>& args = {}, PortDevice device1 = {},
                     PortDevice device2 = {}) {
    auto parsed = ParseCommandLine(args);
    if (device1.port == nullptr && device1.problem.empty() && !device1.created &&
        device1.given.empty()) {
      device1 = {&com1, "", "/dev/ttyUSB0", false};
    }
    platform::Printer& target = withPrinter ? static_cast<platform::Printer&>(printer) : noPrinter;
    platform::Files& fileSystem = otherFiles != nullptr ? *otherFiles : files;
    app = std::make_unique<Application>(
        Platform{clock, keyboard, terminal, waiter, fileSystem, target, shell, false, home},
        parsed.value(), device1, device2);
    return *app;
  }

  int64_t In(int64_t ns) const { return clock.MonotonicNs() + ns; }

  // A quit signal (SIGTERM) at a fake time: seen only where the analyzer asks the waiter.
  void SignalQuitAt(int64_t ns) {
    timeline.At(ns, [this] { waiter.Signal([this] { app->RequestQuit(); }); });
  }

  // Runs passes of the main loop until fake time has moved on by ns.
  void RunFor(int64_t ns) {
    const int64_t end = clock.MonotonicNs() + ns;
    while (clock.MonotonicNs() < end && app->MainLoopPass()) {
    }
  }

  // Presents the screen as the main loop's next wait does, with the message that stands.
  void Present() { app->Toolkit().Present(); }

  std::string Row(int row, int from = 1, int to = 80) {
    return app->Screen().RowText(row, from, to);
  }
};

// The analyzer started (prepare runs before the start-up) and a key script for its dialogs.
struct DialogRig : ShellRig {
  explicit DialogRig(const std::function<void(ShellRig&)>& prepare = {}) : app(Build()) {
    if (prepare) prepare(*this);
    app.StartUp();
    script.at = clock.MonotonicNs();
  }
  // Runs the main loop until the last scheduled key has been typed and handled.
  void RunKeys() { RunFor(script.at - clock.MonotonicNs() + KeyScript::kApartNs); }

  Application& app;
  KeyScript script{timeline, keyboard, app.Screen(), 0};
};

}  // namespace veq::shell::testing
