#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Printer.h"

namespace veq::platform {

// The BIOS status of a parallel port's status register (as the kernel's LPGETSTATUS gives it):
// the register's acknowledge and error lines are active low, the BIOS reports them the other
// way round; its two unused low bits are dropped.
constexpr uint8_t BiosStatusFromPortStatus(uint8_t port) {
  return static_cast<uint8_t>((port & 0xF8) ^ 0x48);
}

// The --printer target:
// - "|command": run through /bin/sh with a pipe as its input and /dev/null as its output and
//   error output (the terminal belongs to the screen);
// - a character device or a named pipe: written as it is;
// - anything else: a file, appended to and created when missing.
//
// Writes never block the caller for long: a target that takes nothing for writePatienceMs fails
// the write with a time-out. The status shows a time-out (not ready) while the target has no
// room for more, and an I/O error once a command has ended. A broken pipe (the command ended)
// or any other write error is an error result; SIGPIPE is held off while writing, so the process
// never dies of one.
class LinuxPrinter final : public Printer {
 public:
  struct Options {
    int writePatienceMs = 2000;
    // How long Close waits for a command to finish its input before ending it.
    int closeGraceMs = 5000;
  };

  // "" gives a NoPrinter.
  static Result<std::unique_ptr<Printer>> Open(std::string_view target, Options options);
  static Result<std::unique_ptr<Printer>> Open(std::string_view target) {
    return Open(target, Options{});
  }

  ~LinuxPrinter() override;
  LinuxPrinter(const LinuxPrinter&) = delete;
  LinuxPrinter& operator=(const LinuxPrinter&) = delete;

  using Printer::Write;
  std::string Name() const override { return name_; }
  uint8_t Status() override;
  Result<void> Write(std::span<const uint8_t> bytes) override;
  Result<void> Close() override;

 private:
  enum class Kind { File, Device, Command };
  LinuxPrinter(Kind kind, std::string name, int fd, pid_t child, Options options);
  Result<void> EndCommand();

  Kind kind_;
  std::string name_;
  int fd_;
  pid_t child_;
  Options options_;
  bool failed_ = false;    // a write error: the target is gone
  bool timedOut_ = false;  // the last write found no room in time
};

}  // namespace veq::platform
