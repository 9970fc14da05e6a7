#include "platform/linux/FatalSignals.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/CursesTerminal.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/SavedTermiosRegistry.h"

// The executable's code, from the linker: a failing address inside it is shown relative to its
// start, so that it can be looked up with addr2line whatever the load address.
extern "C" char __executable_start;
extern "C" char __etext;

namespace veq::platform {
namespace {

// A signal handler can reach nothing else: these are set once, before any thread starts.
std::atomic<const CursesTerminal*> gTerminal{nullptr};
std::atomic<FatalScreenFormatter> gFormat{nullptr};
FatalSignalCodes gCodes{};
constexpr std::size_t kAltStackSize = 64 * 1024;
alignas(16) char gAltStack[kAltStackSize];
char gScreen[4096];

constexpr char kClearScreen[] = "\x1b[H\x1b[2J";

void WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

uint32_t Offset(uintptr_t address) {
  const auto start = reinterpret_cast<uintptr_t>(&__executable_start);
  const auto end = reinterpret_cast<uintptr_t>(&__etext);
  return address >= start && address < end ? static_cast<uint32_t>(address - start) : 0;
}

// Near the stack pointer's page guard: the stack ran out.
bool IsStackOverflow(const siginfo_t* info, const ucontext_t* context) {
  const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
  const auto sp = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
  return fault + 65536 >= sp && fault <= sp + 65536;
}

void OnFatalSignal(int signal, siginfo_t* info, void* raw) {
  const auto* context = static_cast<const ucontext_t*>(raw);
  uint32_t address = 0;
#if defined(__x86_64__)
  address = Offset(static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]));
#endif
  int code = gCodes.protectionFault;
  switch (signal) {
    case SIGFPE:
      code = gCodes.divisionByZero;
      break;
    case SIGABRT:
      code = gCodes.unhandled;
      address = 0;
      break;
    case SIGSEGV:
#if defined(__x86_64__)
      if (IsStackOverflow(info, context)) code = gCodes.stackOverflow;
#endif
      break;
    default:
      break;
  }
  // What the logs hold first: restoring the terminal and the devices cannot lose data.
  WriteOutFileBuffers();
  RestoreRegisteredTermios();
  if (const CursesTerminal* terminal = gTerminal.load()) terminal->EmergencyRestore();
  if (FatalScreenFormatter format = gFormat.load()) {
    WriteAll(kClearScreen, sizeof kClearScreen - 1);
    WriteAll(gScreen, format(gScreen, sizeof gScreen, code, address));
  }
  _exit(code);
}

}  // namespace

void InstallFatalSignalHandlers(const CursesTerminal* terminal, FatalScreenFormatter format,
                                FatalSignalCodes codes) {
  gTerminal = terminal;
  gFormat = format;
  gCodes = codes;
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP}) {
    sigaction(signal, &action, nullptr);
  }
}

std::vector<int> QuitSignals() {
  std::vector<int> signals = {SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
  // Including the one the modem watcher wakes itself with: the watcher thread unblocks it for
  // itself, so from outside it either reaches the watcher (which takes no harm) or is read here.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

void IgnoreWriteSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGXFSZ, &action, nullptr);
}

void SetFatalSignalTerminal(const CursesTerminal* terminal) {
  gTerminal = terminal;
}

void ShowFatalScreen(FatalScreenFormatter format, int code, uint32_t address) {
  WriteAll(kClearScreen, sizeof kClearScreen - 1);
  WriteAll(gScreen, format(gScreen, sizeof gScreen, code, address));
}

}  // namespace veq::platform
