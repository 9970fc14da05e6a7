/*
 * Checks how EventRing queues character and modem-status events: order and stamps, the wrap, the
 * overflow, and what clearing leaves behind. Stores run under the ring's interrupt lock and read
 * their time from a TickSource; TakeEvent hands events back and returns false once none wait.
 * Several tests number events in the tick word, so a lost, repeated or reordered one shows. An
 * event occupies four of the ring's 32000 words and the indices start at 1, so 7999 events can
 * wait and the 8000th overflows. The last test compares storing singly with storing as a block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "capture/EventRing.h"
#include "platform/SerialPort.h"

namespace veq::capture {
namespace {

// The tick read before the count, the count, the tick read after it.
class ScriptedTicks final : public TickSource {
 public:
  // Good for a single store: reads_ is not rewound, so the first TickCount gives `before` and
  // later calls give `after`.
  ScriptedTicks(uint16_t before, uint16_t count, uint16_t after)
      : before_(before), count_(count), after_(after) {}
  uint16_t TickCount() override { return reads_++ == 0 ? before_ : after_; }
  uint16_t ReadTimerCount() override { return count_; }

 private:
  uint16_t before_, count_, after_;
  int reads_ = 0;
};

class EventRingTest : public ::testing::Test {
 protected:
  // Stores character events numbered in their tick word, as a receive handler would.
  void StoreNumbered(int events, uint8_t channel = kChannelPrimary, int first = 0) {
    const InterruptGuard guard(ring.InterruptLock());
    for (int i = first; i < first + events; ++i) {
      FixedTickSource time({static_cast<uint16_t>(i), 0});
      ring.StoreCharacter(channel, static_cast<uint8_t>(i), 0, 0, time);
    }
  }
  void StoreChar(uint8_t channel, uint8_t ch, uint8_t lsr = 0) {
    const InterruptGuard guard(ring.InterruptLock());
    FixedTickSource time({0, 0});
    ring.StoreCharacter(channel, ch, lsr, 0, time);
  }
  LineEvent Take() {
    LineEvent event;
    event.Present = 1;
    EXPECT_TRUE(ring.TakeEvent(event));
    return event;
  }
  // Not a peek: an event that does wait is removed, so this belongs where the ring should be
  // empty.
  bool Empty() {
    LineEvent event;
    event.Present = 1;
    return !ring.TakeEvent(event);
  }

  EventRing ring;
};

TEST_F(EventRingTest, EmptyRingGivesNothingAndZeroUsage) {
  // The non-zero starting values show that a take from an empty ring itself zeroes Present, Usage
  // and the ring's usage figure.
  ring.SetRingUsage(42);
  LineEvent event;
  event.Present = 1;
  event.Usage = 7;
  EXPECT_FALSE(ring.TakeEvent(event));
  EXPECT_EQ(event.Present, 0);
  EXPECT_EQ(event.Usage, 0);
  EXPECT_EQ(ring.RingUsage(), 0);
  EXPECT_EQ(ring.WriteIndex(), 1);
  EXPECT_EQ(ring.ReadIndex(), 1);
}

TEST_F(EventRingTest, EachKindComesOutWithItsChannelAndWords) {
  struct Case {
    bool modem;
    uint8_t channel;
    uint8_t kind;
  };
  const Case cases[] = {{false, kChannelPrimary, kKindPrimaryChar},
                        {true, kChannelPrimary, kKindPrimaryModem},
                        {false, kChannelSecondary, kKindSecondaryChar},
                        {true, kChannelSecondary, kKindSecondaryModem}};
  for (const Case& c : cases) {
    {
      const InterruptGuard guard(ring.InterruptLock());
      FixedTickSource time({1234, 54321});
      if (c.modem) {
        ring.StoreModemStatus(c.channel, 0x31, time);
      } else {
        ring.StoreCharacter(c.channel, 0x41, 0x08, 0xB0, time);
      }
    }
    const LineEvent event = Take();
    EXPECT_EQ(event.Kind, c.kind);
    EXPECT_EQ(event.Channel, c.channel);
    EXPECT_EQ(event.Ticks, 1234);
    EXPECT_EQ(event.TimerCount, 54321);
    EXPECT_EQ(event.Usage, 0);
    EXPECT_EQ(event.Present, 1);
    if (c.modem) {
      EXPECT_EQ(event.ModemStatus, 0x31);
      EXPECT_EQ(event.Char, 0);
    } else {
      EXPECT_EQ(event.Char, 0x41);
      EXPECT_EQ(event.LineStatus, 0x08);
      EXPECT_EQ(event.ModemStatus, 0xB0);
    }
    EXPECT_TRUE(Empty());
  }
}

// Events leave the shared ring a batch at a time but come out one by one as if taken singly:
// in order, each with the usage and the count of the events still waiting after it, across the
// ring's wrap, with stores coming in between; a clear drops the batch with the rest.
TEST_F(EventRingTest, EventsTakenInBatchesComeOutAsIfTakenOneByOne) {
  std::mt19937 random(7);
  int stored = 0;
  int taken = 0;
  for (int round = 0; round < 400; ++round) {
    const int store = std::uniform_int_distribution<int>(0, 300)(random);
    // Capping the waiting events at 7000 keeps clear of the overflow at 8000: with 6900 waiting
    // and 300 drawn, 100 are stored. The next line repeats the expression and gets the same
    // number, because `stored` has not changed in between.
    StoreNumbered(std::min(store, 7000 - (stored - taken)), kChannelPrimary, stored);
    stored += std::min(store, 7000 - (stored - taken));
    const int take = std::uniform_int_distribution<int>(0, 300)(random);
    for (int i = 0; i < take && taken < stored; ++i) {
      const LineEvent event = Take();
      ASSERT_EQ(event.Ticks, static_cast<uint16_t>(taken)) << "event " << taken;
      ++taken;
      const int waiting = stored - taken;
      // Usage is in whole per cent of 32000 words: 100 waiting events are 400 words, and 400 / 320
      // gives 1. Events that have left the shared ring in a batch but were not yet handed over
      // still count.
      ASSERT_EQ(event.Usage, waiting * 4 / 320) << "event " << taken;
      ASSERT_EQ(ring.WordCount(), waiting * 4) << "event " << taken;
    }
    if (taken == stored) {
      EXPECT_TRUE(Empty());
    }
  }
  EXPECT_FALSE(ring.RingOverflow());
  // Part of a batch taken, the rest of it dropped by the clear.
  StoreNumbered(100, kChannelPrimary, stored);
  Take();
  ring.ClearRing();
  EXPECT_EQ(ring.WordCount(), 0);
  EXPECT_TRUE(Empty());
}

TEST_F(EventRingTest, UsageIsWaitingWordsPerCent) {
  struct Case {
    int waitingAfterTake;
    uint16_t usage;
  };
  for (const Case& c : {Case{79, 0}, Case{80, 1}, Case{7920, 99}}) {
    ring.ClearRing();
    // Stores one event more than the case names, since usage is worked out without the event just
    // taken. 80 events left are 320 words, exactly 1 per cent; 79 are 316 words, which rounds down
    // to 0.
    StoreNumbered(c.waitingAfterTake + 1);
    EXPECT_EQ(Take().Usage, c.usage) << c.waitingAfterTake << " waiting";
    EXPECT_EQ(ring.WordCount(), c.waitingAfterTake * 4);
  }
}

TEST_F(EventRingTest, EventInLastWordsWrapsBothIndicesToOne) {
  // 7999 events stored and taken leave both indices at word 31997.
  for (int i = 0; i < 7999; ++i) {
    StoreNumbered(1, kChannelPrimary, i);
    Take();
  }
  // 1 + 7999 * 4 = 31997, the first of the ring's last four words. The next event fills words
  // 31997 to 32000, after which the index must be 1 and not 32001.
  ASSERT_EQ(ring.WriteIndex(), 31997);
  ASSERT_EQ(ring.ReadIndex(), 31997);
  StoreNumbered(1, kChannelPrimary, 7999);
  EXPECT_EQ(ring.WriteIndex(), 1);
  EXPECT_EQ(Take().Ticks, 7999);
  EXPECT_EQ(ring.ReadIndex(), 1);
  StoreNumbered(1, kChannelPrimary, 8000);
  EXPECT_EQ(Take().Ticks, 8000);
  EXPECT_FALSE(ring.RingOverflow());
}

TEST_F(EventRingTest, EightThousandWaitingEventsOverflowAndOnlyTheNextCanBeTaken) {
  StoreNumbered(7999);
  EXPECT_FALSE(ring.RingOverflow());
  StoreNumbered(1, kChannelPrimary, 7999);
  // The 8000th event brings the write index round to the read index, which looks like an empty
  // ring: the waiting events are lost and the word count reads 1, not 32000. Taking a later event
  // ends neither the flag nor that count.
  EXPECT_TRUE(ring.RingOverflow());
  EXPECT_EQ(ring.WordCount(), 1);
  EXPECT_TRUE(Empty());
  StoreNumbered(1, kChannelPrimary, 8000);
  const LineEvent event = Take();
  EXPECT_EQ(event.Ticks, 8000);
  EXPECT_EQ(event.Usage, 0);
  EXPECT_TRUE(Empty());
  EXPECT_TRUE(ring.RingOverflow());
  EXPECT_EQ(ring.WordCount(), 1);
}

TEST_F(EventRingTest, ClearRingDiscardsWaitingEventsAndIndicators) {
  StoreNumbered(8000);
  StoreNumbered(5, kChannelPrimary, 8000);
  StoreChar(kChannelPrimary, 'x', platform::kLsrFraming);
  ASSERT_TRUE(ring.RingOverflow());
  ring.ClearRing();
  EXPECT_TRUE(Empty());
  EXPECT_FALSE(ring.RingOverflow());
  EXPECT_EQ(ring.LineErrors(), 0);
  EXPECT_EQ(ring.WordCount(), 0);
  StoreChar(kChannelSecondary, 'y');
  const LineEvent event = Take();
  EXPECT_EQ(event.Char, 'y');
  // A count of 0, not the 1 that persists after an overflow, shows that the clear has brought
  // normal counting back.
  EXPECT_EQ(ring.WordCount(), 0);
  EXPECT_TRUE(Empty());
}

TEST_F(EventRingTest, ResetEmptiesAtWordOne) {
  StoreNumbered(10);
  Take();
  StoreChar(kChannelPrimary, 'x', platform::kLsrParity);
  {
    // Reset is called with the interrupt lock held, unlike ClearRing, which these tests call
    // without it.
    const InterruptGuard guard(ring.InterruptLock());
    ring.Reset();
  }
  EXPECT_EQ(ring.WriteIndex(), 1);
  EXPECT_EQ(ring.ReadIndex(), 1);
  EXPECT_EQ(ring.WordCount(), 0);
  EXPECT_EQ(ring.LineErrors(), 0);
  EXPECT_TRUE(Empty());
}

TEST_F(EventRingTest, XonAndXoffSwitchXonStateOnPrimaryOnly) {
  StoreChar(kChannelSecondary, kXon);
  EXPECT_FALSE(ring.XonState());
  StoreChar(kChannelPrimary, kXon);
  EXPECT_TRUE(ring.XonState());
  StoreChar(kChannelSecondary, kXoff);
  EXPECT_TRUE(ring.XonState());
  StoreChar(kChannelPrimary, kXoff);
  EXPECT_FALSE(ring.XonState());
  // All four are still data.
  const uint8_t expected[] = {kXon, kXon, kXoff, kXoff};
  for (const uint8_t ch : expected) EXPECT_EQ(Take().Char, ch);
}

TEST_F(EventRingTest, FramingErrorStaysInLineErrorsUntilCleared) {
  StoreChar(kChannelPrimary, 'a', platform::kLsrFraming);
  StoreChar(kChannelSecondary, 'b', platform::kLsrOverrun);
  StoreChar(kChannelPrimary, 'c');
  Take();
  Take();
  Take();
  // Errors of both channels are ORed together, and neither the clean 'c' nor taking the events
  // removes them.
  EXPECT_EQ(ring.LineErrors(), platform::kLsrFraming | platform::kLsrOverrun);
  ring.ClearRing();
  EXPECT_EQ(ring.LineErrors(), 0);
}

TEST_F(EventRingTest, StampUsesLaterTickOnlyForAnEarlyCount) {
  struct Case {
    uint16_t before, count, after, expectedTicks;
  };
  // The tick and the count are read separately, so the tick can change in between. A count below
  // 0x8000 goes with the second tick reading, a count from 0x8000 up with the first; if the two
  // readings agree, the choice makes no difference.
  const Case cases[] = {
      {7, 100, 8, 8},     // count read after the tick changed: belongs to the new tick
      {7, 60000, 8, 7},   // count read before the tick changed: belongs to the old tick
      {7, 60000, 7, 7},   // no change between the reads
      {65535, 10, 0, 0},  // across the tick wrap
      // The first half of a tick is early, the second late.
      {7, 0x7FFF, 8, 8},
      {7, 0x8000, 8, 7},
  };
  for (const Case& c : cases) {
    {
      const InterruptGuard guard(ring.InterruptLock());
      ScriptedTicks time(c.before, c.count, c.after);
      ring.StoreCharacter(kChannelPrimary, 'z', 0, 0, time);
    }
    const LineEvent event = Take();
    EXPECT_EQ(event.Ticks, c.expectedTicks) << "count " << c.count;
    EXPECT_EQ(event.TimerCount, c.count);
  }
}

TEST(EventRingBlocks, CharactersStoredTogetherComeOutAsIfStoredOneByOne) {
  struct Case {
    int taken;    // events stored and taken first, which moves the indices round the ring
    int waiting;  // events waiting when the characters come
    int block;
  };
  // With 7995 waiting, the fifth character is the 8000th event and overflows, and the other 295 of
  // the 300 stay. After 7990 events taken the write index is 31961, which leaves ten events before
  // the wrap. In the last case the 1000th character overflows and 500 stay.
  const Case cases[] = {
      {0, 0, 5},          {0, 7990, 9},  // fills to 7999 waiting, no overflow
      {0, 7990, 10},                     // the tenth overflows
      {0, 7995, 300},                    // overflows within, then goes on
      {7990, 0, 40},                     // across the end of the ring
      {7990, 7000, 1500},
  };
  for (const Case& c : cases) {
    EventRing one;
    EventRing together;
    std::vector<EventRing::StampedCharacter> block;
    for (int i = 0; i < c.block; ++i) {
      // The last Xoff or Xon in the block decides XonState, so the cases end differently: a block
      // of 5 ends on the Xoff at 3, a block of 9 on the Xon at 5. The error bit at 4 falls within
      // even the shortest block.
      const uint8_t ch = i % 7 == 3 ? kXoff : i % 7 == 5 ? kXon : static_cast<uint8_t>(i);
      block.push_back({ch,
                       static_cast<uint8_t>(i % 11 == 4 ? 0x08 : 0),
                       0xB0,
                       {static_cast<uint16_t>(i), static_cast<uint16_t>(i * 3)}});
    }
    for (EventRing* ring : {&one, &together}) {
      const InterruptGuard guard(ring->InterruptLock());
      for (int i = 0; i < c.taken + c.waiting; ++i) {
        // The filler's ticks run from 50000 to at most 64989, well apart from the block's 0 to
        // 1499, so a mix-up shows. It uses the secondary channel, which leaves XonState alone.
        FixedTickSource time({static_cast<uint16_t>(50000 + i), 0});
        ring->StoreCharacter(kChannelSecondary, 'w', 0, 0, time);
        if (i < c.taken) {
          LineEvent event;
          // Taking at once moves the indices without building up a backlog; otherwise the 14990
          // filler events of the last case would overflow before the block came.
          ASSERT_TRUE(ring->TakeEvent(event));
        }
      }
    }
    {
      const InterruptGuard guard(one.InterruptLock());
      for (const EventRing::StampedCharacter& ch : block) {
        FixedTickSource time(ch.stamp);
        one.StoreCharacter(kChannelPrimary, ch.ch, ch.lsr, ch.msr, time);
      }
    }
    {
      const InterruptGuard guard(together.InterruptLock());
      together.StoreCharacters(kChannelPrimary, block);
    }
    const std::string what =
        std::to_string(c.taken) + "/" + std::to_string(c.waiting) + "/" + std::to_string(c.block);
    EXPECT_EQ(together.RingOverflow(), one.RingOverflow()) << what;
    EXPECT_EQ(together.WordCount(), one.WordCount()) << what;
    EXPECT_EQ(together.LineErrors(), one.LineErrors()) << what;
    EXPECT_EQ(together.XonState(), one.XonState()) << what;
    for (;;) {
      LineEvent a;
      LineEvent b;
      const bool gotA = one.TakeEvent(a);
      // Both rings must run dry at the same take; stopping here otherwise keeps the comparison
      // below to two real events.
      ASSERT_EQ(together.TakeEvent(b), gotA) << what;
      if (!gotA) break;
      EXPECT_EQ(
          std::tie(b.Kind, b.Char, b.LineStatus, b.ModemStatus, b.Ticks, b.TimerCount, b.Usage),
          std::tie(a.Kind, a.Char, a.LineStatus, a.ModemStatus, a.Ticks, a.TimerCount, a.Usage))
          << what;
    }
  }
}

}  // namespace
}  // namespace veq::capture
