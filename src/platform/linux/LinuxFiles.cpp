#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/NamePattern.h"

namespace veq::platform {

namespace {

Failure OsError(std::string_view path, int code) {
  std::string reason(path);
  reason += ": ";
  reason += std::strerror(code);
  return Failure{std::move(reason), code};
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// The write buffers of the open files, kept where a fatal-signal handler can write them out: a
// fixed table with no allocation and no lock, as for the saved terminal settings.
constexpr int kBufferSlots = 8;

struct BufferSlot {
  std::atomic<bool> taken{false};
  std::atomic<int> fd{-1};
  const uint8_t* data = nullptr;
  // Bytes in the buffer, and how many of them a flush under way has handed to the system.
  std::atomic<size_t>* used = nullptr;
  std::atomic<size_t>* sent = nullptr;
};
std::array<BufferSlot, kBufferSlots> gBufferSlots;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

int RegisterBuffer(int fd, const uint8_t* data, std::atomic<size_t>* used,
                   std::atomic<size_t>* sent) {
  for (int i = 0; i < kBufferSlots; ++i) {
    BufferSlot& slot = gBufferSlots[static_cast<size_t>(i)];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    slot.data = data;
    slot.used = used;
    slot.sent = sent;
    slot.fd.store(fd, std::memory_order_release);
    return i;
  }
  return -1;  // the file is then written out only by its own calls
}

void UnregisterBuffer(int slot) {
  if (slot < 0) return;
  BufferSlot& entry = gBufferSlots[static_cast<size_t>(slot)];
  entry.fd.store(-1, std::memory_order_release);
  entry.taken.store(false, std::memory_order_release);
}

// A log streams hundreds of megabytes a minute into the page cache, where the system's cost is
// mostly per call: writes of 256 KB take a third of the CPU that writes of 8 KB take.
constexpr size_t kWriteBufferBytes = 256 * 1024;

class LinuxFile final : public File {
 public:
  LinuxFile(int fd, std::string path, bool writing, std::shared_ptr<LinuxFiles::LateFailures> late)
      : fd_(fd), path_(std::move(path)), late_(std::move(late)) {
    if (writing) {
      buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kWriteBufferBytes);
      slot_ = RegisterBuffer(fd_, buffer_.get(), &used_, &sent_);
    }
  }
  ~LinuxFile() override {
    if (fd_ < 0) return;
    // Nobody is left to be told: the failure waits for whoever ends the program.
    if (Result<void> closed = Close(); !closed) late_->Add(closed.failure());
  }
  LinuxFile(const LinuxFile&) = delete;
  LinuxFile& operator=(const LinuxFile&) = delete;

  using File::Write;

  Result<size_t> Read(std::span<uint8_t> buffer) override {
    if (fd_ < 0) return Closed();
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return OsError(path_, errno);
    }
  }

  Result<void> Write(std::span<const uint8_t> bytes) override {
    if (fd_ < 0) return Closed();
    if (!buffer_) return OsError(path_, EBADF);
    size_t used = used_.load(std::memory_order_relaxed);
    if (used + bytes.size() > kWriteBufferBytes) {
      if (Result<void> flushed = Flush(); !flushed) return flushed;
      used = 0;
    }
    if (bytes.size() >= kWriteBufferBytes) {
      size_t done = 0;
      return WriteOut(bytes, done);
    }
    std::memcpy(buffer_.get() + used, bytes.data(), bytes.size());
    // Released after the copy, so that a fatal-signal handler writes out only whole bytes.
    used_.store(used + bytes.size(), std::memory_order_release);
    return {};
  }

  Result<void> Flush() override {
    if (fd_ < 0) return Closed();
    const size_t used = used_.load(std::memory_order_relaxed);
    if (used == 0) return {};
    size_t sent = 0;
    Result<void> written = WriteOut(std::span<const uint8_t>(buffer_.get(), used), sent);
    // Emptied first: a handler in between sees nothing left to write.
    used_.store(0, std::memory_order_release);
    sent_.store(0, std::memory_order_release);
    return written;
  }

  Result<void> Sync() override {
    if (Result<void> flushed = Flush(); !flushed) return flushed;
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return OsError(path_, errno);
    }
    return {};
  }

  Result<uint64_t> Size() override {
    if (fd_ < 0) return Closed();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return OsError(path_, errno);
    return static_cast<uint64_t>(st.st_size) + used_.load(std::memory_order_relaxed);
  }

  Result<void> Seek(uint64_t offset) override {
    if (Result<void> flushed = Flush(); !flushed) return flushed;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return OsError(path_, errno);
    return {};
  }

  Result<void> Close() override {
    if (fd_ < 0) return Closed();
    Result<void> flushed = Flush();
    UnregisterBuffer(std::exchange(slot_, -1));
    // The descriptor is gone after close() whatever it returns; retrying could close another.
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (!flushed) return flushed;
    if (closed != 0 && closeError != EINTR) return OsError(path_, closeError);
    return {};
  }

 private:
  Failure Closed() const { return OsError(path_, EBADF); }

  // Counts in done what the system took, for the buffer in sent_ too.
  Result<void> WriteOut(std::span<const uint8_t> bytes, size_t& done) {
    const bool fromBuffer = bytes.data() == buffer_.get();
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        if (fromBuffer) sent_.store(done, std::memory_order_release);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A write that takes nothing without an error means there is no room.
        return OsError(path_, n < 0 ? errno : ENOSPC);
      }
    }
    return {};
  }

  int fd_;
  std::string path_;
  std::shared_ptr<LinuxFiles::LateFailures> late_;
  std::unique_ptr<uint8_t[]> buffer_;  // files opened for writing only
  std::atomic<size_t> used_{0};
  std::atomic<size_t> sent_{0};
  int slot_ = -1;
};

// A file written to may also be a character device: a log sent to /dev/null, or to /dev/full
// to see the disk-full stop (emptying one is no error: the truncation does nothing there).
// Pipes and other kinds stay refused.
bool WritableDevice(mode_t kind, OpenMode mode) {
  return mode != OpenMode::Read && S_ISCHR(kind);
}

int FlagsOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::Write:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

Result<std::unique_ptr<File>> LinuxFiles::Open(std::string_view path, OpenMode mode) {
  const std::string name(path);
  // Looked at before opening: opening a pipe waits for its writer, and opening a device can
  // change its state (a tty raises DTR).
  switch (Kind(name)) {
    case EntryKind::Regular:
      break;
    case EntryKind::Missing:
      if (mode == OpenMode::Read) return OsError(name, ENOENT);
      break;
    case EntryKind::Directory:
      return OsError(name, EISDIR);
    case EntryKind::Other: {
      struct stat st {};
      // A dangling link or a loop of links: the system's own reason.
      if (::stat(name.c_str(), &st) != 0) return OsError(name, errno);
      if (!WritableDevice(st.st_mode, mode)) return Failure{name + ": Not a regular file", EINVAL};
      break;
    }
  }
  // O_NONBLOCK keeps the open from waiting should the name have become a pipe meanwhile; it
  // changes nothing for a regular file.
  int fd = -1;
  do {
    fd = ::open(name.c_str(), FlagsOf(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OsError(name, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || WritableDevice(st.st_mode, mode))) {
    ::close(fd);
    return Failure{name + ": Not a regular file", EINVAL};
  }
  return std::unique_ptr<File>(
      std::make_unique<LinuxFile>(fd, name, mode != OpenMode::Read, late_));
}

void LinuxFiles::LateFailures::Add(Failure failure) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

std::vector<Failure> LinuxFiles::LateFailures::Take() {
  std::lock_guard lock(mutex_);
  return std::exchange(failures_, {});
}

void WriteOutFileBuffers() noexcept {
  for (BufferSlot& slot : gBufferSlots) {
    const int fd = slot.fd.load(std::memory_order_acquire);
    if (fd < 0) continue;
    size_t from = slot.sent->load(std::memory_order_acquire);
    const size_t to = slot.used->load(std::memory_order_acquire);
    while (from < to) {
      const ssize_t n = ::write(fd, slot.data + from, to - from);
      if (n <= 0 && !(n < 0 && errno == EINTR)) break;
      if (n > 0) from += static_cast<size_t>(n);
    }
  }
}

EntryKind LinuxFiles::Kind(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) {
    // A dangling symbolic link is something, if nothing that can be opened.
    struct stat link {};
    return ::lstat(std::string(path).c_str(), &link) == 0 ? EntryKind::Other : EntryKind::Missing;
  }
  return KindOfMode(st.st_mode);
}

std::optional<FileId> LinuxFiles::Identity(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace {

// Where a path leads through symbolic links (a link to a link to a file: the file), so that a
// replacement goes to the file and leaves the links as they are.
std::string LinkTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) break;
    target.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = std::move(target);
  }
  return path;
}

Result<void> WriteWhole(int fd, const std::string& path, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return OsError(path, n < 0 ? errno : ENOSPC);
    }
  }
  return {};
}

}  // namespace

Result<void> LinuxFiles::Replace(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string target = LinkTarget(std::string(path));
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    return S_ISDIR(old.st_mode) ? OsError(target, EISDIR)
                                : Failure{target + ": Not a regular file", EINVAL};
  }
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // O_EXCL: a name of our own, never a file or link someone put there.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = directory + "." + base + "." + std::to_string(::getpid()) + "-" +
           std::to_string(attempt) + ".new";
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return OsError(target, errno);
  }
  if (fd < 0) return OsError(target, EEXIST);
  Result<void> done = WriteWhole(fd, temp, bytes);
  if (done && exists && ::fchmod(fd, old.st_mode & 07777) != 0) done = OsError(temp, errno);
  if (done) {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        done = OsError(temp, errno);
        break;
      }
    }
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0 && errno != EINTR && done) done = OsError(temp, errno);
  if (done && ::rename(temp.c_str(), target.c_str()) != 0) done = OsError(target, errno);
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }
  // The rename itself reaches the disk with the directory.
  const std::string dirName = directory.empty() ? "." : directory;
  const int dirFd = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

Result<void> LinuxFiles::Rename(std::string_view from, std::string_view to) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) != 0) {
    return OsError(std::string(from) + " -> " + std::string(to), errno);
  }
  return {};
}

Result<void> LinuxFiles::Remove(std::string_view path) {
  if (::unlink(std::string(path).c_str()) != 0) return OsError(path, errno);
  return {};
}

Result<std::vector<DirEntry>> LinuxFiles::List(std::string_view directory,
                                               std::string_view pattern) {
  const std::string dirName = directory.empty() ? std::string(".") : std::string(directory);
  int dirFd = -1;
  do {
    dirFd = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (dirFd < 0 && errno == EINTR);
  if (dirFd < 0) return OsError(dirName, errno);
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(dirFd);
    return OsError(dirName, error);
  }
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!NamePattern::Matches(pattern, name)) continue;
    // The kind of the entry a link points to, as opening it would find.
    struct stat st {};
    EntryKind kind = EntryKind::Other;
    if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) kind = KindOfMode(st.st_mode);
    entries.push_back(DirEntry{std::string(name), kind});
  }
  const int readError = errno;
  ::closedir(dir);  // closes dirFd
  if (readError != 0) return OsError(dirName, readError);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace veq::platform
