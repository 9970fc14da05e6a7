#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "capture/EventRing.h"

namespace veq::capture {
namespace {

// A sequence number spread over the character, tick and LSR bytes, with check values in the
// MSR byte and the timer count, so that a torn event (words of two different stores) shows.
struct Encoded {
  uint8_t ch, lsr, msr;
  uint16_t ticks, count;
};

uint8_t CheckByte(uint32_t seq) {
  return static_cast<uint8_t>((seq * 2654435761u) >> 24);
}
uint16_t CheckWord(uint32_t seq) {
  return static_cast<uint16_t>((seq * 40503u) ^ (seq >> 16));
}

Encoded Encode(uint32_t seq) {
  return Encoded{static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 24), CheckByte(seq),
                 static_cast<uint16_t>(seq >> 8), CheckWord(seq)};
}

TEST(EventRingStress, EventsComeOutWholeAndInOrderOrAfterAnOverflow) {
  EventRing ring;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> produced{0};

  std::thread producer([&] {
    uint32_t seq = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      // A reader thread stores one read's worth of bytes under the lock.
      const InterruptGuard guard(ring.InterruptLock());
      for (int i = 0; i < 16; ++i, ++seq) {
        const Encoded e = Encode(seq);
        FixedTickSource time({e.ticks, e.count});
        ring.StoreCharacter(kChannelPrimary, e.ch, e.lsr, e.msr, time);
      }
      produced.store(seq, std::memory_order_relaxed);
    }
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  int64_t taken = 0;
  int gaps = 0;
  bool haveLast = false;
  bool clearedSinceLast = false;
  uint32_t last = 0;
  LineEvent event;
  bool producerStopped = false;
  for (;;) {
    if (!producerStopped && std::chrono::steady_clock::now() >= deadline) {
      stop.store(true);
      producer.join();
      producerStopped = true;
    }
    event.Present = 1;
    if (!ring.TakeEvent(event)) {
      if (producerStopped) break;
      continue;
    }
    ++taken;
    const uint32_t seq = event.Char | static_cast<uint32_t>(event.Ticks) << 8 |
                         static_cast<uint32_t>(event.LineStatus) << 24;
    ASSERT_EQ(event.ModemStatus, CheckByte(seq)) << "torn event at " << seq;
    ASSERT_EQ(event.TimerCount, CheckWord(seq)) << "torn event at " << seq;
    ASSERT_EQ(event.Kind, kKindPrimaryChar);
    if (haveLast) {
      ASSERT_GT(seq, last) << "reordered";
      if (seq != last + 1 && !clearedSinceLast) {
        // Events may only go missing in an overflow.
        ASSERT_TRUE(ring.RingOverflow()) << "lost events " << last + 1 << "-" << seq - 1;
        ++gaps;
        ring.ClearRing();
        clearedSinceLast = true;
        haveLast = false;
        continue;
      }
    }
    clearedSinceLast = false;
    haveLast = true;
    last = seq;
    // Now and then fall far behind, so that the producer comes round the ring.
    if ((taken & 0x3FFFF) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_LE(ring.WordCount(), 1);
  EXPECT_GT(taken, 0);
  RecordProperty("taken", std::to_string(taken));
  RecordProperty("produced", std::to_string(produced.load()));
  RecordProperty("overflows", std::to_string(gaps));
}

// A consumer that keeps up takes each event the moment it is published; the ring never holds
// more than a handful, so it must never report an overflow, and the count ends at zero.
TEST(EventRingStress, ConsumerThatKeepsUpNeverSeesAnOverflow) {
  constexpr uint32_t kEvents = 300'000;
  constexpr uint32_t kMaxAhead = 64;
  EventRing ring;
  std::atomic<uint32_t> consumed{0};

  std::thread producer([&] {
    for (uint32_t seq = 0; seq < kEvents; ++seq) {
      while (seq >= consumed.load(std::memory_order_acquire) + kMaxAhead) {
        std::this_thread::yield();
      }
      const InterruptGuard guard(ring.InterruptLock());
      const Encoded e = Encode(seq);
      FixedTickSource time({e.ticks, e.count});
      ring.StoreCharacter(kChannelPrimary, e.ch, e.lsr, e.msr, time);
    }
  });

  LineEvent event;
  uint32_t expected = 0;
  bool overflowSeen = false;
  while (expected < kEvents && !overflowSeen) {
    event.Present = 1;
    if (!ring.TakeEvent(event)) continue;
    const uint32_t seq = event.Char | static_cast<uint32_t>(event.Ticks) << 8 |
                         static_cast<uint32_t>(event.LineStatus) << 24;
    EXPECT_EQ(seq, expected);
    expected = seq + 1;
    consumed.store(expected, std::memory_order_release);
    overflowSeen = ring.RingOverflow();
  }
  // Let a producer stuck on the limit finish.
  consumed.store(kEvents, std::memory_order_release);
  producer.join();
  EXPECT_FALSE(ring.RingOverflow()) << "after " << expected << " events";
  while (ring.TakeEvent(event)) {
  }
  EXPECT_EQ(ring.WordCount(), 0);
}

}  // namespace
}  // namespace veq::capture
