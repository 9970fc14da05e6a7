#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/ShellRunner.h"
#include "platform/linux/CursesTerminal.h"

namespace veq::platform {

// The path an executable name stands for: a name with a '/' as it is, any other looked up in
// PATH (an empty entry is the current directory; without PATH, /usr/local/bin:/usr/bin:/bin).
// nullopt when no executable regular file is found.
std::optional<std::string> FindProgram(std::string_view program, const char* path);

// Runs programs in the analyzer's terminal with job control, as a shell does: the child gets a
// process group of its own as the terminal's foreground group, default signal actions and an
// empty signal mask, so that Ctrl-C and Ctrl-Z reach it and not the analyzer. A child stopped by
// Ctrl-Z is given the terminal back and continued, since nobody else is there to continue it.
// A quit signal ends the program at once (a hang-up, then a kill) and Run returns to the caller,
// whose next wait sees the signal.
class LinuxShellRunner final : public ShellRunner {
 public:
  // ttyFd is the terminal (not owned).
  LinuxShellRunner(CursesTerminal& terminal, int ttyFd) : terminal_(terminal), ttyFd_(ttyFd) {}

  std::optional<std::string> Environment(std::string_view name) const override;
  bool CanRun(std::string_view program) const override;
  int Run(const ShellCommand& command) override;

 private:
  struct ChildOutcome {
    int status;
    int error;  // why the program could not start, 0 when it did
  };
  ChildOutcome RunChild(const std::string& path, const ShellCommand& command);
  // True when a quit signal is pending.
  bool QuitPending() const;
  // Hangs the child's group up, kills what is left of it after a moment and reaps the child;
  // exited is its pidfd (-1 for none). Returns the wait status.
  int EndChild(pid_t pid, int exited) const;
  void WaitForEnter(int status, const std::string& failure);

  CursesTerminal& terminal_;
  int ttyFd_;
  int quitFd_ = -1;  // while Run runs
};

}  // namespace veq::platform
