#pragma once

#include "platform/Files.h"

namespace veq::platform {

// The file system through POSIX calls, every one retried on EINTR. Files are opened with
// O_CLOEXEC, so a command the analyzer starts inherits none of them.
class LinuxFiles final : public Files {
 public:
  Result<std::unique_ptr<File>> Open(std::string_view path, OpenMode mode) override;
  EntryKind Kind(std::string_view path) override;
  std::optional<FileId> Identity(std::string_view path) override;
  Result<void> Replace(std::string_view path, std::span<const uint8_t> bytes) override;
  Result<void> Rename(std::string_view from, std::string_view to) override;
  Result<void> Remove(std::string_view path) override;
  Result<std::vector<DirEntry>> List(std::string_view directory, std::string_view pattern) override;
};

}  // namespace veq::platform
