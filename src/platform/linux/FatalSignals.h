#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

// On SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS and SIGTRAP: write out what the open files
// hold in their buffers, restore the terminal (if any) and every open serial device's settings,
// show the fatal screen with the failing instruction's offset in the executable, and end with the
// code as the exit status. Runs on an alternate stack, so a stack overflow is caught too.
void InstallFatalSignalHandlers(const CursesTerminal* terminal, FatalScreenFormatter format,
                                FatalSignalCodes codes);

// The terminal to restore on a fatal signal; null once it is gone.
void SetFatalSignalTerminal(const CursesTerminal* terminal);

// Every other signal whose default action ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the
// real-time signals): blocked in every thread and read from a signalfd, each ends the analyzer as
// a confirmed quit does, so that the terminal and the devices are put back. SIGPIPE and SIGXFSZ
// are not among them: see IgnoreWriteSignals.
std::vector<int> QuitSignals();

// A reader that went away (a printer command that ended) makes the write fail with EPIPE, and a
// write past the file size limit fails with EFBIG; the writer reports either (a log takes the
// disk-full stop) instead of the process ending or quitting as if asked to.
void IgnoreWriteSignals();

// Clears the user's screen and writes the fatal screen there; for errors caught as exceptions.
void ShowFatalScreen(FatalScreenFormatter format, int code, uint32_t address);

}  // namespace veq::platform
