#include <benchmark/benchmark.h>

#include "capture/EventRing.h"
#include "capture/PortDriver.h"
#include "platform/sim/FakeClock.h"
#include "platform/sim/SimSerialPort.h"
#include "platform/sim/SimWaiter.h"

namespace veq::capture {
namespace {

// A reader thread's path for one byte (lock held for the whole read) and the main loop's take.
void BM_StoreAndTakePerEvent(benchmark::State& state) {
  EventRing ring;
  LineEvent event;
  uint16_t n = 0;
  for (auto _ : state) {
    {
      const InterruptGuard guard(ring.InterruptLock());
      FixedTickSource time({n, static_cast<uint16_t>(n * 3)});
      ring.StoreCharacter(kChannelPrimary, static_cast<uint8_t>(n), 0, 0x30, time);
    }
    event.Present = 1;
    benchmark::DoNotOptimize(ring.TakeEvent(event));
    benchmark::DoNotOptimize(event);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAndTakePerEvent);

// A read of 64 bytes stored under one lock, then taken one by one.
void BM_StoreBatchThenTake(benchmark::State& state) {
  constexpr int kBatch = 64;
  EventRing ring;
  LineEvent event;
  uint16_t n = 0;
  for (auto _ : state) {
    {
      const InterruptGuard guard(ring.InterruptLock());
      for (int i = 0; i < kBatch; ++i, ++n) {
        FixedTickSource time({n, static_cast<uint16_t>(n * 3)});
        ring.StoreCharacter(kChannelPrimary, static_cast<uint8_t>(n), 0, 0x30, time);
      }
    }
    for (int i = 0; i < kBatch; ++i) {
      event.Present = 1;
      benchmark::DoNotOptimize(ring.TakeEvent(event));
      benchmark::DoNotOptimize(event);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StoreBatchThenTake);

// The main loop's pass with nothing received.
void BM_TakeFromEmptyRing(benchmark::State& state) {
  EventRing ring;
  LineEvent event;
  for (auto _ : state) {
    event.Present = 1;
    benchmark::DoNotOptimize(ring.TakeEvent(event));
  }
}
BENCHMARK(BM_TakeFromEmptyRing);

// The whole road of one byte on the simulated port: receiver, stamp, store, wake-up notice, then
// the main loop's NextEvent with its modem-control check.
void BM_DriverReceiveAndNextEvent(benchmark::State& state) {
  platform::FakeClock clock;
  platform::SimSerialPort com1{"com1", &clock};
  platform::SimWaiter waiter{clock};
  EventRing ring;
  TimeBase time{clock};
  PortDriver driver{ring, time, clock, waiter, &com1, nullptr};
  LineEvent event;
  driver.OpenPorts(0, event.ModemControl);
  platform::RxByte byte{0x41, 0, 0, 0};
  for (auto _ : state) {
    byte.ns += 1000;
    com1.DeliverNow(std::span<const platform::RxByte>(&byte, 1));
    driver.NextEvent(event);
    benchmark::DoNotOptimize(event);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DriverReceiveAndNextEvent);

}  // namespace
}  // namespace veq::capture
