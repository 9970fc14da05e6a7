#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Result.h"

namespace veq::platform {

// The write end of Wireshark's fifo, into which an extcap capture writes its pcap records.
// Buffered as a file is. Once the reader has gone (the fifo closed: EPIPE), what is written is
// dropped without an error and Gone is true: that is the end of the capture, not a full disk.
class FifoStream final : public File {
 public:
  // Waits up to waitMs for the reader to open its end.
  static Result<std::unique_ptr<FifoStream>> Open(const std::string& path, int waitMs);
  ~FifoStream() override;

  Result<size_t> Read(std::span<uint8_t> buffer) override;
  Result<void> Write(std::span<const uint8_t> bytes) override;
  Result<void> Flush() override;
  Result<void> Sync() override { return Flush(); }
  Result<uint64_t> Size() override { return written_ + buffer_.size(); }
  Result<void> Seek(uint64_t offset) override;
  Result<void> Close() override;

  int Fd() const { return fd_; }
  bool Gone() const { return gone_; }

 private:
  FifoStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  uint64_t written_ = 0;
  bool gone_ = false;
};

}  // namespace veq::platform
