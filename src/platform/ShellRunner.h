#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq::platform {

// The exit status of a program that could not be started, as shells report it.
constexpr int kExitCannotRun = 127;

// One program to run with the terminal.
struct ShellCommand {
  // argv[0] is a path or a name looked up in PATH.
  std::vector<std::string> argv;
  // A line shown on the cleared screen before the program starts; empty for none.
  std::string banner;
  bool operator==(const ShellCommand&) const = default;
};

// Other programs run in the analyzer's terminal: the user's shell, pager and editors.
class ShellRunner {
 public:
  virtual ~ShellRunner() = default;
  // An environment variable; nullopt when it is not set.
  virtual std::optional<std::string> Environment(std::string_view name) const = 0;
  // True when program, a path or a name looked up in PATH, is an executable file.
  virtual bool CanRun(std::string_view program) const = 0;
  // Hands the terminal over: the screen is suspended and cleared, the program runs in the
  // foreground with the user's terminal modes, and when it has ended the terminal comes back to
  // the analyzer, redrawn at its present size. When the program cannot start or ends with a
  // non-zero status, that is shown on the terminal until the user presses Enter. Returns the
  // exit status: 0 to 255, 128 + the signal for a program a signal ended, kExitCannotRun for one
  // that could not start.
  virtual int Run(const ShellCommand& command) = 0;
};

}  // namespace veq::platform
