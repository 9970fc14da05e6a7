#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace veq::shell {

constexpr std::string_view kDefaultConfigName = "CONFIG.VEQ";
constexpr std::size_t kConfigNameMax = 38;

// veq [CONFIGFILE] [--com1 DEVICE] [--com2 DEVICE] [--printer TARGET] [--demo] [--help]
//     [--version]
struct CommandLine {
  std::vector<std::string> positional;
  std::string com1;  // "" = no device on that port
  std::string com2;
  std::string printer;
  bool help = false;
  bool version = false;

  // The configuration file named by exactly one positional parameter, else the default.
  std::string ConfigName() const;
  bool ConfigNameGiven() const { return positional.size() == 1; }
};

// A parse error is the message for the user. An option that takes a value and is followed by
// nothing or by another option ("--com1 --demo") lacks its value.
platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace veq::shell
