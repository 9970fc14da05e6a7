/*
 * Answers from what the test set up. Each command is recorded before the hook runs, and without a
 * hook Run returns 0.
 */
#include "platform/sim/SimShellRunner.h"

namespace veq::platform {

std::optional<std::string> SimShellRunner::Environment(std::string_view name) const {
  const auto found = environment_.find(name);
  if (found == environment_.end()) return std::nullopt;
  return found->second;
}

bool SimShellRunner::CanRun(std::string_view program) const {
  return programs_.contains(program);
}

int SimShellRunner::Run(const ShellCommand& command) {
  commands_.push_back(command);
  return run_ ? run_(command) : 0;
}

}  // namespace veq::platform
