#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SerialPort.h"
#include "platform/linux/ModemWatch.h"

namespace veq::platform {
namespace {

// Modem lines as a serial driver keeps them: a wait sees only changes after it began.
class FakeLines final : public ModemLines {
 public:
  int WaitForChange() override {
    std::unique_lock lock(mutex_);
    const ModemCounts from = counts_;
    ++waits_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return counts_ != from || stop_; });
    return counts_ != from ? 0 : EINTR;
  }
  bool ReadCounts(ModemCounts& counts) override {
    std::lock_guard lock(mutex_);
    if (!counted_) return false;
    counts = counts_;
    return true;
  }
  bool ReadInputs(uint8_t& msr) override {
    std::lock_guard lock(mutex_);
    msr = inputs_;
    return true;
  }

  void Toggle(uint8_t input) {
    std::lock_guard lock(mutex_);
    inputs_ ^= input;
    if (input == kMsrCts) ++counts_.cts;
    if (input == kMsrDsr) ++counts_.dsr;
    changed_.notify_all();
  }
  // Bounded: true once the watch is in its first wait.
  bool WaitUntilWaiting() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waits_ > 0; });
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  bool counted_ = true;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  ModemCounts counts_;
  uint8_t inputs_ = 0;
  int waits_ = 0;
  bool stop_ = false;
};

// A change that comes while the watch reports the one before (after it read the inputs, before
// it waits again) is reported without waiting for a third.
TEST(ModemWatch, AChangeBetweenTwoWaitsIsNotLeftForTheNext) {
  for (const bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "with counts" : "inputs only");
    FakeLines lines;
    lines.counted_ = counted;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable seen;
    std::vector<uint8_t> reported;
    std::thread watcher([&] {
      WatchModemLines(lines, stopping, [&](uint8_t inputs, uint8_t) {
        // The next change happens while this one is being reported.
        if (reported.empty()) lines.Toggle(kMsrDsr);
        std::lock_guard lock(mutex);
        reported.push_back(inputs);
        seen.notify_all();
      });
    });
    ASSERT_TRUE(lines.WaitUntilWaiting());
    lines.Toggle(kMsrCts);
    {
      std::unique_lock lock(mutex);
      // Bounds a hang only.
      EXPECT_TRUE(
          seen.wait_for(lock, std::chrono::seconds(10), [&] { return reported.size() >= 2; }));
    }
    stopping = true;
    lines.Stop();
    watcher.join();
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported[1], kMsrCts | kMsrDsr);
  }
}

}  // namespace
}  // namespace veq::platform
