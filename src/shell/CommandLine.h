#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace veq::shell {

constexpr std::string_view kDefaultConfigName = "CONFIG.VEQ";
constexpr std::size_t kConfigNameMax = 38;

// Data bits, parity and stop bits as the line-parameter codes of the status line.
struct LineCodes {
  uint8_t dataBitsCode = 11;
  uint8_t parityCode = 14;
  uint8_t stopBitsCode = 16;
  bool operator==(const LineCodes&) const = default;
};

// The baud-rate code of a rate of the status line's table ("9600", "10470", "115200").
std::optional<uint8_t> BaudCodeOf(std::string_view rate);
// The codes of a line like "8N1", "7E2", "8M1", "8S1" (M mark, S space parity).
std::optional<LineCodes> LineCodesOf(std::string_view line);

// veq [CONFIGFILE] [--com1 DEVICE] [--com2 DEVICE] [--printer TARGET] [--baud RATE]
//     [--line LINE] [--demo] [--help] [--version]
struct CommandLine {
  std::vector<std::string> positional;
  std::string com1;  // "" = no device on that port
  std::string com2;
  std::string printer;
  // Applied at start-up over the defaults.
  std::optional<uint8_t> baudCode;
  std::optional<LineCodes> line;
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
