#pragma once

#include <cstddef>
#include <cstdint>

namespace veq::platform {

// Writes the fatal screen for a run-time error code and failing address into a buffer; must be
// async-signal-safe.
using FatalScreenFormatter = std::size_t (*)(char* out, std::size_t capacity, int code,
                                             uint32_t address);
class CursesTerminal;

// Run-time error codes of the fatal signals.
struct FatalSignalCodes {
  int divisionByZero;   // SIGFPE
  int stackOverflow;    // SIGSEGV on the stack's guard
  int protectionFault;  // SIGSEGV elsewhere, SIGBUS, SIGILL
  int unhandled;        // SIGABRT (std::terminate)
};

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: restore the terminal (if any), show the fatal
// screen with the failing instruction's offset in the executable, and end with the code as the exit
// status. Runs on an alternate stack, so a stack overflow is caught too.
void InstallFatalSignalHandlers(const CursesTerminal* terminal, FatalScreenFormatter format,
                                FatalSignalCodes codes);

// The terminal to restore on a fatal signal; null once it is gone.
void SetFatalSignalTerminal(const CursesTerminal* terminal);

// Clears the user's screen and writes the fatal screen there; for errors caught as exceptions.
void ShowFatalScreen(FatalScreenFormatter format, int code, uint32_t address);

}  // namespace veq::platform
