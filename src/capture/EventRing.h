#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "capture/InterruptGuard.h"
#include "capture/LineEvent.h"
#include "capture/TimeBase.h"

namespace veq::capture {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// The received events, four 16-bit words each (kind and character, LSR and MSR, tick, count),
// in a fixed ring of 32000 words numbered 1 to 32000.
//
// One producer at a time (a reader thread, holding the interrupt lock) and one consumer (the
// main thread, lock-free). The producer publishes a new WriteIndex only after the event's four
// words are stored. A store that brings WordCount to 32000 means the ring has come round to the
// oldest waiting event: the ring then reads as empty and WordCount restarts at 1. The overflow is
// decided together with an overflow generation in one atomic word, so the consumer can tell when
// the producer came round while it was reading an event and never hands out a torn one.
class EventRing {
 public:
  static constexpr uint16_t kRingWords = 32000;
  static constexpr uint16_t kEventWords = 4;
  static constexpr uint16_t kWordsPerPercent = 320;
  // 8000 waiting events count as an overflow.
  static constexpr uint16_t kMostWaiting = kRingWords / kEventWords - 1;

  // Told (on the main thread, possibly with the interrupt lock held: it must not take it) that a
  // producer which asked for room has it.
  class RoomListener {
   public:
    virtual ~RoomListener() = default;
    virtual void OnRoom() = 0;
  };

  EventRing();
  EventRing(const EventRing&) = delete;
  EventRing& operator=(const EventRing&) = delete;

  // Producer side, the caller holding InterruptLock(): one event of the receive handler.
  // channel is kChannelPrimary or kChannelSecondary.
  void StoreCharacter(uint8_t channel, uint8_t ch, uint8_t lsr, uint8_t msr, TickSource& time);
  void StoreModemStatus(uint8_t channel, uint8_t msr, TickSource& time);

  // A received character and its time, for storing the characters of one read together.
  struct StampedCharacter {
    uint8_t ch = 0;
    uint8_t lsr = 0;
    uint8_t msr = 0;
    TickStamp stamp;
  };
  // The same as StoreCharacter for each in turn. Characters that fit without reaching the
  // overflow are published together, with one update of the shared count: one update per
  // character moved the count's cache line between the reader's core and the consumer's for
  // every event. The consumer sees them once all are stored.
  void StoreCharacters(uint8_t channel, std::span<const StampedCharacter> characters);

  // Consumer side, main thread only: the next event into the record (Kind, Char, LineStatus,
  // ModemStatus, Channel, Ticks, TimerCount, Usage; Present stays as it is). On an empty ring
  // returns false and sets RingUsage, Usage and Present to 0; ModemStatus is left to the caller.
  // The events waiting are taken from the shared ring up to kBatchEvents at a time, with one
  // update of the shared count, and handed out one by one: one update per event moved the
  // count's cache line between the consumer's core and the reader's for every event.
  bool TakeEvent(LineEvent& event);
  static constexpr uint16_t kBatchEvents = 256;

  // Consumer side, main thread only, for a consumer that handles a run of events at once: the
  // events of the batch not yet handed out, kEventWords words each as stored (Decode reads
  // them), without a look at the shared ring. HandOut takes the first events of them, as that
  // many TakeEvent calls would; the usage after each is UsageOf(WordCount() taken before, less
  // its words and those before it).
  std::span<const uint16_t> BatchWaiting() const {
    return {&batch_[static_cast<size_t>(batchNext_) * kEventWords],
            static_cast<size_t>(BatchLeft()) * kEventWords};
  }
  void HandOut(int events) { batchNext_ += std::clamp(events, 0, BatchLeft()); }
  static uint16_t UsageOf(int words) {
    return static_cast<uint16_t>(std::max(0, words) / kWordsPerPercent);
  }
  // The fields of the event at words that TakeEvent fills, Usage and Present left as they are.
  static void Decode(const uint16_t* words, LineEvent& event) {
    event.Kind = static_cast<uint8_t>(words[0] >> 8);
    event.Char = static_cast<uint8_t>(words[0] & 0xFF);
    event.LineStatus = static_cast<uint8_t>(words[1] >> 8);
    event.ModemStatus = static_cast<uint8_t>(words[1] & 0xFF);
    event.Channel = event.Kind >= kKindSecondaryChar ? kChannelSecondary : kChannelPrimary;
    event.Ticks = words[2];
    event.TimerCount = words[3];
  }

  // Main thread: discards every waiting event and clears the overflow and error indicators.
  // Takes the interrupt lock itself.
  void ClearRing();
  // The reset of opening the ports: both indices to 1, counts and indicators to 0. The caller
  // holds InterruptLock().
  void Reset();

  uint16_t WriteIndex() const { return writeIndex_.load(std::memory_order_acquire); }
  uint16_t ReadIndex() const { return readIndex_.load(std::memory_order_relaxed); }
  // Words of the events not yet handed out, the batch taken included (main thread).
  uint16_t WordCount() const {
    return static_cast<uint16_t>(std::max(0, CountOf(state_.load(std::memory_order_acquire))) +
                                 BatchLeft() * kEventWords);
  }
  bool RingOverflow() const { return ringOverflow_.load(std::memory_order_relaxed); }
  uint16_t LineErrors() const { return lineErrors_.load(std::memory_order_relaxed); }
  bool XonState() const { return xonState_.load(std::memory_order_relaxed); }
  void SetXonState(bool on) { xonState_.store(on, std::memory_order_relaxed); }
  // The fill level last reported to the status line (main thread only).
  uint16_t RingUsage() const { return ringUsage_; }
  void SetRingUsage(uint16_t usage) { ringUsage_ = usage; }

  InterruptMutex& InterruptLock() { return interruptLock_; }

  // Events that can still be stored without an overflow. Any thread.
  uint16_t FreeEvents() const {
    const int words = std::max(0, CountOf(state_.load(std::memory_order_seq_cst)));
    return static_cast<uint16_t>(std::max(0, kRingWords - 1 - words) / kEventWords);
  }
  // Producer side, the caller holding InterruptLock(): the listener is to be told once at least
  // events can be stored again (when the consumer has taken enough, or the ring is emptied).
  // Returns the room there is now, looked at after the request was published, so that a take in
  // between is never missed.
  uint16_t RequestRoom(uint16_t events);
  // Main thread, before any producer runs.
  void SetRoomListener(RoomListener* listener) { roomListener_ = listener; }
  // Producer side: input was lost where it could not be stored (the kernel's overrun counts).
  void NoteOverflow() { ringOverflow_.store(true, std::memory_order_relaxed); }

 private:
  // WordCount in the low half, the number of overflows so far in the high half. The count is
  // signed: the producer publishes WriteIndex before it adds the event's words, so a consumer
  // that takes the event at once subtracts first and the count dips to -4 for a moment.
  static int CountOf(uint32_t state) { return static_cast<int16_t>(state & 0xFFFF); }
  static uint32_t GenerationOf(uint32_t state) { return state >> 16; }

  void Store(uint16_t word1, uint16_t word2, TickSource& time);
  // Takes up to kBatchEvents waiting events into the batch; false when none waits.
  bool TakeBatch();
  int BatchLeft() const { return batchEnd_ - batchNext_; }
  // XON and XOFF received on the primary channel switch XonState.
  void NoteFlowControl(uint8_t channel, uint8_t ch);
  void TellRoom();

  std::unique_ptr<std::atomic<uint16_t>[]> words_;
  std::atomic<uint16_t> writeIndex_{1};
  std::atomic<uint16_t> readIndex_{1};
  std::atomic<uint32_t> state_{0};
  std::atomic<bool> ringOverflow_{false};
  std::atomic<uint16_t> lineErrors_{0};
  std::atomic<bool> xonState_{false};
  uint16_t ringUsage_ = 0;
  // The batch taken (main thread only): each event's four words, the next to hand out and the
  // end.
  std::array<uint16_t, kBatchEvents * kEventWords> batch_{};
  int batchNext_ = 0;
  int batchEnd_ = 0;
  InterruptMutex interruptLock_;
  // Events a waiting producer needs room for; 0 while none waits.
  std::atomic<uint16_t> roomWanted_{0};
  RoomListener* roomListener_ = nullptr;
};

}  // namespace veq::capture
