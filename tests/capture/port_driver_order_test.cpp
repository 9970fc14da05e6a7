// The driver between the readers and the ring: arrival order and its times, room for readers
// that can wait, loss the kernel counted, and the one call that reprograms the ports.

#include <gtest/gtest.h>

#include <vector>

#include "capture/PortDriver.h"
#include "platform/sim/FakeClock.h"
#include "platform/sim/SimSerialPort.h"
#include "platform/sim/SimWaiter.h"

namespace veq::capture {
namespace {

using platform::RxByte;
using platform::SimSerialPort;

constexpr int64_t kMs = 1'000'000;

class DriverFixture : public ::testing::Test {
 protected:
  DriverFixture() {
    driver.SetSecondaryOn(true);
    event.ModemControl = kMcrDtr | kMcrRts;
    driver.OpenPorts(0, event.ModemControl);
  }
  std::vector<LineEvent> TakeAll() {
    std::vector<LineEvent> events;
    for (;;) {
      LineEvent e = event;
      driver.NextEvent(e);
      if (e.Present == 0) return events;
      events.push_back(e);
    }
  }

  platform::FakeClock clock{10'000 * kMs};
  SimSerialPort com1{"com1", &clock};
  SimSerialPort com2{"com2", &clock};
  EventRing ring;
  TimeBase time{clock};
  platform::SimWaiter waiter{clock};
  PortDriver driver{ring, time, clock, waiter, &com1, &com2};
  LineEvent event;
};

TEST_F(DriverFixture, AnEventStoredLaterNeverCarriesAnEarlierTime) {
  clock.Advance(1000 * kMs);
  const int64_t now = clock.MonotonicNs();
  // A primary read back-dated over 3 ms, then a secondary read whose first byte claims to be
  // 12.5 ms old and a modem change stamped before both.
  const RxByte primary[] = {{'a', 0, 0, now - 3 * kMs}, {'b', 0, 0, now}};
  const RxByte secondary[] = {{'x', 0, 0, now - 12'500'000}, {'y', 0, 0, now + kMs}};
  com1.DeliverNow(primary);
  com2.DeliverNow(secondary);
  com1.SetModemInputs(platform::kMsrCts);  // stamped with the clock: now
  const std::vector<LineEvent> events = TakeAll();
  ASSERT_EQ(events.size(), 5u);
  const std::vector<uint8_t> order = {'a', 'b', 'x', 'y'};
  std::vector<double> ms;
  for (size_t i = 0; i < events.size(); ++i) {
    if (i < order.size()) {
      EXPECT_EQ(events[i].Char, order[i]);
    }
    ms.push_back(EventSeconds(events[i].Ticks, events[i].TimerCount) * 1000);
  }
  // Start-up was 1 s ago; the stamps are whole input clocks, hence the tolerance.
  EXPECT_NEAR(ms[0], 997.0, 0.01);
  EXPECT_NEAR(ms[1], 1000.0, 0.01);
  EXPECT_NEAR(ms[2], 1000.0, 0.01);  // back-dated into b's time: takes b's time
  EXPECT_NEAR(ms[3], 1001.0, 0.01);
  EXPECT_NEAR(ms[4], 1001.0, 0.01);  // the modem change comes after y was stored
  EXPECT_EQ(events[4].Kind, kKindPrimaryModem);
}

class RecordingWake final : public platform::RoomWake {
 public:
  void Wake() override { ++wakes; }
  int wakes = 0;
};

// A reader that could wait asks before each read; the room it is given never overflows the ring,
// and it is woken once the main loop has made room.
TEST_F(DriverFixture, AReaderThatCanWaitIsGivenOnlyTheRoomThereIs) {
  platform::Receiver* receiver = com1.ReceiverForTest();
  ASSERT_NE(receiver, nullptr);
  RecordingWake wake;
  std::vector<RxByte> bytes(5000, RxByte{'r', 0, 0, clock.MonotonicNs()});
  ASSERT_EQ(receiver->Reserve(wake, 1, 5000), 5000u);
  receiver->OnBytes(bytes);
  // 7999 events can wait, less the 16 kept for modem changes (the figure, not the constant,
  // so that a change of the constant shows).
  constexpr size_t kModemRoom = 16;
  const size_t left = 7999 - 5000 - kModemRoom;
  ASSERT_EQ(receiver->Reserve(wake, 1, 5000), left);
  receiver->OnBytes(std::span<const RxByte>(bytes.data(), left));
  EXPECT_EQ(receiver->Reserve(wake, 1, 5000), 0u);
  EXPECT_FALSE(ring.RingOverflow());
  // Modem changes still get their events, without an overflow.
  for (size_t i = 0; i < kModemRoom; ++i) {
    com1.SetModemInputs(com1.ModemInputs() ^ platform::kMsrCts);
  }
  EXPECT_FALSE(ring.RingOverflow());
  EXPECT_EQ(ring.FreeEvents(), 0);

  // The other port's reader shares what room there is, never more.
  platform::Receiver* other = com2.ReceiverForTest();
  EXPECT_EQ(other->Reserve(wake, 1, 10), 0u);

  // Taking events wakes the readers once a quarter of the ring is free, not before. The events
  // leave the ring 256 at a time: the wake comes with the take of the batch that frees the
  // quarter, and the room given is what that batch freed.
  constexpr size_t kBatch = 256;
  constexpr size_t kBatches = (7999 / 4 + kModemRoom + kBatch - 1) / kBatch;
  size_t taken = 0;
  while (wake.wakes == 0 && taken < 8000) {
    driver.NextEvent(event);
    ++taken;
  }
  EXPECT_EQ(taken, (kBatches - 1) * kBatch + 1);
  EXPECT_EQ(wake.wakes, 2);
  const size_t granted = receiver->Reserve(wake, 1, 5000);
  EXPECT_EQ(granted, kBatches * kBatch - kModemRoom);
  // Room promised to one reader is not given to the other.
  EXPECT_EQ(other->Reserve(wake, 1, 10), 0u);
  receiver->OnBytes({});  // the read brought nothing: the promise ends, the other is woken
  EXPECT_EQ(wake.wakes, 3);
  EXPECT_EQ(other->Reserve(wake, 1, 10), 10u);
  other->OnBytes({});

  // Emptying the ring wakes a waiting reader too.
  receiver->OnBytes(std::span<const RxByte>(bytes.data(), granted));
  EXPECT_EQ(receiver->Reserve(wake, 1, 5000), 0u);
  ring.ClearRing();
  EXPECT_EQ(wake.wakes, 4);
  EXPECT_FALSE(ring.RingOverflow());
}

TEST_F(DriverFixture, LossTheDriverCountedShowsAsAnOverflow) {
  com2.ReportInputLost();
  EXPECT_TRUE(ring.RingOverflow());
  driver.OpenPorts(0, event.ModemControl);
  EXPECT_FALSE(ring.RingOverflow());
  // A port that stands for no channel loses nothing of the analyzer's.
  driver.ClosePorts();
  com1.ReportInputLost();
  EXPECT_FALSE(ring.RingOverflow());
}

TEST_F(DriverFixture, ReprogrammingClosesProgramsBothAndReopensDiscardingInput) {
  const uint8_t stale[] = {'s'};
  com1.DeliverNow(stale);
  const int discards1 = com1.Discards();
  const int discards2 = com2.Discards();
  driver.ReprogramPorts(CommParams{1, 23, 10, 12, 15}, kMcrRts);
  EXPECT_EQ(driver.PrimaryPort(), &com2);
  const platform::LineParams expected{115200, 7, platform::Parity::Even, 2};
  EXPECT_EQ(com1.CurrentParams(), expected);
  EXPECT_EQ(com2.CurrentParams(), expected);
  EXPECT_EQ(com1.Discards(), discards1 + 1);
  EXPECT_EQ(com2.Discards(), discards2 + 1);
  EXPECT_TRUE(driver.PrimaryOpen());
  EXPECT_TRUE(driver.SecondaryOpen());
  EXPECT_FALSE(com2.Dtr());
  EXPECT_TRUE(com2.Rts());
  EXPECT_TRUE(TakeAll().empty());

  // At shutdown: closed and left programmed.
  driver.ReprogramPorts(CommParams{0, 9, 11, 14, 16}, std::nullopt);
  EXPECT_FALSE(driver.PrimaryOpen());
  EXPECT_EQ(com1.CurrentParams(), (platform::LineParams{9600, 8, platform::Parity::None, 1}));
}

TEST_F(DriverFixture, ProblemsOfBothPortsAreTakenOnceEach) {
  com2.SetProblem("break not sent: Input/output error");
  com1.SetProblem("10473 baud refused, runs at 9600");
  EXPECT_EQ(driver.TakeProblem(), (PortProblem{0, "10473 baud refused, runs at 9600"}));
  EXPECT_EQ(driver.TakeProblem(), (PortProblem{1, "break not sent: Input/output error"}));
  EXPECT_EQ(driver.TakeProblem(), std::nullopt);
}

}  // namespace
}  // namespace veq::capture
