/*
 * Helpers for tests of serial ports that deliver from another thread. CollectingReceiver stores
 * what the port hands over under one mutex and wakes the test thread, which waits for a count and
 * then takes a copy. Eventually polls for conditions that have no such signal.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SerialPort.h"

namespace veq::platform::testing {

// Keeps everything a port delivers, for a test thread to wait on.
class CollectingReceiver final : public Receiver {
 public:
  void OnBytes(std::span<const RxByte> bytes) override {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // Counts calls, not bytes, so a test can tell how the bytes were grouped.
    ++batches_;
    changed_.notify_all();
  }
  void OnModemStatus(uint8_t msr, int64_t ns) override {
    std::lock_guard lock(mutex_);
    modem_.emplace_back(msr, ns);
    changed_.notify_all();
  }

  // True once at least count bytes have arrived within the time-out.
  bool WaitForBytes(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    // The count is the total since construction, and the condition is tested before sleeping, so
    // bytes that came earlier are not missed. False means the time-out passed first.
    return changed_.wait_for(lock, timeout, [&] { return bytes_.size() >= count; });
  }
  bool WaitForModem(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return modem_.size() >= count; });
  }

  std::vector<RxByte> Bytes() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which later deliveries cannot change.
    return bytes_;
  }
  std::vector<std::pair<uint8_t, int64_t>> Modem() const {
    std::lock_guard lock(mutex_);
    return modem_;
  }
  size_t Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RxByte> bytes_;
  std::vector<std::pair<uint8_t, int64_t>> modem_;
  size_t batches_ = 0;
};

// Waits (bounded) until check holds.
template <class Check>
bool Eventually(Check check, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last try, as the condition may have come true during the final sleep; a zero time-out
  // still checks once.
  return check();
}

inline std::vector<uint8_t> Chars(const std::vector<RxByte>& bytes) {
  std::vector<uint8_t> chars;
  for (const RxByte& b : bytes) chars.push_back(b.ch);
  return chars;
}

}  // namespace veq::platform::testing
