#pragma once

#include <exception>
#include <utility>

#include "platform/Result.h"

namespace veq::logging {

// A log file that can be neither opened nor created, a failed rotation or a printer that fails
// while sending: the shell ends in the fatal screen with the run-time code of the error.
class LogFailure : public std::exception {
 public:
  LogFailure(platform::Failure error, bool writing) : error_(std::move(error)), writing_(writing) {}
  const platform::Failure& Error() const { return error_; }
  // A failed write (as opposed to an open, a rename or a remove).
  bool Writing() const { return writing_; }
  const char* what() const noexcept override { return error_.reason.c_str(); }

 private:
  platform::Failure error_;
  bool writing_;
};

// The disk-full stop: a write to a log file failed and "Disken är full" has been shown. The shell
// releases the ports, closes the screen and ends with exit code 1. An exception and not a result
// for the same reason as ui::StopRequested: a log is written from every place that shows an
// event, in the main loop and in any dialog, and the stop must end them all without each caller
// checking. Not a std::exception, so that no handler of failures takes it for one.
struct DiskFullStop {};

}  // namespace veq::logging
