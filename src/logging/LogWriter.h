#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LogSettings.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "ui/Toolkit.h"

namespace veq::logging {

// The capture and pcap files are named on the command line.
enum class LogFile { Ascii, Binary, Capture, Pcap };
constexpr size_t kLogFileCount = 4;

constexpr std::string_view kAsciiLogName = "VEQ.LOG";
constexpr std::string_view kBackupLogName = "VEQ_BAK.LOG";
constexpr std::string_view kBinaryLogName = "VEQ_BIN.LOG";

// The text of a log line is at most this long; its CR LF comes on top.
constexpr size_t kLogLineMax = 100;

constexpr int16_t kSplitLimitMinKb = 10;
constexpr int16_t kSplitLimitMaxKb = 30000;

// VEQ.LOG and VEQ_BIN.LOG: appending, split-file rotation into VEQ_BAK.LOG, the periodic commit
// to the disk and the disk-full stop.
//
// What is written is buffered and reaches the system when the main loop goes idle (FlushLogs),
// at least every flushIntervalNs while data streams, when a buffer fills, and at every commit, so
// that no system call is made per byte or per line. Every failure is still seen: a failed write
// shows "Disken är full" and throws DiskFullStop; a failed rotation throws LogFailure. A log that
// cannot be opened says so on row 24 and stays off: one key must not end the session. Main thread
// only.
class LogWriter {
 public:
  struct Options {
    // The commit's fdatasync runs on a thread of its own, so that a slow disk does not hold up
    // the display. Needs a Files that may be used from two threads at once (the Linux one).
    bool backgroundSync = false;
    int64_t flushIntervalNs = 20'000'000;
  };

  LogWriter(platform::Files& files, const platform::Clock& clock, ui::Toolkit& toolkit,
            LogSettings& settings, Options options);
  LogWriter(platform::Files& files, const platform::Clock& clock, ui::Toolkit& toolkit,
            LogSettings& settings)
      : LogWriter(files, clock, toolkit, settings, Options{}) {}
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Opens the file for appending, creating it when missing; false, with "Cannot open <name>:
  // <reason>" on row 24, when it cannot be.
  bool OpenLogForAppend(LogFile log);
  // Writes out what is buffered and closes the file; nothing when it is not open.
  void CloseLog(LogFile log);
  bool IsOpen(LogFile log) const { return file(log) != nullptr; }
  // The names of the files open now, which nothing else may write or replace.
  std::vector<std::string> OpenNames() const;
  // Empties the file on the disk (created when missing); it must not be open. A file that cannot
  // be opened is told as by OpenLogForAppend.
  void TruncateLog(LogFile log);

  // Appends the line (its first `most` characters) and CR LF to VEQ.LOG, then applies the
  // split-file rule. Nothing while VEQ.LOG is not open. Received data's lines are cut at
  // kLogLineMax; a line of VEQ's own about a device goes whole, since it ends with the address.
  void WriteLogLine(std::string_view line, size_t most = kLogLineMax);
  // Appends one byte to VEQ_BIN.LOG; nothing while it is not open.
  void WriteBinaryChar(uint8_t c);
  // The name of the capture or the pcap file, before it is opened, and the header that starts
  // it: written whenever the file is opened empty, also when it is opened again by its name
  // after it was moved away, so that the file is always whole.
  void SetNamedFile(LogFile log, std::string name, std::string header);
  // The same for a stream opened by the caller (Wireshark's fifo): it is the file, open from
  // now on, its header written first; it is never opened again by its name.
  void AdoptNamedFile(LogFile log, std::string name, std::string header,
                      std::unique_ptr<platform::File> stream);
  // Appends the bytes as they stand to the capture or the pcap file; nothing while it is not
  // open.
  void WriteNamed(LogFile log, std::span<const uint8_t> bytes);
  void WriteNamed(LogFile log, std::string_view text) {
    WriteNamed(log, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

  // Hands what is buffered to the system: when the main loop has nothing else to do.
  void FlushLogs();
  // Each time the shown second changes: every eleventh call writes out and commits the open
  // files to the disk. A file whose name has meanwhile been removed or renamed is then opened
  // again by its name, so that what follows is not written where nobody sees it.
  void CommitLogs();

  // Shows "Disken är full" on the status line; with fatal, throws DiskFullStop.
  void DiskFull(bool fatal);

  // Lines still to be written before the next size check; 0 checks the next line.
  uint16_t SplitCountdown() const { return splitCountdown_; }
  void ResetSplitCountdown() { splitCountdown_ = 0; }

  uint16_t CommitCounter() const { return commitCounter_; }
  // Waits until the commits handed to the background are done (tests, shutdown).
  void WaitForCommits();

 private:
  class Committer;
  std::unique_ptr<platform::File>& file(LogFile log) { return files_[Index(log)]; }
  const std::unique_ptr<platform::File>& file(LogFile log) const { return files_[Index(log)]; }
  static size_t Index(LogFile log) { return static_cast<size_t>(log); }
  std::string_view Name(LogFile log) const {
    switch (log) {
      case LogFile::Ascii:
        return kAsciiLogName;
      case LogFile::Binary:
        return kBinaryLogName;
      case LogFile::Capture:
      case LogFile::Pcap:
        return names_[Index(log)];
    }
    return kAsciiLogName;
  }
  // Opens the file into its slot and notes which file its name named then.
  platform::Result<void> Open(LogFile log, platform::OpenMode mode);
  void CannotOpen(const platform::Failure& failure);
  void Rotate();
  void ReopenIfMoved(LogFile log);
  void FlushIfDue();
  void CheckCommitter();

  platform::Files& fs_;
  const platform::Clock& clock_;
  ui::Toolkit& toolkit_;
  LogSettings& settings_;
  Options options_;
  std::array<std::unique_ptr<platform::File>, kLogFileCount> files_;
  std::array<std::optional<platform::FileId>, kLogFileCount> ids_;
  std::array<std::string, kLogFileCount> names_;    // the named files only
  std::array<std::string, kLogFileCount> headers_;  // the same
  std::unique_ptr<Committer> committer_;
  uint16_t splitCountdown_ = 0;
  uint16_t commitCounter_ = 0;
  uint32_t writesSinceCheck_ = 0;
  int64_t lastFlushNs_ = 0;
};

}  // namespace veq::logging
