#pragma once

#include <string>
#include <utility>
#include <variant>

namespace veq::platform {

// Why something could not be done, in words for the user ("/dev/ttyUSB9: No such file or
// directory").
struct Failure {
  std::string reason;
};

// A value, or the reason there is none: the one form of an expected failure, so that every
// caller tests and reports it the same way.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Only when has_value().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The reason; empty when there is a value.
  const std::string& error() const {
    static const std::string kNone;
    return has_value() ? kNone : std::get<1>(state_).reason;
  }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace veq::platform
