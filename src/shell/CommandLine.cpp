#include "shell/CommandLine.h"

namespace veq::shell {

std::string CommandLine::ConfigName() const {
  std::string name = ConfigNameGiven() ? positional.front() : std::string(kDefaultConfigName);
  if (name.size() > kConfigNameMax) name.resize(kConfigNameMax);
  return name;
}

platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool demo = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      line.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name == "--help" || name == "-h") {
      line.help = true;
    } else if (name == "--version" || name == "-V") {
      line.version = true;
    } else if (name == "--demo") {
      demo = true;
    } else if (name == "--com1" || name == "--com2" || name == "--printer") {
      const auto missing = [&name] { return platform::Failure{name + " needs a value"}; };
      if (!hasValue) {
        // No device, file or command is written with a leading dash; an option is.
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return missing();
        value = args[++i];
      }
      if (value.empty()) return missing();
      (name == "--com1" ? line.com1 : name == "--com2" ? line.com2 : line.printer) = value;
      continue;
    } else {
      return platform::Failure{"unknown option " + arg};
    }
    if (hasValue) return platform::Failure{name + " takes no value"};
  }
  // The demo line fills only the channels the user left without a device.
  if (demo) {
    if (line.com1.empty()) line.com1 = "demo";
    if (line.com2.empty()) line.com2 = "demo";
  }
  return line;
}

std::string UsageText() {
  return "Usage: veq [CONFIGFILE] [--com1 DEVICE] [--com2 DEVICE] [--printer TARGET] [--demo]\n"
         "           [--help] [--version]\n"
         "\n"
         "  CONFIGFILE       configuration to read at start (default CONFIG.VEQ)\n"
         "  --com1 DEVICE    device of COM1: a tty path (/dev/ttyUSB0, /dev/serial/by-id/...),\n"
         "                   'pty' (create a pseudo-terminal for another program to open) or\n"
         "                   'demo' (the built-in simulated line)\n"
         "  --com2 DEVICE    device of COM2, the same forms\n"
         "  --printer TARGET where the printer log goes: a device or file path, or |COMMAND\n"
         "  --demo           both ports on the built-in demo line\n"
         "  --help           this text\n"
         "  --version        the version\n";
}

}  // namespace veq::shell
