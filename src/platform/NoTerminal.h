#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Keyboard.h"
#include "platform/ShellRunner.h"
#include "platform/Terminal.h"

namespace veq::platform {

// What stands in for the user's terminal in a run without one (--headless, a service): the
// screen is drawn in memory only, no key comes and no shell can be run.
class NoTerminal final : public Terminal, public Keyboard, public ShellRunner {
 public:
  void Present(const Frame&) override {}
  void Bell() override {}
  bool HasColours() const override { return false; }
  int Rows() const override { return kScreenRows; }
  std::optional<KeyStroke> ReadKey() override { return std::nullopt; }
  std::optional<std::string> Environment(std::string_view) const override { return std::nullopt; }
  bool CanRun(std::string_view) const override { return false; }
  int Run(const ShellCommand&) override { return kExitCannotRun; }
};

}  // namespace veq::platform
