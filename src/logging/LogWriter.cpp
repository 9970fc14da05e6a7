#include "logging/LogWriter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "logging/LogFailure.h"

namespace veq::logging {
namespace {

// CP437: 84h is "ä".
constexpr std::string_view kDiskFullMessage = "\aDisken \x84r full";
constexpr std::string_view kCrLf = "\r\n";
constexpr uint16_t kCommitEvery = 10;
// The clock is read once per this many writes: cheap at full speed, and at any lower speed the
// main loop goes idle and flushes anyway.
constexpr uint32_t kWritesPerClockCheck = 128;

}  // namespace

// Runs fdatasync on files named to it, on a thread of its own. It opens each file afresh, read
// only (an fdatasync through any descriptor commits the file's data), so the main thread's open
// files are never shared. A failure is kept for the main thread to take.
class LogWriter::Committer {
 public:
  explicit Committer(platform::Files& files) : files_(files), thread_([this] { Run(); }) {}
  ~Committer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Committer(const Committer&) = delete;
  Committer& operator=(const Committer&) = delete;

  void Request(std::string_view path) {
    {
      std::lock_guard lock(mutex_);
      for (const std::string& queued : queue_) {
        if (queued == path) return;
      }
      queue_.emplace_back(path);
    }
    wake_.notify_all();
  }
  std::optional<platform::Failure> TakeFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
  }
  void Drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const std::string path = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      std::optional<platform::Failure> failure = Commit(path);
      lock.lock();
      busy_ = false;
      if (failure && !failure_) failure_ = std::move(failure);
      idle_.notify_all();
    }
  }
  std::optional<platform::Failure> Commit(const std::string& path) {
    auto opened = files_.Open(path, platform::OpenMode::Read);
    // Gone meanwhile (cleared or rotated away): nothing of it is left to commit here.
    if (!opened) return std::nullopt;
    if (platform::Result<void> synced = (*opened)->Sync(); !synced) return synced.failure();
    (void)(*opened)->Close();
    return std::nullopt;
  }

  platform::Files& files_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::optional<platform::Failure> failure_;
  std::thread thread_;
};

LogWriter::LogWriter(platform::Files& files, const platform::Clock& clock, ui::Toolkit& toolkit,
                     LogSettings& settings, Options options)
    : fs_(files), clock_(clock), toolkit_(toolkit), settings_(settings), options_(options) {
  if (options_.backgroundSync) committer_ = std::make_unique<Committer>(fs_);
}

LogWriter::~LogWriter() = default;

platform::Result<void> LogWriter::Open(LogFile log, platform::OpenMode mode) {
  auto opened = fs_.Open(Name(log), mode);
  if (!opened) return opened.failure();
  file(log) = std::move(*opened);
  ids_[Index(log)] = fs_.Identity(Name(log));
  const std::string& header = headers_[Index(log)];
  if (header.empty()) return {};
  const platform::Result<uint64_t> size = file(log)->Size();
  if (!size) return size.failure();
  if (*size == 0) WriteNamed(log, header);
  return {};
}

void LogWriter::SetNamedFile(LogFile log, std::string name, std::string header) {
  names_[Index(log)] = std::move(name);
  headers_[Index(log)] = std::move(header);
}

void LogWriter::AdoptNamedFile(LogFile log, std::string name, std::string header,
                               std::unique_ptr<platform::File> stream) {
  SetNamedFile(log, std::move(name), std::move(header));
  file(log) = std::move(stream);
  ids_[Index(log)].reset();
  WriteNamed(log, headers_[Index(log)]);
}

void LogWriter::CannotOpen(const platform::Failure& failure) {
  // The reason begins with the file's name.
  toolkit_.ShowMessage("\aCannot open " + failure.reason);
}

bool LogWriter::OpenLogForAppend(LogFile log) {
  if (IsOpen(log)) return true;
  if (platform::Result<void> opened = Open(log, platform::OpenMode::Append); !opened) {
    CannotOpen(opened.failure());
    return false;
  }
  return true;
}

std::vector<std::string> LogWriter::OpenNames() const {
  std::vector<std::string> names;
  for (const LogFile log : {LogFile::Ascii, LogFile::Binary, LogFile::Capture, LogFile::Pcap}) {
    if (IsOpen(log)) names.emplace_back(Name(log));
  }
  return names;
}

void LogWriter::CloseLog(LogFile log) {
  std::unique_ptr<platform::File> open = std::move(file(log));
  if (!open) return;
  // A failure here is a write the disk did not take, reported late.
  if (platform::Result<void> closed = open->Close(); !closed) DiskFull(true);
}

void LogWriter::TruncateLog(LogFile log) {
  auto emptied = fs_.Open(Name(log), platform::OpenMode::Write);
  if (!emptied) {
    CannotOpen(emptied.failure());
    return;
  }
  if (platform::Result<void> closed = (*emptied)->Close(); !closed) {
    throw LogFailure(closed.failure(), true);
  }
}

void LogWriter::WriteLogLine(std::string_view line, size_t most) {
  std::unique_ptr<platform::File>& ascii = file(LogFile::Ascii);
  if (!ascii) return;
  // The line end is always written: a full-length line must not run into the next one. A line
  // of received data goes with it in one write, since there is one per received byte in CNT.
  const std::string_view text = line.substr(0, most);
  if (text.size() <= kLogLineMax) {
    std::array<char, kLogLineMax + kCrLf.size()> whole;
    std::memcpy(whole.data(), text.data(), text.size());
    std::memcpy(whole.data() + text.size(), kCrLf.data(), kCrLf.size());
    if (!ascii->Write(std::string_view(whole.data(), text.size() + kCrLf.size()))) DiskFull(true);
  } else if (!ascii->Write(text) || !ascii->Write(kCrLf)) {
    DiskFull(true);
  }
  FlushIfDue();
  if (!settings_.SplitFileOn) return;
  if (splitCountdown_ == 0) {
    splitCountdown_ = static_cast<uint16_t>(settings_.SplitLimitKb);
    platform::Result<uint64_t> size = ascii->Size();
    if (!size) throw LogFailure(size.failure(), false);
    if (static_cast<int64_t>(*size) >= int64_t{settings_.SplitLimitKb} * 1024) Rotate();
  }
  --splitCountdown_;
}

void LogWriter::Rotate() {
  std::unique_ptr<platform::File> old = std::move(file(LogFile::Ascii));
  if (!old->Flush()) DiskFull(true);
  if (platform::Result<void> closed = old->Close(); !closed) {
    throw LogFailure(closed.failure(), true);
  }
  // The rename replaces an older backup in one step, so only one generation is ever kept and
  // there is no moment without one.
  if (platform::Result<void> renamed = fs_.Rename(kAsciiLogName, kBackupLogName); !renamed) {
    throw LogFailure(renamed.failure(), true);
  }
  if (platform::Result<void> fresh = Open(LogFile::Ascii, platform::OpenMode::Write); !fresh) {
    throw LogFailure(fresh.failure(), true);
  }
}

void LogWriter::WriteBinaryChar(uint8_t c) {
  std::unique_ptr<platform::File>& binary = file(LogFile::Binary);
  if (!binary) return;
  if (!binary->Write(std::span<const uint8_t>(&c, 1))) DiskFull(true);
  FlushIfDue();
}

void LogWriter::WriteNamed(LogFile log, std::span<const uint8_t> bytes) {
  std::unique_ptr<platform::File>& named = file(log);
  if (!named) return;
  if (!named->Write(bytes)) DiskFull(true);
  FlushIfDue();
}

void LogWriter::FlushIfDue() {
  if (++writesSinceCheck_ < kWritesPerClockCheck) return;
  writesSinceCheck_ = 0;
  if (clock_.MonotonicNs() - lastFlushNs_ >= options_.flushIntervalNs) FlushLogs();
}

void LogWriter::FlushLogs() {
  CheckCommitter();
  for (std::unique_ptr<platform::File>& open : files_) {
    if (open && !open->Flush()) DiskFull(true);
  }
  writesSinceCheck_ = 0;
  lastFlushNs_ = clock_.MonotonicNs();
}

void LogWriter::CommitLogs() {
  if (commitCounter_ < kCommitEvery) {
    ++commitCounter_;
    return;
  }
  commitCounter_ = 0;
  FlushLogs();
  for (size_t i = 0; i < files_.size(); ++i) {
    const auto log = static_cast<LogFile>(i);
    ReopenIfMoved(log);
    std::unique_ptr<platform::File>& open = files_[i];
    if (!open) continue;
    if (committer_) {
      committer_->Request(Name(log));
    } else if (!open->Sync()) {
      DiskFull(true);
    }
  }
}

void LogWriter::ReopenIfMoved(LogFile log) {
  std::unique_ptr<platform::File>& open = file(log);
  if (!open || !ids_[Index(log)] || fs_.Identity(Name(log)) == ids_[Index(log)]) return;
  // What was written so far stays in the file that was moved away (or in nothing, if it was
  // removed); the lines from now on go to a file of the log's name again.
  std::unique_ptr<platform::File> moved = std::move(open);
  if (platform::Result<void> reopened = Open(log, platform::OpenMode::Append); !reopened) {
    CannotOpen(reopened.failure());
    open = std::move(moved);
    return;
  }
  if (!moved->Sync() || !moved->Close()) DiskFull(true);
}

void LogWriter::CheckCommitter() {
  if (committer_ && committer_->TakeFailure()) DiskFull(true);
}

void LogWriter::WaitForCommits() {
  if (!committer_) return;
  committer_->Drain();
  CheckCommitter();
}

void LogWriter::DiskFull(bool fatal) {
  toolkit_.ShowMessageAndWait(kDiskFullMessage);
  if (fatal) throw DiskFullStop{};
}

}  // namespace veq::logging
