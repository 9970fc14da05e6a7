/*
 * Sends a byte stream to a fifo or regular file through a memory buffer. Open waits a limited time
 * for a reader, then makes the descriptor blocking; Write gathers bytes for Flush, and Close
 * flushes before closing. Once the reader has gone, output is dropped and still reported as
 * success.
 */
#include "platform/linux/FifoStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace veq::platform {

namespace {

Failure OsFailure(const std::string& path, int code) {
  return Failure{path + ": " + std::strerror(code), code};
}

}  // namespace

Result<std::unique_ptr<FifoStream>> FifoStream::Open(const std::string& path, int waitMs) {
  // Non-blocking, so that a reader that never comes cannot hold VEQ: ENXIO until it opens.
  constexpr int kStepMs = 10;
  int fd = -1;
  for (int waited = 0;; waited += kStepMs) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    // Only ENXIO is waited out: with waitMs 25 the tries come at waited 0, 10, 20 and 30, and the
    // last one fails.
    if (errno != ENXIO || waited >= waitMs) return OsFailure(path, errno);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
    ::close(fd);
    return Failure{path + ": not a fifo", EINVAL};
  }
  // From here on a full fifo holds the writer, as a slow disk would.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::unique_ptr<FifoStream>(new FifoStream(fd, path));
}

FifoStream::~FifoStream() {
  if (fd_ >= 0) (void)Close();
}

Result<size_t> FifoStream::Read(std::span<uint8_t>) {
  return Failure{path_ + ": written only", EBADF};
}

Result<void> FifoStream::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return Failure{path_ + ": closed", EBADF};
  // Taken whole before the size check, so the buffer can pass kBufferBytes.
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (buffer_.size() >= kBufferBytes) return Flush();
  return {};
}

Result<void> FifoStream::Flush() {
  if (fd_ < 0) return Failure{path_ + ": closed", EBADF};
  size_t done = 0;
  while (done < buffer_.size() && !gone_) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno == EPIPE) {
      // Reached only while SIGPIPE is blocked, caught or ignored; by default the signal ends the
      // process first. Later flushes just empty the buffer.
      gone_ = true;
    } else if (errno != EINTR) {
      const int code = errno;
      buffer_.clear();
      return OsFailure(path_, code);
    }
  }
  written_ += done;
  buffer_.clear();
  return {};
}

Result<void> FifoStream::Seek(uint64_t) {
  return Failure{path_ + ": a fifo has no positions", ESPIPE};
}

Result<void> FifoStream::Close() {
  if (fd_ < 0) return Failure{path_ + ": closed", EBADF};
  // The descriptor is closed even if this fails; the error is kept for the caller.
  Result<void> flushed = Flush();
  ::close(fd_);
  fd_ = -1;
  return flushed;
}

}  // namespace veq::platform
