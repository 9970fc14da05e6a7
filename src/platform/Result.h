#pragma once

#include <string>
#include <utility>
#include <variant>

namespace veq::platform {

// Why something could not be done, in words for the user ("/dev/ttyUSB9: No such file or
// directory"), with the OS error number when the OS gave one (0 otherwise).
struct Failure {
  std::string reason;
  int code = 0;
};

// A value, or the reason there is none: the one form of an expected failure, so that every
// caller tests and reports it the same way.
template <class T>
class [[nodiscard]] Result {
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
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The reason; empty when there is a value.
  const std::string& error() const {
    static const std::string kNone;
    return has_value() ? kNone : std::get<1>(state_).reason;
  }
  // The OS error number; 0 when there is a value or the OS gave none.
  int code() const { return has_value() ? 0 : std::get<1>(state_).code; }
  // Only when !has_value(): to pass the failure on.
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// Done, or the reason it could not be.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), done_(false) {}  // NOLINT: implicit

  bool has_value() const { return done_; }
  explicit operator bool() const { return done_; }

  const std::string& error() const { return failure_.reason; }
  int code() const { return failure_.code; }
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
  bool done_ = true;
};

}  // namespace veq::platform
