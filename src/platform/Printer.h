#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace veq::platform {

// The BIOS printer status byte.
constexpr uint8_t kPrinterTimeOut = 0x01;
constexpr uint8_t kPrinterIoError = 0x08;
constexpr uint8_t kPrinterSelected = 0x10;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr uint8_t kPrinterAcknowledge = 0x40;
constexpr uint8_t kPrinterNotBusy = 0x80;

// Where printed lines go. Writes are not buffered: each reaches the target or fails.
class Printer {
 public:
  virtual ~Printer() = default;
  // The target as the user gave it ("" for none).
  virtual std::string Name() const = 0;
  // The status as the BIOS reports it (kPrinter... bits).
  virtual uint8_t Status() = 0;
  virtual Result<void> Write(std::span<const uint8_t> bytes) = 0;
  Result<void> Write(std::string_view text) {
    return Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // Ends the output (a command sees the end of its input and is waited for); every later
  // write fails.
  virtual Result<void> Close() = 0;
};

// No printer was given: never ready, as a BIOS port with nothing attached.
class NoPrinter final : public Printer {
 public:
  std::string Name() const override { return ""; }
  uint8_t Status() override { return kPrinterTimeOut | kPrinterIoError; }
  Result<void> Write(std::span<const uint8_t>) override {
    return Failure{"No printer (--printer TARGET)", ENXIO};
  }
  Result<void> Close() override { return {}; }
};

}  // namespace veq::platform
