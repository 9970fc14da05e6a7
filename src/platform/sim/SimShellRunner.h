#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ShellRunner.h"

namespace veq::platform {

// Records the programs asked for; the environment, the programs that exist and the outcome of
// each run are set by the test.
class SimShellRunner final : public ShellRunner {
 public:
  std::optional<std::string> Environment(std::string_view name) const override;
  bool CanRun(std::string_view program) const override;
  int Run(const ShellCommand& command) override;

  void SetEnvironment(std::string name, std::string value) {
    environment_[std::move(name)] = std::move(value);
  }
  // Names looked up in PATH are found as given; paths as given too.
  void AddProgram(std::string program) { programs_.insert(std::move(program)); }
  // Runs while the program "runs", before Run returns; its result is the exit status.
  void WhileRunning(std::function<int(const ShellCommand&)> run) { run_ = std::move(run); }

  const std::vector<ShellCommand>& Commands() const { return commands_; }

 private:
  std::map<std::string, std::string, std::less<>> environment_;
  std::set<std::string, std::less<>> programs_;
  std::function<int(const ShellCommand&)> run_;
  std::vector<ShellCommand> commands_;
};

}  // namespace veq::platform
