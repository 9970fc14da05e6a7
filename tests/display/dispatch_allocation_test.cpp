// Dispatch runs once for every received byte, so it must not allocate: this program's operator
// new counts while a test asks it to. Sanitizer builds keep their own allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/display_rig.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEQ_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEQ_OWN_ALLOCATOR 1
#endif

namespace {
// Off except while a test dispatches, so that the rig's set-up and gtest's own allocations stay
// out of the total.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

#ifndef VEQ_OWN_ALLOCATOR
// Replaces the allocator for the whole program; the default array form calls it too and is counted
// with it. malloc may return null for size 0, which would look like a failure, so one byte is
// asked for instead.
void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Must use free, because the memory comes from malloc above.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#endif

namespace veq::display {
namespace {

TEST(DispatchAllocation, NoModeAllocatesPerEvent) {
#ifdef VEQ_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator is not counted";
#endif
  for (const DisplayMode mode : {DisplayMode::Hex, DisplayMode::Tty, DisplayMode::Cnt,
                                 DisplayMode::CntTraces, DisplayMode::TtyNoNewline}) {
    testing::DisplayRig rig(mode);
    rig.display.TimestampsOn = true;
    rig.display.ChannelIdentityOn = true;
    rig.display.ControlCharsOn = mode == DisplayMode::Tty;
    rig.strings.String(75).SetText("P: ");
    rig.driver.SetSecondaryOn(true);
    capture::LineEvent event = testing::DisplayRig::Event(capture::kKindPrimaryChar, 0);
    counting = true;
    for (int i = 0; i < 5000; ++i) {
      event.Kind = i % 3 == 0 ? capture::kKindSecondaryChar : capture::kKindPrimaryChar;
      // Since 7 and 256 share no factor, 256 successive events carry every byte value once.
      event.Char = static_cast<uint8_t>(i * 7);
      event.LineStatus = i % 50 == 0 ? 0x08 : 0;
      event.Ticks = static_cast<uint16_t>(i);
      rig.data.DispatchEvent(event);
    }
    counting = false;
    // exchange reads the count and sets it back to 0, so that each mode starts afresh.
    EXPECT_EQ(allocations.exchange(0), 0) << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace veq::display
