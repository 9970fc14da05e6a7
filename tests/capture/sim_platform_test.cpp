/*
 * Checks the simulated platform, in which one fake clock drives the serial ports and the waiter.
 * Input is scheduled on a port for a given moment and reaches the port's receiver when the clock
 * gets there, so a sleep, a wait or an advance is what makes things happen. No real time passes,
 * which is why the tests can compare times exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/FakeClock.h"
#include "platform/sim/SimSerialPort.h"
#include "platform/sim/SimWaiter.h"

namespace veq::platform {
namespace {

constexpr int64_t kMs = 1'000'000;

// Writes down every delivery with the clock's time at the moment of the call.
class Recorder final : public Receiver {
 public:
  Recorder(std::string name, const FakeClock& clock, std::vector<std::string>& log)
      : name_(std::move(name)), clock_(clock), log_(log) {}
  void OnBytes(std::span<const RxByte> bytes) override {
    std::string text = name_ + "@" + std::to_string(clock_.MonotonicNs() / kMs) + ":";
    for (const RxByte& b : bytes) text += static_cast<char>(b.ch);
    log_.push_back(text);
  }
  // Prints the time handed in with the status, where OnBytes reads the clock itself.
  void OnModemStatus(uint8_t msr, int64_t ns) override {
    log_.push_back(name_ + "@" + std::to_string(ns / kMs) + " msr " + std::to_string(msr));
  }

 private:
  std::string name_;
  const FakeClock& clock_;
  // Held by reference so that several recorders can write to one log, which then shows the order
  // of calls across ports. The log and the clock must outlive the recorder.
  std::vector<std::string>& log_;
};

TEST(SimPlatform, ClockDeliversDueInputInTimeOrderAcrossPorts) {
  FakeClock clock;
  SimSerialPort a{"a", &clock};
  SimSerialPort b{"b", &clock};
  std::vector<std::string> log;
  Recorder ra{"a", clock, log};
  Recorder rb{"b", clock, log};
  a.Start(ra);
  b.Start(rb);
  const uint8_t one[] = {'1'};
  const uint8_t two[] = {'2', '3'};
  a.ScheduleBytes(30 * kMs, two);
  b.ScheduleBytes(10 * kMs, one);
  a.ScheduleModemInputs(20 * kMs, kMsrCts);
  a.ScheduleBytes(30 * kMs, one);  // same moment: the same read
  b.ScheduleBytes(500 * kMs, one);
  clock.SleepMs(100);
  // Bytes due at one moment keep the order of scheduling, 23 and then 1, and arrive in one call.
  // The 17 is CTS (16) plus its delta bit (1).
  EXPECT_EQ(log, (std::vector<std::string>{"b@10:1", "a@20 msr 17", "a@30:231"}));
  EXPECT_EQ(clock.MonotonicNs(), 100 * kMs);
  EXPECT_EQ(clock.NextDueNs(), 500 * kMs);
  b.Stop();
  // The clock goes from 100 to 1100 ms, past the input due at 500, which is used up although no
  // receiver gets it.
  clock.Advance(1000 * kMs);  // nobody listening: lost
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(clock.NextDueNs(), std::nullopt);
}

TEST(SimPlatform, ModemInputChangesGiveDeltaBits) {
  FakeClock clock;
  SimSerialPort port{"p", &clock};
  struct Case {
    uint8_t inputs;
    uint8_t delta;
  };
  // The order of the rows matters: each delta is the change from the inputs of the row before, and
  // the first is the change from no inputs at all.
  const Case cases[] = {
      {kMsrCts, kMsrDeltaCts},
      {kMsrCts | kMsrDsr | kMsrDcd, kMsrDeltaDsr | kMsrDeltaDcd},
      {kMsrCts | kMsrDsr | kMsrDcd | kMsrRi, 0},  // a ring starting is not reported
      {kMsrCts | kMsrDsr | kMsrDcd, kMsrTrailingRi},
      {0, kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd},
  };
  for (const Case& c : cases) {
    port.SetModemInputs(c.inputs);
    EXPECT_EQ(port.ReadModemStatus(), c.inputs | c.delta);
    EXPECT_EQ(port.ReadModemStatus(), c.inputs) << "deltas cleared by the read";
  }
}

TEST(SimPlatform, PortRecordsWhatIsDoneToIt) {
  FakeClock clock{7 * kMs};
  SimSerialPort port{"p", &clock};
  std::vector<uint8_t> echoed;
  port.OnSend([&](uint8_t byte) { echoed.push_back(byte); });
  port.SendByte('a');
  // Changed between the two sends, because each sent byte must keep the parity in force when it
  // went out.
  port.ApplyLineParams({9600, 8, Parity::Mark, 1});
  port.SendByte('b');
  port.SetModemOutputs(true, false);
  port.SetBreak(true);
  EXPECT_EQ(port.Sent(), (std::vector<SimSerialPort::SentByte>{{'a', Parity::None, 7 * kMs},
                                                               {'b', Parity::Mark, 7 * kMs}}));
  EXPECT_EQ(echoed, (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(port.OutputHistory(),
            (std::vector<SimSerialPort::OutputChange>{{true, false, 7 * kMs}}));
  EXPECT_TRUE(port.BreakOn());
  EXPECT_EQ(port.LostReason(), std::nullopt);
  port.SetLost("Input/output error");
  EXPECT_EQ(port.LostReason(), "Input/output error");
}

TEST(SimPlatform, WaiterReturnsAtOnceWhenNotifiedElseSleeps) {
  FakeClock clock;
  SimSerialPort port{"p", &clock};
  SimWaiter waiter{clock, 10};
  // A notification given before the wait is remembered and ends one wait only: the next one sleeps
  // its full 50 ms.
  waiter.Notify();
  waiter.Wait(1000);
  EXPECT_EQ(clock.MonotonicNs(), 0);
  waiter.Wait(50);
  EXPECT_EQ(clock.MonotonicNs(), 50 * kMs);
  // A wait without limit moves the clock by the 10 ms given to the waiter, from 50 to 60.
  waiter.Wait(-1);
  EXPECT_EQ(clock.MonotonicNs(), 60 * kMs);
  const uint8_t byte[] = {'x'};
  port.ScheduleBytes(75 * kMs, byte);
  waiter.Wait(1000);  // cut short by the scheduled input
  EXPECT_EQ(clock.MonotonicNs(), 75 * kMs);
  waiter.Wait(0);
  EXPECT_EQ(clock.MonotonicNs(), 75 * kMs);
}

}  // namespace
}  // namespace veq::platform
