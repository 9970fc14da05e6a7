#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Files.h"

namespace veq::platform {

// The file system through POSIX calls, every one retried on EINTR. Files are opened with
// O_CLOEXEC, so a command the analyzer starts inherits none of them. A file written to fills
// blocks of 256 KB, and a thread of its own writes the full ones out behind its owner.
class LinuxFiles final : public Files {
 public:
  // Failures of files closed by their destructor, which has nobody to tell.
  class LateFailures {
   public:
    void Add(Failure failure);
    std::vector<Failure> Take();

   private:
    std::mutex mutex_;
    std::vector<Failure> failures_;
  };

  // What went wrong writing out files that were destroyed without a Close (an ending by an
  // exception or the disk-full stop), for the program to report once the screen is gone.
  std::vector<Failure> TakeLateFailures() { return late_->Take(); }

  Result<std::unique_ptr<File>> Open(std::string_view path, OpenMode mode) override;
  EntryKind Kind(std::string_view path) override;
  std::optional<FileId> Identity(std::string_view path) override;
  Result<void> Replace(std::string_view path, std::span<const uint8_t> bytes) override;
  Result<void> Rename(std::string_view from, std::string_view to) override;
  Result<void> Remove(std::string_view path) override;
  Result<std::vector<DirEntry>> List(std::string_view directory, std::string_view pattern) override;

 private:
  std::shared_ptr<LateFailures> late_ = std::make_shared<LateFailures>();
};

// Async-signal-safe: hands what the open files hold in their buffers to the system, with plain
// write() calls and no allocation, so that a crash loses nothing that was logged. For the
// fatal-signal handler.
void WriteOutFileBuffers() noexcept;

}  // namespace veq::platform
