#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// A character device (a terminal as a log's target) is opened without waiting, so a write finds
// no room while the device's buffer is full: the write waits for room as a blocking one would,
// but not for ever, since a device may take nothing again (a line held by flow control).
constexpr int kDeviceStallMs = 5000;

// True when the write that failed with code may go on: the device has room again.
bool RoomAfterStall(int fd, int code) {
  if (code != EAGAIN && code != EWOULDBLOCK) return false;
  pollfd out{fd, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&out, 1, kDeviceStallMs);
  } while (ready < 0 && errno == EINTR);
  return ready == 1 && (out.revents & POLLOUT) != 0;
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

// A file is written through blocks: the owner fills one while a thread of the file's own writes
// the full ones out behind it, so that the page cache's cost, most of what a log at full speed
// costs, is not the main loop's. The system's cost is mostly per call: writes of 256 KB take a
// third of the CPU that writes of 8 KB take.
constexpr size_t kBlockBytes = 256 * 1024;
// At most 4 MB of a file wait for the disk, allocated only as it falls behind: a disk that
// pauses for a moment costs the owner nothing; one that stays slower than the data makes the
// owner wait for a block, as a write() of its own would.
constexpr size_t kBlocks = 16;

// The blocks of a file, as its owner, its writer thread and the fatal-signal handler see them.
struct Blocks {
  int fd = -1;
  std::array<std::atomic<const uint8_t*>, kBlocks> data{};
  // Bytes in each block, and how many of them have been handed to the system.
  std::array<std::atomic<size_t>, kBlocks> used{};
  std::array<std::atomic<size_t>, kBlocks> sent{};
  // Blocks given to the writer so far; the owner fills block handed % kBlocks.
  std::atomic<uint64_t> handed{0};
  // Of those, the ones written out, or dropped after a failure.
  std::atomic<uint64_t> written{0};
  // The writer is in a write(); once crashed is set it starts no other.
  std::atomic<bool> writing{false};
  std::atomic<bool> crashed{false};
};
static_assert(std::atomic<uint64_t>::is_always_lock_free &&
              std::atomic<size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The blocks of the open files, kept where a fatal-signal handler can write them out: a fixed
// table with no allocation and no lock, as for the saved terminal settings.
constexpr int kBufferSlots = 8;

struct BufferSlot {
  std::atomic<bool> taken{false};
  std::atomic<Blocks*> blocks{nullptr};
};
std::array<BufferSlot, kBufferSlots> gBufferSlots;

int RegisterBlocks(Blocks* blocks) {
  for (int i = 0; i < kBufferSlots; ++i) {
    BufferSlot& slot = gBufferSlots[static_cast<size_t>(i)];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    slot.blocks.store(blocks, std::memory_order_release);
    return i;
  }
  return -1;  // the file is then written out only by its own calls
}

void UnregisterBlocks(int slot) {
  if (slot < 0) return;
  BufferSlot& entry = gBufferSlots[static_cast<size_t>(slot)];
  entry.blocks.store(nullptr, std::memory_order_release);
  entry.taken.store(false, std::memory_order_release);
}

class LinuxFile final : public File {
 public:
  LinuxFile(int fd, std::string path, bool writing, std::shared_ptr<LinuxFiles::LateFailures> late)
      : fd_(fd), path_(std::move(path)), late_(std::move(late)), writing_(writing) {
    if (!writing_) return;
    blocks_.fd = fd_;
    Allocate(0);
    slot_ = RegisterBlocks(&blocks_);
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
    // A log writes a few bytes at a time, several times per received byte: the common case is
    // a copy, and everything else is out of its way.
    const size_t used = blocks_.used[current_].load(std::memory_order_relaxed);
    if (fd_ < 0 || !writing_ || used + bytes.size() > kBlockBytes) [[unlikely]] {
      return WriteMore(bytes);
    }
    Append(used, bytes);
    return {};
  }

  Result<void> Flush() override {
    if (fd_ < 0) return Closed();
    if (!writing_) return {};
    WaitUntilWritten();
    std::atomic<size_t>& used = blocks_.used[current_];
    std::atomic<size_t>& sent = blocks_.sent[current_];
    if (std::optional<Failure> failure = TakeFailure()) {
      // What came after the bytes that failed is dropped.
      used.store(0, std::memory_order_release);
      return *failure;
    }
    const size_t bytes = used.load(std::memory_order_relaxed);
    if (bytes == 0) return {};
    size_t done = 0;
    Result<void> written =
        WriteOut(std::span<const uint8_t>(storage_[current_].get(), bytes), done, &sent);
    // Emptied first: a handler in between sees nothing left to write.
    used.store(0, std::memory_order_release);
    sent.store(0, std::memory_order_release);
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
    uint64_t buffered = 0;
    if (writing_) {
      WaitUntilWritten();
      buffered = blocks_.used[current_].load(std::memory_order_relaxed);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return OsError(path_, errno);
    return static_cast<uint64_t>(st.st_size) + buffered;
  }

  Result<void> Seek(uint64_t offset) override {
    if (Result<void> flushed = Flush(); !flushed) return flushed;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return OsError(path_, errno);
    return {};
  }

  Result<void> Close() override {
    if (fd_ < 0) return Closed();
    Result<void> flushed = Flush();
    StopWriter();
    UnregisterBlocks(std::exchange(slot_, -1));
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

  void Append(size_t used, std::span<const uint8_t> bytes) {
    std::memcpy(storage_[current_].get() + used, bytes.data(), bytes.size());
    // Released after the copy, so that a fatal-signal handler writes out only whole bytes.
    blocks_.used[current_].store(used + bytes.size(), std::memory_order_release);
  }

  // Write's other cases: a closed file, one opened for reading, a full block. Never inlined,
  // so that the copy in Write needs no frame of its own.
  [[gnu::noinline]] Result<void> WriteMore(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return Closed();
    if (!writing_) return OsError(path_, EBADF);
    if (bytes.size() >= kBlockBytes) {
      if (Result<void> flushed = Flush(); !flushed) return flushed;
      size_t done = 0;
      return WriteOut(bytes, done, nullptr);
    }
    if (Result<void> handed = HandOver(); !handed) return handed;
    Append(0, bytes);
    return {};
  }

  void Allocate(size_t block) {
    if (storage_[block]) return;
    storage_[block] = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
    blocks_.data[block].store(storage_[block].get(), std::memory_order_release);
  }

  // Gives the full current block to the writer and starts the next one; waits while every
  // block is waiting for the disk. A failure the writer met is told here, and the block is
  // dropped with everything after the bytes that failed.
  Result<void> HandOver() {
    std::unique_lock lock(mutex_);
    if (failure_) {
      blocks_.used[current_].store(0, std::memory_order_release);
      return *std::exchange(failure_, std::nullopt);
    }
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteBehind(); });
    const uint64_t handed = blocks_.handed.load(std::memory_order_relaxed);
    // The one handed now and the next one to fill, besides those still being written.
    room_.wait(lock, [&] {
      return handed + 2 - blocks_.written.load(std::memory_order_relaxed) <= kBlocks;
    });
    const size_t next = static_cast<size_t>((handed + 1) % kBlocks);
    Allocate(next);
    blocks_.used[next].store(0, std::memory_order_release);
    blocks_.sent[next].store(0, std::memory_order_release);
    blocks_.handed.store(handed + 1, std::memory_order_release);
    current_ = next;
    lock.unlock();
    wake_.notify_one();
    return {};
  }

  void WaitUntilWritten() {
    if (!writer_.joinable()) return;
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] {
      return blocks_.written.load(std::memory_order_relaxed) ==
             blocks_.handed.load(std::memory_order_relaxed);
    });
  }

  std::optional<Failure> TakeFailure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
  }

  void StopWriter() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }

  // The writer thread: the handed blocks in order. After a failure the blocks handed are dropped
  // until the owner has been told.
  void WriteBehind() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] {
        return stop_ || blocks_.written.load(std::memory_order_relaxed) <
                            blocks_.handed.load(std::memory_order_relaxed);
      });
      const uint64_t block = blocks_.written.load(std::memory_order_relaxed);
      if (block == blocks_.handed.load(std::memory_order_relaxed)) return;
      std::optional<Failure> failed;
      if (!failure_) {
        lock.unlock();
        const bool mine = WriteBlock(static_cast<size_t>(block % kBlocks), failed);
        lock.lock();
        // A fatal-signal handler writes out the rest and ends the program: nothing may move.
        while (!mine) wake_.wait(lock);
      }
      if (failed && !failure_) failure_ = std::move(failed);
      blocks_.written.store(block + 1, std::memory_order_release);
      room_.notify_all();
    }
  }

  // One handed block, on the writer thread; false when a fatal-signal handler has taken over.
  bool WriteBlock(size_t index, std::optional<Failure>& failed) {
    const uint8_t* data = storage_[index].get();
    const size_t size = blocks_.used[index].load(std::memory_order_acquire);
    std::atomic<size_t>& sent = blocks_.sent[index];
    size_t done = 0;
    while (done < size) {
      // Set before crashed is looked at, and the handler does the reverse: one of them sees
      // the other, so that no byte is written twice.
      blocks_.writing.store(true);
      if (blocks_.crashed.load()) {
        blocks_.writing.store(false);
        return false;
      }
      const ssize_t n = ::write(fd_, data + done, size - done);
      const int error = errno;
      if (n > 0) {
        done += static_cast<size_t>(n);
        sent.store(done, std::memory_order_release);
      }
      blocks_.writing.store(false);
      if (n > 0 || (n < 0 && (error == EINTR || RoomAfterStall(fd_, error)))) continue;
      // A write that takes nothing without an error means there is no room.
      failed = OsError(path_, n < 0 ? error : ENOSPC);
      break;
    }
    return true;
  }

  // Counts in done what the system took, in sent too when it is given.
  Result<void> WriteOut(std::span<const uint8_t> bytes, size_t& done, std::atomic<size_t>* sent) {
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      const int error = errno;
      if (n > 0) {
        done += static_cast<size_t>(n);
        if (sent != nullptr) sent->store(done, std::memory_order_release);
      } else if (n < 0 && (error == EINTR || RoomAfterStall(fd_, error))) {
        continue;
      } else {
        // A write that takes nothing without an error means there is no room.
        return OsError(path_, n < 0 ? error : ENOSPC);
      }
    }
    return {};
  }

  int fd_;
  std::string path_;
  std::shared_ptr<LinuxFiles::LateFailures> late_;
  bool writing_;  // opened for writing: only then are there blocks
  Blocks blocks_;
  std::array<std::unique_ptr<uint8_t[]>, kBlocks> storage_;
  size_t current_ = 0;  // the block the owner fills
  int slot_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;  // the writer: a block was handed, or stop
  std::condition_variable room_;  // the owner: a block was written
  std::optional<Failure> failure_;
  bool stop_ = false;
  std::thread writer_;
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

namespace {

// The blocks of one file not yet handed to the system, in order, from a fatal-signal handler.
void WriteOutBlocks(Blocks& blocks) noexcept {
  blocks.crashed.store(true);
  // A write() of the writer's under way ends first; one that hangs for seconds (a disk that no
  // longer answers) leaves the file as it is rather than write its bytes twice.
  constexpr int64_t kPatienceNs = 2'000'000'000;
  timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (blocks.writing.load()) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1'000'000'000 + (now.tv_nsec - start.tv_nsec) > kPatienceNs) {
      return;
    }
  }
  const uint64_t handed = blocks.handed.load(std::memory_order_acquire);
  for (uint64_t block = blocks.written.load(std::memory_order_acquire); block <= handed; ++block) {
    const size_t index = static_cast<size_t>(block % kBlocks);
    const uint8_t* data = blocks.data[index].load(std::memory_order_acquire);
    size_t from = blocks.sent[index].load(std::memory_order_acquire);
    const size_t to = blocks.used[index].load(std::memory_order_acquire);
    while (data != nullptr && from < to) {
      const ssize_t n = ::write(blocks.fd, data + from, to - from);
      if (n <= 0 && !(n < 0 && errno == EINTR)) return;
      if (n > 0) from += static_cast<size_t>(n);
    }
  }
}

}  // namespace

void WriteOutFileBuffers() noexcept {
  for (BufferSlot& slot : gBufferSlots) {
    if (Blocks* blocks = slot.blocks.load(std::memory_order_acquire)) WriteOutBlocks(*blocks);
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
