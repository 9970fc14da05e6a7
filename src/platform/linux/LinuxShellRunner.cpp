#include "platform/linux/LinuxShellRunner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/FatalSignals.h"
#include "platform/linux/LinuxWaiter.h"

extern char** environ;

namespace veq::platform {
namespace {

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
// A child stopped by Ctrl-Z wakes no descriptor: how often the wait looks for one.
constexpr int kStopLookMs = 50;
// What a program given SIGHUP has to end before it is killed.
constexpr int kHangUpGraceMs = 20;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The terminal's foreground group, changed from a group that may be in the background: without
// SIGTTOU blocked that would stop the caller.
void GiveTerminal(int ttyFd, pid_t group) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(ttyFd, group);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::optional<std::string> FindProgram(std::string_view program, const char* path) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    std::string name(program);
    if (IsExecutableFile(name)) return name;
    return std::nullopt;
  }
  std::string_view dirs = path != nullptr ? path : kDefaultPath;
  for (;;) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? "." : std::string(dir);
    candidate.append("/").append(program);
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::optional<std::string> LinuxShellRunner::Environment(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool LinuxShellRunner::CanRun(std::string_view program) const {
  return FindProgram(program, std::getenv("PATH")).has_value();
}

int LinuxShellRunner::Run(const ShellCommand& command) {
  // The quit signals stay blocked and pending for the main loop, which reads them once the
  // terminal is back; this descriptor only shows that one came, so that no wait here outlasts it.
  SignalFd quit(QuitSignals());
  quitFd_ = quit.Fd();
  terminal_.Suspend();
  // The modes the user's programs expect; a program may leave others behind.
  termios userModes{};
  const bool haveModes = ::tcgetattr(ttyFd_, &userModes) == 0;
  terminal_.ClearSuspended();
  if (!command.banner.empty()) WriteAll(ttyFd_, command.banner + "\n");

  int status = kExitCannotRun;
  std::string failure;
  const std::optional<std::string> path =
      command.argv.empty() ? std::nullopt : FindProgram(command.argv[0], std::getenv("PATH"));
  if (!path) {
    failure = command.argv.empty() ? "nothing to run" : command.argv[0] + ": command not found";
  } else {
    const ChildOutcome outcome = RunChild(*path, command);
    status = outcome.status;
    if (outcome.error != 0) failure = command.argv[0] + ": " + std::strerror(outcome.error);
  }

  GiveTerminal(ttyFd_, ::getpgrp());
  if (haveModes) {
    // Ctrl-C or Ctrl-Z at the prompt is a key, not a signal to the analyzer.
    termios promptModes = userModes;
    promptModes.c_lflag &= static_cast<tcflag_t>(~ISIG);
    ::tcsetattr(ttyFd_, TCSADRAIN, status != 0 ? &promptModes : &userModes);
  }
  if (status != 0 && !QuitPending()) WaitForEnter(status, failure);
  terminal_.Resume();
  return status;
}

LinuxShellRunner::ChildOutcome LinuxShellRunner::RunChild(const std::string& path,
                                                          const ShellCommand& command) {
  // Everything the child needs is made here: after fork only async-signal-safe calls are made.
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child reports a failed exec through a pipe that the exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return {kExitCannotRun, errno};

  // The child inherits this mask until it sets its own: SIGTTOU blocked for its tcsetpgrp.
  // A program run in the terminal writes its prompts and errors there too, even when the
  // analyzer's own stderr goes to a file.
  const bool stderrToTerminal = ::isatty(STDERR_FILENO) == 0 && ::isatty(STDOUT_FILENO) != 0;

  sigset_t all;
  sigfillset(&all);
  sigset_t old;
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(ttyFd_, ::getpid());
    if (stderrToTerminal) ::dup2(STDOUT_FILENO, STDERR_FILENO);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The analyzer's devices and descriptors stay with the analyzer.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path.c_str(), argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
    ::_exit(kExitCannotRun);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  const int forkError = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return {kExitCannotRun, forkError};
  }
  // Both sides set the group, so that neither waits for the other.
  ::setpgid(pid, pid);
  GiveTerminal(ttyFd_, pid);

  int execError = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);

  if (got != static_cast<ssize_t>(sizeof execError)) execError = 0;

  // Readable once the child has ended; without it (an old kernel) the look for stops finds that.
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      const int error = errno;
      if (exited >= 0) ::close(exited);
      return {kExitCannotRun, error};
    }
    if (done == pid && !WIFSTOPPED(status)) break;
    if (done == pid) {
      GiveTerminal(ttyFd_, pid);
      ::kill(-pid, SIGCONT);
      continue;
    }
    if (QuitPending()) {
      status = EndChild(pid, exited);
      break;
    }
    pollfd ends[] = {{exited, POLLIN, 0}, {quitFd_, POLLIN, 0}};
    ::poll(ends, 2, kStopLookMs);
  }
  if (exited >= 0) ::close(exited);
  if (WIFEXITED(status)) return {WEXITSTATUS(status), execError};
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), execError};
  return {kExitCannotRun, execError};
}

bool LinuxShellRunner::QuitPending() const {
  pollfd pending = {quitFd_, POLLIN, 0};
  return ::poll(&pending, 1, 0) > 0;
}

int LinuxShellRunner::EndChild(pid_t pid, int exited) const {
  // As a terminal that hangs up: the program may end in its own way (an editor keeps its
  // recovery file), but only for a moment.
  ::kill(-pid, SIGHUP);
  ::kill(-pid, SIGCONT);
  pollfd ended = {exited, POLLIN, 0};
  if (exited < 0 || ::poll(&ended, 1, kHangUpGraceMs) <= 0) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void LinuxShellRunner::WaitForEnter(int status, const std::string& failure) {
  std::string text;
  if (!failure.empty()) text += "\nveq: " + failure;
  text += "\n[exit " + std::to_string(status) + "] press Enter to return to VEQ";
  WriteAll(ttyFd_, text);
  char c = 0;
  for (;;) {
    pollfd ready[] = {{ttyFd_, POLLIN, 0}, {quitFd_, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno == EINTR) continue;
    if ((ready[1].revents & POLLIN) != 0) return;
    const ssize_t n = ::read(ttyFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') return;
  }
}

}  // namespace veq::platform
