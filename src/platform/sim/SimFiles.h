#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace veq::platform {

// The file operations a test can make fail.
enum class FileOp { Open, Read, Write, Flush, Sync, Size, Seek, Close, Rename, Remove, List };

// An in-memory file system. Paths are names with '/' between directories ("logs/OLD.LOG";
// a leading "./" is dropped); directories exist when added or when a file lies in them. Open
// files keep their contents across a rename or remove, as on Linux. Failures are set per
// operation and path and hold until cleared; a full disk takes what fits, then fails.
class SimFiles final : public Files {
 public:
  SimFiles();
  ~SimFiles() override;

  Result<std::unique_ptr<File>> Open(std::string_view path, OpenMode mode) override;
  EntryKind Kind(std::string_view path) override;
  // One device; each file its own inode, shared by its links.
  std::optional<FileId> Identity(std::string_view path) override;
  Result<void> Replace(std::string_view path, std::span<const uint8_t> bytes) override;
  Result<void> Rename(std::string_view from, std::string_view to) override;
  Result<void> Remove(std::string_view path) override;
  Result<std::vector<DirEntry>> List(std::string_view directory, std::string_view pattern) override;

  // Set-up.
  void Put(std::string_view path, std::string_view bytes);
  void AddDirectory(std::string_view path);
  // A second name of an existing entry (a hard link).
  void Link(std::string_view path, std::string_view existing);
  // A device or pipe: something that is not a regular file.
  void AddOther(std::string_view path);

  // Every `op` on `path` ("" for any path) fails with the OS error `code` until cleared.
  void Fail(FileOp op, std::string_view path, int code);
  void ClearFailures();
  // Bytes the disk still takes; nullopt (the start) for no limit. Flushes beyond it write what
  // fits and fail with ENOSPC.
  void SetFreeSpace(std::optional<uint64_t> bytes);

  // What the file holds as the system sees it (flushed bytes), or nullopt when missing.
  std::optional<std::string> Contents(std::string_view path) const;
  // What was on the disk at the file's last Sync (what a crash would leave).
  std::optional<std::string> SyncedContents(std::string_view path) const;
  // Files open now under this name.
  int OpenCount(std::string_view path) const;

  struct Node;
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace veq::platform
