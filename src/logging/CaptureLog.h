#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/LineEvent.h"
#include "logging/EventTimeline.h"
#include "logging/LogWriter.h"
#include "platform/Clock.h"

namespace veq::logging {

// The columns of the capture file, named by its header line.
constexpr std::string_view kCaptureHeader =
    "wall_time,seconds,channel,byte,line_errors,cts,dsr,ri,dcd,kind\r\n";

// Every event taken from the ring, of both channels, as one CSV line of the capture file: the
// wall-clock time (UTC, ISO 8601, microseconds), the seconds since start (microseconds), the
// channel (P or S), the byte in hex (empty for a modem change), the line errors (BK PE OE FE,
// space-separated), the four modem inputs after the event (0 or 1) and the kind (char or
// modem). Written through the log writer, so buffered, flushed and stopped on a full disk as
// the logs are. The seconds keep counting past the hour at which the stamps' ticks wrap.
class CaptureLog {
 public:
  CaptureLog(LogWriter& writer, const platform::Clock& clock) : writer_(writer), clock_(clock) {}

  // Opens the file for appending; the header goes first into a file that is empty. originNs is
  // the monotonic instant of the stamps' tick 0. A file that cannot be opened is told on row 24
  // and nothing is recorded.
  void Start(const std::string& name, int64_t originNs);
  void Stop();
  bool On() const { return on_; }

  void Record(const capture::LineEvent& event) {
    if (!on_) return;
    writer_.WriteNamed(LogFile::Capture,
                       Line(event, static_cast<uint64_t>(timeline_.EventUs(event))));
  }
  // The line Record writes for an event at the given microseconds since start, CR LF included.
  std::string_view Line(const capture::LineEvent& event, uint64_t us);

 private:
  // The line up to the digits of the seconds' fractions, for a wall-clock second and a second
  // since start.
  void BuildHead(int64_t wallSecond, uint64_t startSecond);

  LogWriter& writer_;
  const platform::Clock& clock_;
  bool on_ = false;
  EventTimeline timeline_;
  // Long enough for the longest line: the head copied whole, and every error mark.
  std::array<char, 160> line_{};
  // "2026-12-25T10:20:30.000000Z,12.000000," for headWallSecond_ and headStartSecond_, the
  // fractions' digits at wallDigitsAt_ and startDigitsAt_; none until the first line.
  std::array<char, 96> head_{};
  size_t headLength_ = 0;
  size_t wallDigitsAt_ = 0;
  size_t startDigitsAt_ = 0;
  int64_t headWallSecond_ = 0;
  uint64_t headStartSecond_ = 0;
};

}  // namespace veq::logging
