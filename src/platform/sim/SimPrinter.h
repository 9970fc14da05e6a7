#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Printer.h"

namespace veq::platform {

// A printer that records what it was sent. Its status is set by the test (ready at the start:
// selected, not busy); a set failure makes every write fail until cleared, as a broken target.
class SimPrinter final : public Printer {
 public:
  using Printer::Write;
  std::string Name() const override { return "sim"; }
  uint8_t Status() override { return status_; }
  Result<void> Write(std::span<const uint8_t> bytes) override;
  Result<void> Close() override;

  void SetStatus(uint8_t status) { status_ = status; }
  void FailWrites(std::optional<Failure> error) { failure_ = std::move(error); }
  // Every byte written, in order.
  const std::string& Bytes() const { return bytes_; }
  void ClearBytes() { bytes_.clear(); }
  bool Closed() const { return closed_; }

 private:
  uint8_t status_ = kPrinterSelected | kPrinterNotBusy;
  std::optional<Failure> failure_;
  std::string bytes_;
  bool closed_ = false;
};

}  // namespace veq::platform
