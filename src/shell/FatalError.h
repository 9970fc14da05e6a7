#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Version.h"

namespace veq::shell {

using platform::kVersionText;

// Run-time error codes that end the program through the fatal screen.
constexpr int kErrorDiskRead = 100;
constexpr int kErrorDiskWrite = 101;
constexpr int kErrorWriteProtected = 150;
constexpr int kErrorDriveNotReady = 152;
constexpr int kErrorPrinterOutOfPaper = 159;
constexpr int kErrorDivisionByZero = 200;
constexpr int kErrorStackOverflow = 202;
constexpr int kErrorHeapOverflow = 203;
constexpr int kErrorGeneralProtection = 216;
constexpr int kErrorUnhandledException = 217;

// An I/O failure that no caller handled: ends in the fatal screen with its code; the reason
// (the file and the system's words) goes to stderr.
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(int code, std::string reason = "run-time error")
      : code_(code), reason_(std::move(reason)) {}
  int Code() const { return code_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  int code_;
  std::string reason_;
};

// The run-time code of a failed file or device operation.
int RunTimeCodeForErrno(int error, bool writing);

// The code of whatever ended the program by an exception: a RunTimeError's own, 203 when memory
// or the resources for a thread ran out, 217 for anything else.
int RunTimeCodeFor(const std::exception_ptr& failure);
// The exception's own words, for stderr.
std::string RunTimeReason(const std::exception_ptr& failure);

// Writes the fatal screen's lines, CR LF ended, into out and returns the length (cut at capacity).
// Allocates nothing and calls nothing unsafe, so a fatal-signal handler can use it. The address is
// shown as segment (high 16 bits) : offset (low 16 bits).
std::size_t FormatFatalScreen(char* out, std::size_t capacity, int code, uint32_t address);

}  // namespace veq::shell
