/*
 * Runs PortDriver against two simulated ports and a fake clock, so the tests need neither hardware
 * nor real waiting. Input given to a SimSerialPort passes through the driver into the EventRing,
 * and the tests take it out with NextEvent, which also puts the event's ModemControl bits on the
 * primary port. OpenPorts comes first: it assigns the roles from the port code, empties the ring
 * and starts reception, which ClosePorts ends. Other tests cover the decoding of the parameter
 * codes and a driver that has no device at all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/PortDriver.h"
#include "platform/sim/FakeClock.h"
#include "platform/sim/SimSerialPort.h"
#include "platform/sim/SimWaiter.h"

namespace veq::capture {
namespace {

using platform::LineParams;
using platform::Parity;
using platform::SimSerialPort;

// The clock counts in nanoseconds; this is one millisecond.
constexpr int64_t kMs = 1'000'000;

class PortDriverTest : public ::testing::Test {
 protected:
  // The bits go into `event` as well, because NextEvent applies the ModemControl of the event it
  // is given: with a stale value there, the next take would undo what OpenPorts set.
  void Open(uint8_t portCode, uint8_t modemControl = 0) {
    event.ModemControl = modemControl;
    driver.OpenPorts(portCode, modemControl);
  }
  std::vector<LineEvent> TakeAll() {
    std::vector<LineEvent> events;
    for (;;) {
      // Each pass starts from a copy of `event`, so the wanted output bits go in with every call
      // and `event` itself stays as the test set it.
      LineEvent e = event;
      driver.NextEvent(e);
      if (e.Present == 0) return events;
      events.push_back(e);
    }
  }
  void Deliver(SimSerialPort& port, uint8_t ch, uint8_t lsr = 0) {
    const uint8_t bytes[] = {ch};
    port.DeliverNow(bytes, lsr);
  }

  // The order of these members matters: the driver is built from the ones above it, so they must
  // be constructed before it and destroyed after it. The clock starts at 5 s, not 0, so event
  // times counted from the clock's zero instead of from the TimeBase's start would show.
  platform::FakeClock clock{5'000 * kMs};
  SimSerialPort com1{"com1", &clock};
  SimSerialPort com2{"com2", &clock};
  EventRing ring;
  TimeBase time{clock};
  platform::SimWaiter waiter{clock};
  PortDriver driver{ring, time, clock, waiter, &com1, &com2};
  LineEvent event;
};

TEST_F(PortDriverTest, PortCodeDecidesPrimaryAndSecondary) {
  struct Case {
    uint8_t portCode;
    SimSerialPort* primary;
    SimSerialPort* secondary;
  };
  for (const Case& c : {Case{0, &com1, &com2}, Case{1, &com2, &com1}}) {
    driver.ClosePorts();
    driver.SetSecondaryOn(true);
    Open(c.portCode);
    EXPECT_EQ(driver.PrimaryPort(), c.primary);
    EXPECT_EQ(driver.SecondaryPort(), c.secondary);
    Deliver(*c.primary, 'p');
    Deliver(*c.secondary, 's');
    // Toggling with ^ guarantees a change whatever the previous round left on the port. Of the
    // four inputs given here, three become events.
    c.primary->SetModemInputs(c.primary->ModemInputs() ^ platform::kMsrCts);
    c.secondary->SetModemInputs(c.secondary->ModemInputs() ^ platform::kMsrDsr);
    const std::vector<LineEvent> events = TakeAll();
    ASSERT_EQ(events.size(), 3u) << "port code " << int{c.portCode};
    EXPECT_EQ(events[0].Kind, kKindPrimaryChar);
    EXPECT_EQ(events[0].Char, 'p');
    EXPECT_EQ(events[1].Kind, kKindSecondaryChar);
    EXPECT_EQ(events[1].Channel, kChannelSecondary);
    EXPECT_EQ(events[1].Char, 's');
    // Only the primary channel reports modem changes.
    EXPECT_EQ(events[2].Kind, kKindPrimaryModem);
    EXPECT_EQ(events[2].ModemStatus & platform::kMsrDeltaCts, platform::kMsrDeltaCts);
  }
  // Any other code leaves the assignment as it was.
  driver.SelectPorts(2);
  EXPECT_EQ(driver.PrimaryPort(), &com2);
}

TEST_F(PortDriverTest, SecondaryOffReceivesOnlyThePrimary) {
  Open(0);
  EXPECT_EQ(driver.SecondaryPort(), nullptr);
  EXPECT_FALSE(driver.SecondaryOpen());
  Deliver(com2, 's');
  Deliver(com1, 'p');
  const std::vector<LineEvent> events = TakeAll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Char, 'p');
}

TEST(LineParamsFor, EveryCodeOfTheTable) {
  struct Case {
    CommParams codes;
    uint8_t init;
    LineParams params;
  };
  // The port code, the first field, stays 0 because the expected values below concern the line
  // parameters alone.
  auto codes = [](uint8_t baud, uint8_t data, uint8_t parity, uint8_t stop) {
    return CommParams{0, baud, data, parity, stop};
  };
  // The init byte is a sum of fields: 9600 baud gives 0xE0, 7 data bits 0x02 and even parity 0x18,
  // together 0xFA. Mark shares its parity bits with odd and space with even, so the byte alone
  // can't tell them apart; that is why the decoded parameters are checked as well.
  const Case cases[] = {
      // Bit rates of the BIOS initialisation.
      {codes(2, 11, 14, 16), 0x03, {110, 8, Parity::None, 1}},
      {codes(3, 11, 14, 16), 0x23, {150, 8, Parity::None, 1}},
      {codes(4, 11, 14, 16), 0x43, {300, 8, Parity::None, 1}},
      {codes(5, 11, 14, 16), 0x63, {600, 8, Parity::None, 1}},
      {codes(6, 11, 14, 16), 0x83, {1200, 8, Parity::None, 1}},
      {codes(7, 11, 14, 16), 0xA3, {2400, 8, Parity::None, 1}},
      {codes(8, 11, 14, 16), 0xC3, {4800, 8, Parity::None, 1}},
      {codes(9, 11, 14, 16), 0xE3, {9600, 8, Parity::None, 1}},
      // Fast rates: the 9600 bits, then a divisor of 115200.
      {codes(20, 11, 14, 16), 0xE3, {19200, 8, Parity::None, 1}},
      {codes(21, 11, 14, 16), 0xE3, {38400, 8, Parity::None, 1}},
      {codes(22, 11, 14, 16), 0xE3, {57600, 8, Parity::None, 1}},
      {codes(23, 11, 14, 16), 0xE3, {115200, 8, Parity::None, 1}},
      {codes(24, 11, 14, 16), 0xE3, {14400, 8, Parity::None, 1}},
      {codes(25, 11, 14, 16), 0xE3, {115200.0 / 11, 8, Parity::None, 1}},
      // Data bits, parity, stop bits.
      {codes(9, 10, 14, 16), 0xE2, {9600, 7, Parity::None, 1}},
      {codes(9, 10, 12, 16), 0xFA, {9600, 7, Parity::Even, 1}},
      {codes(9, 10, 13, 16), 0xEA, {9600, 7, Parity::Odd, 1}},
      {codes(9, 11, 14, 15), 0xE7, {9600, 8, Parity::None, 2}},
      {codes(9, 11, 17, 16), 0xEB, {9600, 8, Parity::Mark, 1}},
      {codes(9, 11, 18, 16), 0xFB, {9600, 8, Parity::Space, 1}},
      {codes(9, 11, 19, 16), 0xFB, {9600, 8, Parity::Space, 1}},
      // Codes outside their field contribute nothing: 110 baud, no parity, 1 stop, 5 data bits.
      {codes(0, 11, 14, 16), 0x03, {110, 8, Parity::None, 1}},
      {codes(1, 11, 14, 16), 0x03, {110, 8, Parity::None, 1}},
      {codes(10, 11, 14, 16), 0x03, {110, 8, Parity::None, 1}},
      {codes(26, 11, 14, 16), 0x03, {110, 8, Parity::None, 1}},
      {codes(9, 9, 14, 16), 0xE0, {9600, 5, Parity::None, 1}},
      {codes(9, 12, 14, 16), 0xE0, {9600, 5, Parity::None, 1}},
      {codes(9, 11, 15, 16), 0xE3, {9600, 8, Parity::None, 1}},
      {codes(9, 11, 20, 16), 0xE3, {9600, 8, Parity::None, 1}},
      {codes(9, 11, 14, 17), 0xE3, {9600, 8, Parity::None, 1}},
      {codes(255, 255, 255, 255), 0x00, {110, 5, Parity::None, 1}},
  };
  for (const Case& c : cases) {
    const CommParams& k = c.codes;
    // int{} makes the codes print as numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int{k.BaudCode} << " " << int{k.DataBitsCode} << " "
                                    << int{k.ParityCode} << " " << int{k.StopBitsCode});
    EXPECT_EQ(BiosInitByte(k), c.init);
    EXPECT_EQ(LineParamsFor(k), c.params);
  }
}

TEST_F(PortDriverTest, BothPortsCarryIdenticalParameters) {
  driver.SetSecondaryOn(true);
  // Code 25 is 115200 / 11, about 10473 baud. The leading 1 is the port code: applying parameters
  // also moves the primary role to com2, without a call to OpenPorts.
  driver.ApplyCommParams(CommParams{1, 25, 11, 14, 16});
  const LineParams expected{115200.0 / 11, 8, Parity::None, 1};
  EXPECT_EQ(com1.CurrentParams(), expected);
  EXPECT_EQ(com2.CurrentParams(), expected);
  EXPECT_EQ(driver.PrimaryPort(), &com2);

  driver.ApplyCommParams(CommParams{0, 9, 10, 19, 15});
  const LineParams nineBit{9600, 7, Parity::Space, 2};
  EXPECT_EQ(com1.CurrentParams(), nineBit);
  EXPECT_EQ(com2.CurrentParams(), nineBit);

  // Without the secondary channel only the primary port is programmed.
  driver.SetSecondaryOn(false);
  driver.ApplyCommParams(CommParams{1, 23, 11, 12, 16});
  EXPECT_EQ(com2.CurrentParams(), (LineParams{115200, 8, Parity::Even, 1}));
  // com1 still has the parameters of the previous call, so it was not programmed along with com2.
  EXPECT_EQ(com1.CurrentParams(), nineBit);
}

TEST_F(PortDriverTest, ReopeningEmptiesTheRingAndClearsIndicators) {
  Open(0);
  Deliver(com1, 'a', platform::kLsrFraming);
  // With the 'a' before them, the 7999th 'b' is the 8000th event and overflows the ring. The last
  // 'b' and the 'c' below then wait in it, so reopening has events, an overflow and a line error
  // to remove.
  for (int i = 0; i < 8000; ++i) Deliver(com1, 'b');
  ASSERT_TRUE(ring.RingOverflow());
  ASSERT_NE(ring.LineErrors(), 0);
  Deliver(com1, 'c');
  Open(0);
  EXPECT_TRUE(TakeAll().empty());
  EXPECT_FALSE(ring.RingOverflow());
  EXPECT_EQ(ring.LineErrors(), 0);
  EXPECT_EQ(ring.WriteIndex(), 1);
  EXPECT_EQ(ring.ReadIndex(), 1);
  Deliver(com1, 'd');
  ASSERT_EQ(TakeAll().size(), 1u);
}

TEST_F(PortDriverTest, NextEventOnAnEmptyRingStillAppliesModemControl) {
  Open(0);
  com1.SetModemInputs(platform::kMsrCts | platform::kMsrDsr);
  TakeAll();  // the modem-status event
  const size_t outputsBefore = com1.OutputHistory().size();
  event.ModemControl = kMcrDtr | kMcrRts;
  driver.NextEvent(event);
  EXPECT_EQ(event.Present, 0);
  EXPECT_EQ(event.Usage, 0);
  EXPECT_TRUE(com1.Dtr());
  EXPECT_TRUE(com1.Rts());
  // The upper four bits are the state of the inputs; the mask leaves out the change bits below
  // them.
  EXPECT_EQ(event.ModemStatus & 0xF0, platform::kMsrCts | platform::kMsrDsr);
  // The same bits again cost the device nothing.
  for (int i = 0; i < 10; ++i) driver.NextEvent(event);
  // One entry covers DTR and RTS switched together, and the ten repeats add none: the port is
  // written when the bits differ from those already set.
  EXPECT_EQ(com1.OutputHistory().size(), outputsBefore + 1);
  driver.SetModemControl(kMcrRts);
  EXPECT_FALSE(com1.Dtr());
  EXPECT_TRUE(com1.Rts());
}

TEST_F(PortDriverTest, OpenPortsKeepsOnlyDtrAndRtsOfModemControl) {
  // 0xFE has bit 0, DTR, clear and bit 1, RTS, set; the six bits above them must have no effect.
  Open(0, 0xFE);
  EXPECT_FALSE(com1.Dtr());
  EXPECT_TRUE(com1.Rts());
}

TEST_F(PortDriverTest, SendBreakHoldsBreakThenIdle) {
  Open(0);
  const int64_t start = clock.MonotonicNs();
  driver.SendBreak();
  // The break lasts 250 ms and the idle line after it another 250 ms. SendBreak returns after
  // both, hence the 500 ms on the clock.
  const std::vector<SimSerialPort::BreakChange> expected = {{true, start},
                                                            {false, start + 250 * kMs}};
  EXPECT_EQ(com1.BreakHistory(), expected);
  EXPECT_EQ(clock.MonotonicNs(), start + 500 * kMs);
  EXPECT_TRUE(com2.BreakHistory().empty());
}

TEST_F(PortDriverTest, ClosePortsWithNothingOpenChangesNothing) {
  driver.ClosePorts();
  EXPECT_TRUE(com1.OutputHistory().empty());
  EXPECT_TRUE(com2.OutputHistory().empty());
  EXPECT_EQ(ring.WriteIndex(), 1);
  EXPECT_FALSE(driver.PrimaryOpen());
}

TEST_F(PortDriverTest, OpenTwiceThenCloseStopsReceivingAndKeepsOutputs) {
  driver.SetSecondaryOn(true);
  Open(0, kMcrDtr | kMcrRts);
  Open(0, kMcrDtr | kMcrRts);
  // One close is enough after two opens, since opens are not counted. It stops reception but
  // leaves DTR and RTS as they were.
  driver.ClosePorts();
  EXPECT_FALSE(driver.PrimaryOpen());
  EXPECT_FALSE(driver.SecondaryOpen());
  EXPECT_TRUE(com1.Dtr());
  EXPECT_TRUE(com1.Rts());
  Deliver(com1, 'a');
  Deliver(com2, 'b');
  com1.SetModemInputs(platform::kMsrDcd);
  EXPECT_TRUE(TakeAll().empty());
  Open(0, kMcrDtr | kMcrRts);
  Deliver(com1, 'c');
  ASSERT_EQ(TakeAll().size(), 1u);
}

TEST_F(PortDriverTest, SecondaryNeverDrivesDtrOrRts) {
  driver.SetSecondaryOn(true);
  Open(0, kMcrDtr | kMcrRts);
  for (const uint8_t bits : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    event.ModemControl = bits;
    // Both ways of setting the outputs get the same bits, so NextEvent does not put back an older
    // value.
    driver.SetModemControl(bits);
    driver.NextEvent(event);
  }
  // Going through the whole history also catches an output that was on for a moment and then off
  // again.
  for (const SimSerialPort::OutputChange& change : com2.OutputHistory()) {
    EXPECT_FALSE(change.dtr);
    EXPECT_FALSE(change.rts);
  }
  // Swapping the roles turns the former primary's outputs off.
  driver.ClosePorts();
  // Closing left com1's outputs on, so it is this open, with com1 now secondary, that has to turn
  // them off.
  Open(1, kMcrDtr | kMcrRts);
  EXPECT_FALSE(com1.Dtr());
  EXPECT_FALSE(com1.Rts());
  EXPECT_TRUE(com2.Dtr());
  EXPECT_TRUE(com2.Rts());
}

TEST_F(PortDriverTest, PrimaryPortServesSendAndStatus) {
  Open(1);
  com2.ApplyLineParams({9600, 8, Parity::Mark, 1});
  EXPECT_TRUE(driver.SendChar(0x5A));
  ASSERT_EQ(com2.Sent().size(), 1u);
  EXPECT_EQ(com2.Sent()[0].byte, 0x5A);
  EXPECT_EQ(com2.Sent()[0].parity, Parity::Mark);
  EXPECT_TRUE(com1.Sent().empty());
  // A line that does not take the byte: the caller learns it was not sent.
  com2.RefuseBytes(1);
  EXPECT_FALSE(driver.SendChar(0x5A));
  EXPECT_EQ(com2.Sent().size(), 1u);

  com2.SetLineStatus(platform::kLsrTemt);
  EXPECT_EQ(driver.ReadLineStatus(), platform::kLsrTemt);
  com2.SetModemInputs(platform::kMsrDcd);
  // The change bit shows in the first read and is gone in the second: reading the status clears
  // it.
  EXPECT_EQ(driver.ReadModemStatus(), platform::kMsrDcd | platform::kMsrDeltaDcd);
  EXPECT_EQ(driver.ReadModemStatus(), platform::kMsrDcd);
}

TEST_F(PortDriverTest, ScheduledBytesArriveStampedAndWakeTheMainLoop) {
  Open(0);
  const uint8_t early[] = {'x'};
  const uint8_t bytes[] = {'h', 'i'};
  com1.ScheduleBytes(clock.MonotonicNs() + 100 * kMs, bytes, platform::kLsrParity);
  com1.ScheduleModemInputs(clock.MonotonicNs() + 200 * kMs, platform::kMsrCts);
  com2.ScheduleBytes(clock.MonotonicNs() + 50 * kMs, early);  // secondary off: dropped
  const int notices = waiter.NotifyCount();
  const int64_t end = clock.MonotonicNs() + 200 * kMs;
  while (clock.MonotonicNs() < end) waiter.Wait(-1);  // from one delivery to the next
  // The three waits end at 50, 100 and 200 ms. The byte at 50 ms goes to the closed secondary port
  // and notifies nobody; 'h' and 'i' arrive together and notify once, and the modem change
  // notifies once more, which makes two.
  EXPECT_EQ(waiter.WaitCount(), 3);
  EXPECT_EQ(waiter.NotifyCount(), notices + 2);
  const std::vector<LineEvent> events = TakeAll();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Char, 'h');
  EXPECT_EQ(events[0].LineStatus, platform::kLsrParity);
  EXPECT_EQ(events[1].Char, 'i');
  EXPECT_EQ(events[2].Kind, kKindPrimaryModem);
  EXPECT_EQ(events[2].ModemStatus, platform::kMsrCts | platform::kMsrDeltaCts);
  // 100 ms after start-up is 1.82 ticks, 200 ms 3.64.
  EXPECT_NEAR(EventSeconds(events[0].Ticks, events[0].TimerCount), 0.100, 1e-6);
  // A tick is about 54.9 ms, so one of its 65536 counts is about 0.84 µs; the tolerance of 1 µs
  // allows for a stamp cut to a whole count.
  EXPECT_NEAR(EventSeconds(events[2].Ticks, events[2].TimerCount), 0.200, 1e-6);
}

TEST(PortDriverNoDevice, ReadsAsAnIdlePortAndDropsWhatIsSent) {
  platform::FakeClock clock;
  EventRing ring;
  TimeBase time{clock};
  platform::SimWaiter waiter{clock};
  PortDriver driver{ring, time, clock, waiter, nullptr, nullptr};
  LineEvent event;
  event.ModemControl = 3;
  driver.OpenPorts(0, event.ModemControl);
  driver.NextEvent(event);
  EXPECT_EQ(event.Present, 0);
  EXPECT_EQ(event.ModemStatus, 0);
  EXPECT_EQ(driver.ReadLineStatus(), kLsrIdle);
  EXPECT_FALSE(driver.SendChar('x'));
  driver.ApplyCommParams(CommParams{});
  driver.SendBreak();
  // The break keeps its full length of 250 ms plus 250 ms even with no port to send it on, so the
  // caller's timing does not depend on a device.
  EXPECT_EQ(clock.MonotonicNs(), 500 * 1'000'000);
}

}  // namespace
}  // namespace veq::capture
