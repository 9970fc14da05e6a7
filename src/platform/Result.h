#pragma once

#include <string>
#include <utility>
#include <variant>

namespace veq::platform {

// Why an operation failed: the OS error number (0 when there is none) and a text for the user
// ("VEQ.LOG: No space left on device").
struct Error {
  int code = 0;
  std::string reason;
};

// A value, or the reason there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }
  const std::string& reason() const { return error().reason; }

 private:
  std::variant<T, Error> state_;
};

// Success, or the reason for the failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  const Error& error() const { return error_; }
  const std::string& reason() const { return error_.reason; }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace veq::platform
