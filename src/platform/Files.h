#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NamePattern.h"
#include "platform/Result.h"

namespace veq::platform {

enum class OpenMode {
  Read,    // an existing regular file, from its start
  Append,  // created when missing; every write goes to the end
  Write,   // created when missing, emptied when present
};

enum class EntryKind { Missing, Regular, Directory, Other };

// What tells two names of one file apart from names of two files (a link, "./", another case on
// a file system that ignores it): the device and the inode.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::Regular;
  bool operator==(const DirEntry&) const = default;
};

// Bytes written are buffered: they reach the system at Flush, Sync or Close, or when the buffer
// fills. Any of these calls reports a failure it meets (a full disk shows at the flush), and a
// buffer written out behind the caller reports its failure at the next Write or Flush; bytes
// written before the failure stay in the file and the rest of the buffer is dropped.
class File {
 public:
  static constexpr size_t kBufferBytes = 8192;

  // Closes the file, writing out what is buffered. The caller learns of no failure there (the
  // Linux files keep it for the end of the program): call Close to see it.
  virtual ~File() = default;

  // Up to buffer.size() bytes from the read position; 0 at the end of the file.
  virtual Result<size_t> Read(std::span<uint8_t> buffer) = 0;
  virtual Result<void> Write(std::span<const uint8_t> bytes) = 0;
  Result<void> Write(std::string_view text) {
    return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // Hands the buffered bytes to the system.
  virtual Result<void> Flush() = 0;
  // Flush, then wait until the data is on the disk.
  virtual Result<void> Sync() = 0;
  // The size in bytes, the buffered ones included.
  virtual Result<uint64_t> Size() = 0;
  // Moves the read position.
  virtual Result<void> Seek(uint64_t offset) = 0;
  // Flush and close; every later call fails.
  virtual Result<void> Close() = 0;
};

// The files of the working directory (paths relative to it, or absolute).
class Files {
 public:
  virtual ~Files() = default;

  // Only regular files are opened, and character devices for writing (a log sent to /dev/null):
  // a directory, a pipe or anything else is refused without being opened.
  virtual Result<std::unique_ptr<File>> Open(std::string_view path, OpenMode mode) = 0;
  // What the path names, following symbolic links; a dangling link is Other.
  virtual EntryKind Kind(std::string_view path) = 0;
  // The file's whole contents replaced so that it is either as before or complete: written to a
  // new file beside it, synced, closed and renamed over it, keeping the old file's permissions;
  // through a symbolic link its target is replaced. On any failure the new file is removed and
  // the old one stays as it was. A missing file is created.
  virtual Result<void> Replace(std::string_view path, std::span<const uint8_t> bytes) = 0;
  // Replaces a file of the new name.
  virtual Result<void> Rename(std::string_view from, std::string_view to) = 0;
  virtual Result<void> Remove(std::string_view path) = 0;
  // The entries of a directory ("" is the working directory) whose names match the pattern
  // (NamePattern), sorted by name; without "." and "..".
  virtual Result<std::vector<DirEntry>> List(std::string_view directory,
                                             std::string_view pattern) = 0;

  // The file a path names, following symbolic links; empty when it names nothing (or the file
  // system cannot tell).
  virtual std::optional<FileId> Identity(std::string_view path) {
    (void)path;
    return std::nullopt;
  }

  bool IsRegularFile(std::string_view path) { return Kind(path) == EntryKind::Regular; }

  // Whether the path names one of the files named: by the same name in another case (as users
  // type names) or by another name of the same file (a link, "./" before it).
  bool NamesOneOf(std::string_view path, std::span<const std::string> names) {
    const std::optional<FileId> target = Identity(path);
    for (const std::string& name : names) {
      if (NamePattern::SameIgnoringCase(path, name) || (target && Identity(name) == target)) {
        return true;
      }
    }
    return false;
  }

  // The file's first maxBytes bytes (all of it by default).
  Result<std::vector<uint8_t>> ReadAll(std::string_view path,
                                       size_t maxBytes = std::numeric_limits<size_t>::max()) {
    Result<std::unique_ptr<File>> file = Open(path, OpenMode::Read);
    if (!file) return file.failure();
    std::vector<uint8_t> bytes;
    constexpr size_t kBlock = 64 * 1024;
    while (bytes.size() < maxBytes) {
      const size_t have = bytes.size();
      const size_t want = std::min(kBlock, maxBytes - have);
      bytes.resize(have + want);
      Result<size_t> got = (*file)->Read(std::span(bytes).subspan(have, want));
      if (!got) return got.failure();
      bytes.resize(have + *got);
      if (*got == 0) break;
    }
    Result<void> closed = (*file)->Close();
    if (!closed) return closed.failure();
    return bytes;
  }
};

}  // namespace veq::platform
