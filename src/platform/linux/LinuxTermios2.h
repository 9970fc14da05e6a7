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
// bits replaced, and in both halves the rate's standard code (B9600 ...) or, for a rate without
// one (10K5), BOTHER with the rate given in bits per second.
uint32_t Termios2ControlFlags(uint32_t found, const LineParams& params);
// The code of a standard rate (B9600 for 9600, rounded to whole bits per second), 0 for another
// rate; and the code of the standard rate nearest to any rate.
uint32_t StandardRateCode(double rate);
uint32_t NearestStandardRateCode(double rate);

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
