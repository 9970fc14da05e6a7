#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "capture/EventRing.h"
#include "capture/InterruptGuard.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "platform/sim/FakeClock.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimTerminal.h"
#include "platform/sim/SimWaiter.h"
#include "strings/StringTable.h"
#include "trigger/TriggerEngine.h"
#include "ui/TextScreen.h"
#include "ui/Toolkit.h"

namespace veq::display {
namespace {

// The displays as the analyzer wires them, on the simulated terminal, with the trigger (off
// unless a benchmark arms it) and without logs.
struct DisplayBench {
  platform::FakeClock clock;
  platform::SimKeyboard keyboard;
  platform::SimTerminal terminal;
  platform::SimWaiter waiter{clock};
  ui::TextScreen screen;
  platform::SimFiles files;
  ui::Toolkit toolkit{screen, keyboard, terminal, waiter, clock, files};
  capture::EventRing ring;
  capture::TimeBase time{clock};
  capture::PortDriver driver{ring, time, clock, waiter, nullptr, nullptr};
  DisplaySettings display;
  CommSettings comm;
  strings::StringTable strings;
  std::string year = "26", month = "12", day = "23", hour = "10", minute = "20", second = "30";
  trigger::TriggerEngine trigger{toolkit, strings, comm, clock, [](int) {}};
  NoReceiveLog log;
  DataDisplay data{toolkit, ring,
                   DisplayInputs{display, comm, driver, strings,
                                 ClockView{year, month, day, hour, minute, second}},
                   trigger, log};

  explicit DisplayBench(DisplayMode mode) {
    toolkit.ChooseColourSet(true);
    toolkit.NormalColour();
    toolkit.SelectWindow(ui::kDataWindow);
    display.Mode = mode;
    data.ClearDataWindow();
  }
};

// One received byte after another, all byte values, with the time moving on.
void Run(benchmark::State& state, DisplayMode mode, uint8_t kind, bool armed = false) {
  DisplayBench bench(mode);
  if (armed) {
    // Everything before a match shown as it arrives (ALL), so that every byte still reaches the
    // display; "BA" never follows itself in the rising bytes, so each byte is compared and none
    // completes a match.
    bench.strings.String(1).SetText("BA");
    bench.trigger.Settings().PreTrigCount = trigger::kPreAll;
    bench.trigger.ToggleTrigger();
  }
  capture::LineEvent event;
  event.Present = 1;
  event.Kind = kind;
  event.ModemStatus = 0x30;
  uint32_t n = 0;
  for (auto _ : state) {
    event.Char = static_cast<uint8_t>(n);
    event.Ticks = static_cast<uint16_t>(n >> 8);
    event.TimerCount = static_cast<uint16_t>(n * 251);
    bench.data.DispatchEvent(event);
    ++n;
  }
  benchmark::DoNotOptimize(bench.screen.Generation());
  state.SetItemsProcessed(state.iterations());
}

void BM_DispatchHexPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::Hex, capture::kKindPrimaryChar);
}
BENCHMARK(BM_DispatchHexPerEvent);

void BM_DispatchHexArmedTriggerPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::Hex, capture::kKindPrimaryChar, true);
}
BENCHMARK(BM_DispatchHexArmedTriggerPerEvent);

void BM_DispatchHexSecondaryPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::Hex, capture::kKindSecondaryChar);
}
BENCHMARK(BM_DispatchHexSecondaryPerEvent);

// HEX as the main loop takes a stream: one event, then a run up to the next look (64 events
// apart), from the ring, which is filled outside the timing.
void BM_DispatchHexRunPerEvent(benchmark::State& state) {
  constexpr int kEvents = 4096;
  DisplayBench bench(DisplayMode::Hex);
  std::vector<capture::EventRing::StampedCharacter> stream(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    stream[i] = {static_cast<uint8_t>(i),
                 0,
                 0x30,
                 {static_cast<uint16_t>(i >> 8), static_cast<uint16_t>(i * 251)}};
  }
  capture::LineEvent event;
  int64_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const capture::InterruptGuard guard(bench.ring.InterruptLock());
      bench.ring.StoreCharacters(capture::kChannelPrimary, stream);
    }
    state.ResumeTiming();
    for (int taken = 0; taken < kEvents;) {
      event.Present = 1;
      bench.driver.NextEvent(event);
      bench.data.DispatchEvent(event);
      taken += 1 + bench.data.DispatchRun(event, 63, event.ModemStatus);
    }
    events += kEvents;
  }
  benchmark::DoNotOptimize(bench.screen.Generation());
  state.SetItemsProcessed(events);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DispatchHexRunPerEvent);

void BM_DispatchTtyPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::Tty, capture::kKindPrimaryChar);
}
BENCHMARK(BM_DispatchTtyPerEvent);

void BM_DispatchCntPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::Cnt, capture::kKindPrimaryChar);
}
BENCHMARK(BM_DispatchCntPerEvent);

void BM_DispatchCntTracesPerEvent(benchmark::State& state) {
  Run(state, DisplayMode::CntTraces, capture::kKindPrimaryModem);
}
BENCHMARK(BM_DispatchCntTracesPerEvent);

}  // namespace
}  // namespace veq::display
