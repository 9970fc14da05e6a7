#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace veq::platform {

// What a port's threads ran into, for the main loop to show: the last few, each only once while
// it waits.
class ProblemList {
 public:
  void Add(std::string text) {
    constexpr size_t kMaxProblems = 4;
    std::lock_guard lock(mutex_);
    if (std::find(problems_.begin(), problems_.end(), text) != problems_.end()) return;
    if (problems_.size() == kMaxProblems) problems_.pop_front();
    problems_.push_back(std::move(text));
  }
  std::optional<std::string> Take() {
    std::lock_guard lock(mutex_);
    if (problems_.empty()) return std::nullopt;
    std::string text = std::move(problems_.front());
    problems_.pop_front();
    return text;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> problems_;
};

}  // namespace veq::platform
