#include "capture/EventRing.h"

#include <algorithm>

namespace veq::capture {
namespace {

// The tick read before the count is older than the count when the tick changed between the two
// reads and the count is still in the first half of the new tick.
constexpr uint16_t kLateCountLimit = 0x8000;

uint8_t CharacterKind(uint8_t channel) {
  return channel == kChannelPrimary ? kKindPrimaryChar : kKindSecondaryChar;
}

// The index of the event after the one at index, words 1 to 32000 round.
uint16_t NextEventIndex(uint16_t index) {
  const int next = index + EventRing::kEventWords;
  return static_cast<uint16_t>(next > EventRing::kRingWords ? 1 : next);
}

}  // namespace

EventRing::EventRing() : words_(std::make_unique<std::atomic<uint16_t>[]>(kRingWords)) {}

void EventRing::StoreCharacter(uint8_t channel, uint8_t ch, uint8_t lsr, uint8_t msr,
                               TickSource& time) {
  lineErrors_.store(static_cast<uint16_t>(lineErrors_.load(std::memory_order_relaxed) | lsr),
                    std::memory_order_relaxed);
  NoteFlowControl(channel, ch);
  Store(static_cast<uint16_t>(CharacterKind(channel) << 8 | ch),
        static_cast<uint16_t>(lsr << 8 | msr), time);
}

void EventRing::StoreCharacters(uint8_t channel, std::span<const StampedCharacter> characters) {
  if (characters.empty()) return;
  const int words = static_cast<int>(characters.size()) * kEventWords;
  // Only a producer raises the count, so it cannot reach the overflow before the block is in.
  if (CountOf(state_.load(std::memory_order_relaxed)) + words >= kRingWords) {
    for (const StampedCharacter& c : characters) {
      FixedTickSource time(c.stamp);
      StoreCharacter(channel, c.ch, c.lsr, c.msr, time);
    }
    return;
  }
  const uint8_t kind = CharacterKind(channel);
  uint16_t index = writeIndex_.load(std::memory_order_relaxed);
  uint16_t errors = lineErrors_.load(std::memory_order_relaxed);
  for (const StampedCharacter& c : characters) {
    std::atomic<uint16_t>* slot = &words_[index - 1];
    slot[0].store(static_cast<uint16_t>(kind << 8 | c.ch), std::memory_order_relaxed);
    slot[1].store(static_cast<uint16_t>(c.lsr << 8 | c.msr), std::memory_order_relaxed);
    slot[2].store(c.stamp.ticks, std::memory_order_relaxed);
    slot[3].store(c.stamp.count, std::memory_order_relaxed);
    index = NextEventIndex(index);
    errors = static_cast<uint16_t>(errors | c.lsr);
    NoteFlowControl(channel, c.ch);
  }
  lineErrors_.store(errors, std::memory_order_relaxed);
  // Counted before they are published, so a consumer never takes more than is counted.
  uint32_t state = state_.load(std::memory_order_relaxed);
  while (!state_.compare_exchange_weak(
      state, (state & 0xFFFF0000) | static_cast<uint16_t>(CountOf(state) + words),
      std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  writeIndex_.store(index, std::memory_order_release);
}

void EventRing::NoteFlowControl(uint8_t channel, uint8_t ch) {
  if (channel != kChannelPrimary) return;
  if (ch == kXon) xonState_.store(true, std::memory_order_relaxed);
  if (ch == kXoff) xonState_.store(false, std::memory_order_relaxed);
}

void EventRing::StoreModemStatus(uint8_t channel, uint8_t msr, TickSource& time) {
  const uint8_t kind = channel == kChannelPrimary ? kKindPrimaryModem : kKindSecondaryModem;
  Store(static_cast<uint16_t>(kind << 8), msr, time);
}

void EventRing::Store(uint16_t word1, uint16_t word2, TickSource& time) {
  const uint16_t index = writeIndex_.load(std::memory_order_relaxed);
  std::atomic<uint16_t>* slot = &words_[index - 1];
  // Release stores: a consumer that sees any word of a later lap also sees the overflow that
  // allowed the lap, and drops what it read.
  slot[0].store(word1, std::memory_order_release);
  slot[1].store(word2, std::memory_order_release);
  const uint16_t tickBefore = time.TickCount();
  const uint16_t count = time.ReadTimerCount();
  const uint16_t tickAfter = time.TickCount();
  const uint16_t ticks =
      tickAfter != tickBefore && count < kLateCountLimit ? tickAfter : tickBefore;
  slot[2].store(ticks, std::memory_order_release);
  slot[3].store(count, std::memory_order_release);
  writeIndex_.store(NextEventIndex(index), std::memory_order_release);

  uint32_t state = state_.load(std::memory_order_relaxed);
  uint32_t next = 0;
  bool overflow = false;
  do {
    const int words = CountOf(state) + kEventWords;
    overflow = words >= kRingWords;
    next = overflow ? (GenerationOf(state) + 1) << 16 | 1
                    : (state & 0xFFFF0000) | static_cast<uint16_t>(words);
  } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
  if (overflow) ringOverflow_.store(true, std::memory_order_relaxed);
}

bool EventRing::TakeEvent(LineEvent& event) {
  if (BatchLeft() == 0 && !TakeBatch()) {
    ringUsage_ = 0;
    event.Usage = 0;
    event.Present = 0;
    return false;
  }
  Decode(&batch_[static_cast<size_t>(batchNext_++) * kEventWords], event);
  // As if the events were taken one at a time: those waiting in the ring and those of the batch
  // still to come. The count's line moves only when a reader has stored since.
  event.Usage = UsageOf(WordCount());
  return true;
}

bool EventRing::TakeBatch() {
  for (;;) {
    uint32_t state = state_.load(std::memory_order_acquire);
    const uint16_t first = readIndex_.load(std::memory_order_relaxed);
    const uint16_t write = writeIndex_.load(std::memory_order_acquire);
    if (write == first) return false;
    const int waiting = ((write - first + kRingWords) % kRingWords) / kEventWords;
    const int n = std::min<int>(waiting, kBatchEvents);
    uint16_t index = first;
    for (int i = 0; i < n; ++i) {
      const std::atomic<uint16_t>* slot = &words_[index - 1];
      uint16_t* words = &batch_[static_cast<size_t>(i) * kEventWords];
      for (int w = 0; w < kEventWords; ++w) words[w] = slot[w].load(std::memory_order_acquire);
      index = NextEventIndex(index);
    }

    // Commit the take only if no overflow came between the first look and now: an overflow
    // lets the producer overwrite these very slots, so what was read may be torn. The first
    // slot then holds the first event after the overflow (or the ring reads empty): look again.
    const uint32_t generation = GenerationOf(state);
    uint32_t next = 0;
    bool lapped = false;
    do {
      if (GenerationOf(state) != generation) {
        lapped = true;
        break;
      }
      next = (state & 0xFFFF0000) | static_cast<uint16_t>(CountOf(state) - n * kEventWords);
      // Sequentially consistent with the producer's request for room: either this take sees
      // the request below, or the producer sees this take when it looks again.
    } while (!state_.compare_exchange_weak(state, next, std::memory_order_seq_cst,
                                           std::memory_order_acquire));
    if (lapped) continue;
    if (const uint16_t wanted = roomWanted_.load(std::memory_order_seq_cst); wanted != 0)
        [[unlikely]] {
      const int words = std::max(0, CountOf(next));
      if ((kRingWords - 1 - words) / kEventWords >= wanted) TellRoom();
    }

    readIndex_.store(index, std::memory_order_relaxed);
    batchNext_ = 0;
    batchEnd_ = n;
    return true;
  }
}

void EventRing::ClearRing() {
  const InterruptGuard guard(interruptLock_);
  readIndex_.store(writeIndex_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  state_.store(state_.load(std::memory_order_relaxed) & 0xFFFF0000, std::memory_order_release);
  batchNext_ = batchEnd_ = 0;
  ringOverflow_.store(false, std::memory_order_relaxed);
  lineErrors_.store(0, std::memory_order_relaxed);
  if (roomWanted_.load(std::memory_order_seq_cst) != 0) TellRoom();
}

void EventRing::Reset() {
  writeIndex_.store(1, std::memory_order_release);
  readIndex_.store(1, std::memory_order_relaxed);
  batchNext_ = batchEnd_ = 0;
  // A new generation, so that nothing read before the reset can be committed after it.
  state_.store((GenerationOf(state_.load(std::memory_order_relaxed)) + 1) << 16,
               std::memory_order_release);
  ringOverflow_.store(false, std::memory_order_relaxed);
  lineErrors_.store(0, std::memory_order_relaxed);
  if (roomWanted_.load(std::memory_order_seq_cst) != 0) TellRoom();
}

uint16_t EventRing::RequestRoom(uint16_t events) {
  roomWanted_.store(std::max<uint16_t>(events, 1), std::memory_order_seq_cst);
  return FreeEvents();
}

void EventRing::TellRoom() {
  // Only the one who clears the request tells; a producer that found room itself after asking
  // may get one needless call, which costs it one more look.
  if (roomWanted_.exchange(0, std::memory_order_seq_cst) != 0 && roomListener_ != nullptr) {
    roomListener_->OnRoom();
  }
}

}  // namespace veq::capture
