#pragma once

#include <array>
#include <cstdint>

#include "platform/SerialPort.h"

namespace veq::platform {

// The kernel's termios2 lives in <asm/termbits.h>, which cannot share a translation unit with
// <termios.h>; these functions keep it in one file of its own. Each returns 0 or an errno value.

// An opaque copy of a tty's termios2, taken at open and put back at close.
struct SavedTermios2 {
  alignas(8) std::array<unsigned char, 128> bytes{};
};

int SaveTermios2(int fd, SavedTermios2& saved);
// Puts the saved settings back with HUPCL cleared, so that closing leaves DTR and RTS as they are.
int RestoreTermios2(int fd, const SavedTermios2& saved);

// Sets rate (any rate, rounded to whole bits per second), character size, parity (mark and space
// through CMSPAR) and stop bits, leaving every other flag as it is.
int ApplyTermios2LineParams(int fd, const LineParams& params);
// The control flags ApplyTermios2LineParams asks for, from the flags found: size, parity and stop
// bits replaced, the rate marked as BOTHER (given in bits per second) in both halves.
uint32_t Termios2ControlFlags(uint32_t found, const LineParams& params);

// The input and output rates the kernel holds, whatever way they were set.
struct Termios2Rates {
  uint32_t input = 0;
  uint32_t output = 0;
};
int ReadTermios2Rates(int fd, Termios2Rates& rates);

// What a pseudo-terminal keeps of the line settings a program gives it: the output rate and the
// stop bits (its data bits and parity always read as 8 and none).
struct Termios2KeptLine {
  uint32_t rate = 0;
  int stopBits = 1;
  bool operator==(const Termios2KeptLine&) const = default;
};
int ReadTermios2KeptLine(int fd, Termios2KeptLine& line);

}  // namespace veq::platform
