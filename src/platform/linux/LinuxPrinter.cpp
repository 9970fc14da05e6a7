/*
 * Sends printer bytes to a file, a device or a shell command through one non-blocking descriptor.
 * Open chooses the kind from the target and, for a command, starts a child fed by a pipe. Write
 * loops until all the bytes are taken or its patience runs out, and leaves failed_ or timedOut_
 * behind for Status to report. Close gives up the descriptor first and only then waits for the
 * child, because end of input is what tells a command to finish.
 */
#include "platform/linux/LinuxPrinter.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/linux/LinuxClock.h"

extern char** environ;

namespace veq::platform {

namespace {

Failure OsError(std::string_view name, int code) {
  std::string reason(name);
  reason += ": ";
  reason += std::strerror(code);
  return Failure{std::move(reason), code};
}

int64_t NowMs() {
  return KernelMonotonicNs() / 1'000'000;
}

// nanosleep puts the unslept rest back into ts, so a signal does not shorten the pause. 5 ms
// becomes 0 s and 5,000,000 ns.
void SleepMs(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Holds SIGPIPE off in this thread while a write runs, and takes back the one a broken pipe
// raised, so that EPIPE comes back as an error whatever the process does with the signal.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    // Taken before the block: a SIGPIPE already pending here belongs to someone else, and the
    // destructor must leave it.
    sigpending(&pendingBefore_);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeld() {
    // The signal must be taken before the old mask returns, or unblocking would deliver it. The
    // zero time-out returns at once when none is pending.
    if (brokenPipe_ && !sigismember(&pendingBefore_, SIGPIPE)) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  void BrokenPipe() { brokenPipe_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  sigset_t pendingBefore_{};
  bool brokenPipe_ = false;
};

// Returns the pid of the shell, which the caller must reap. A command the shell cannot find is no
// failure here: the shell starts, exits with 127, and EndCommand reports that.
Result<pid_t> SpawnCommand(const std::string& command, int inputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The actions run in order, so standard output must already be /dev/null when it is copied.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The analyzer ignores SIGPIPE and blocks the signals it waits for; an ignored signal and the
  // mask survive exec, so the command gets the defaults back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string sh = "/bin/sh";
  std::string dashC = "-c";
  std::string text = command;
  char* argv[] = {sh.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not promise to set errno.
  const int error = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return OsError(command, error);
  return pid;
}

}  // namespace

Result<std::unique_ptr<Printer>> LinuxPrinter::Open(std::string_view target, Options options) {
  if (target.empty()) return std::unique_ptr<Printer>(std::make_unique<NoPrinter>());
  const std::string name(target);

  if (target.starts_with('|')) {
    const std::string command(target.substr(1));
    int fds[2];
    // With close-on-exec the child keeps only the copy on its standard input. Holding the write
    // end as well, it would never see the end of its input.
    if (pipe2(fds, O_CLOEXEC) != 0) return OsError(name, errno);
    // Our copy of the read end is closed right after the spawn; while it stayed open, a command
    // that ended would not break the pipe.
    Result<pid_t> child = SpawnCommand(command, fds[0]);
    ::close(fds[0]);
    if (!child) {
      ::close(fds[1]);
      return child.failure();
    }
    // Only our end waits without blocking; the command's end is another open file.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<Printer>(new LinuxPrinter(Kind::Command, name, fds[1], *child, options));
  }

  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  const bool device = exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
  if (exists && S_ISDIR(st.st_mode)) return OsError(name, EISDIR);
  // Opening a named pipe without a reader fails at once under O_NONBLOCK instead of hanging.
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int flags = device ? O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC
                           : O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OsError(name, errno);
  return std::unique_ptr<Printer>(
      new LinuxPrinter(device ? Kind::Device : Kind::File, name, fd, -1, options));
}

LinuxPrinter::LinuxPrinter(Kind kind, std::string name, int fd, pid_t child, Options options)
    : kind_(kind), name_(std::move(name)), fd_(fd), child_(child), options_(options) {}

LinuxPrinter::~LinuxPrinter() {
  (void)Close();
}

uint8_t LinuxPrinter::Status() {
  if (fd_ < 0 || failed_) return kPrinterIoError;
  pollfd p{fd_, POLLOUT, 0};
  while (poll(&p, 1, 0) < 0 && errno == EINTR) {
  }
  // A pipe whose reader has gone reports an error before any write finds it.
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return kPrinterIoError;
  const bool room = (p.revents & POLLOUT) != 0;
  // Room clears the time-out without needing another write.
  if (room) timedOut_ = false;
  if (kind_ == Kind::Device) {
    int port = 0;
    // A device that does not answer this request falls through to the general answer from poll.
    if (ioctl(fd_, LPGETSTATUS, &port) == 0) {
      return static_cast<uint8_t>(BiosStatusFromPortStatus(static_cast<uint8_t>(port)) |
                                  (timedOut_ ? kPrinterTimeOut : 0));
    }
  }
  if (room) return kPrinterSelected | kPrinterNotBusy;
  // A target with no room now (a command that reads slowly or not at all) is not ready, so that
  // its lines are dropped rather than waited for.
  return kPrinterSelected | kPrinterTimeOut;
}

Result<void> LinuxPrinter::Write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) return OsError(name_, EBADF);
  SigpipeHeld held;
  // One deadline covers the whole call, and progress does not extend it. With 2000 ms, a target
  // that fills up after 1500 ms is waited for at most 500 more.
  const int64_t deadline = NowMs() + options_.writePatienceMs;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t left = deadline - NowMs();
      pollfd p{fd_, POLLOUT, 0};
      // A poll that times out or finds an error also goes back to write, which makes a last try or
      // returns the real errno.
      if (left > 0 && poll(&p, 1, static_cast<int>(left)) >= 0) continue;
      if (left > 0 && errno == EINTR) continue;
      timedOut_ = true;
      // Bytes before done have already gone out, so repeating the whole span would print them
      // twice. failed_ stays clear, as the target may recover.
      return Failure{name_ + ": Printer time-out", ETIMEDOUT};
    }
    // A write of 0 bytes sets no errno, so it is given one that ends the loop as an error.
    const int error = n < 0 ? errno : ENOSPC;
    if (error == EPIPE) held.BrokenPipe();
    failed_ = true;
    return OsError(name_, error);
  }
  timedOut_ = false;
  return {};
}

// A second call finds fd_ at -1 and returns success, even if the first one failed.
Result<void> LinuxPrinter::Close() {
  if (fd_ < 0) return {};
  const int closed = ::close(fd_);
  // Saved now because EndCommand makes calls that overwrite errno. On EINTR Linux has already
  // released the descriptor, so close is not retried.
  const int closeError = errno;
  fd_ = -1;
  Result<void> ended = kind_ == Kind::Command ? EndCommand() : Result<void>();
  if (closed != 0 && closeError != EINTR) return OsError(name_, closeError);
  return ended;
}

// The command has seen the end of its input; it is given time to finish, then ended.
Result<void> LinuxPrinter::EndCommand() {
  // The pid is forgotten at once: after reaping, the system may give it to another process.
  const pid_t child = std::exchange(child_, -1);
  int status = 0;
  auto reaped = [&]() -> bool {
    for (;;) {
      const pid_t r = waitpid(child, &status, WNOHANG);
      if (r == child) return true;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        status = 0;  // already reaped elsewhere: nothing more to learn
        return true;
      }
      return false;
    }
  };
  auto waitUpTo = [&](int ms) {
    const int64_t deadline = NowMs() + ms;
    // The child is looked at before the clock, so even a grace of 0 ms notices one that has
    // already ended.
    while (!reaped()) {
      if (NowMs() >= deadline) return false;
      SleepMs(5);
    }
    return true;
  };
  // With the default options this allows 5000 ms, then 500 ms after SIGTERM, then SIGKILL and a
  // wait without limit.
  if (!waitUpTo(options_.closeGraceMs)) {
    kill(child, SIGTERM);
    if (!waitUpTo(500)) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return Failure{name_ + ": the command did not end and was stopped", ETIMEDOUT};
  }
  // Status 0, also set when waitpid had no child to report, passes both tests and counts as
  // success.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return Failure{name_ + ": the command ended with status " + std::to_string(WEXITSTATUS(status)),
                   ECHILD};
  }
  if (WIFSIGNALED(status)) {
    return Failure{name_ + ": the command ended by signal " + std::to_string(WTERMSIG(status)),
                   ECHILD};
  }
  return {};
}

}  // namespace veq::platform
