#include "shell/CommandLine.h"

namespace veq::shell {
namespace {

struct Rate {
  std::string_view text;
  uint8_t code;
};
// The rates of the status line's table, slowest first.
constexpr Rate kRates[] = {
    {"110", 2},    {"150", 3},    {"300", 4},    {"600", 5},     {"1200", 6},
    {"2400", 7},   {"4800", 8},   {"9600", 9},   {"10470", 25},  {"14400", 24},
    {"19200", 20}, {"38400", 21}, {"57600", 22}, {"115200", 23},
};

std::string RateList() {
  std::string list;
  for (const Rate& rate : kRates) {
    if (!list.empty()) list += ", ";
    list += rate.text;
  }
  return list;
}

}  // namespace

std::optional<uint8_t> BaudCodeOf(std::string_view rate) {
  for (const Rate& r : kRates) {
    if (r.text == rate) return r.code;
  }
  return std::nullopt;
}

std::optional<LineCodes> LineCodesOf(std::string_view line) {
  if (line.size() != 3) return std::nullopt;
  LineCodes codes;
  switch (line[0]) {
    case '7':
      codes.dataBitsCode = 10;
      break;
    case '8':
      codes.dataBitsCode = 11;
      break;
    default:
      return std::nullopt;
  }
  switch (line[1]) {
    case 'E':
    case 'e':
      codes.parityCode = 12;
      break;
    case 'O':
    case 'o':
      codes.parityCode = 13;
      break;
    case 'N':
    case 'n':
      codes.parityCode = 14;
      break;
    case 'M':
    case 'm':
      codes.parityCode = 17;
      break;
    case 'S':
    case 's':
      codes.parityCode = 18;
      break;
    default:
      return std::nullopt;
  }
  switch (line[2]) {
    case '1':
      codes.stopBitsCode = 16;
      break;
    case '2':
      codes.stopBitsCode = 15;
      break;
    default:
      return std::nullopt;
  }
  return codes;
}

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
    } else if (name == "--com1" || name == "--com2" || name == "--printer" || name == "--baud" ||
               name == "--line") {
      const auto missing = [&name] { return platform::Failure{name + " needs a value"}; };
      if (!hasValue) {
        // No device, file, command, rate or line is written with a leading dash; an option is.
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return missing();
        value = args[++i];
      }
      if (value.empty()) return missing();
      if (name == "--baud") {
        line.baudCode = BaudCodeOf(value);
        if (!line.baudCode) {
          return platform::Failure{"--baud " + value + ": the rate is one of " + RateList()};
        }
      } else if (name == "--line") {
        line.line = LineCodesOf(value);
        if (!line.line) {
          return platform::Failure{
              "--line " + value +
              ": data bits 7 or 8, parity N, E, O, M (mark) or S (space), stop bits 1 or 2, "
              "as in 8N1"};
        }
      } else {
        (name == "--com1" ? line.com1 : name == "--com2" ? line.com2 : line.printer) = value;
      }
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
         "           [--baud RATE] [--line LINE] [--help] [--version]\n"
         "\n"
         "  CONFIGFILE       configuration to read at start (default CONFIG.VEQ)\n"
         "  --com1 DEVICE    device of COM1: a tty path (/dev/ttyUSB0, /dev/serial/by-id/...),\n"
         "                   'pty' (create a pseudo-terminal for another program to open) or\n"
         "                   'demo' (the built-in simulated line), rfc2217:HOST:PORT (a remote\n"
         "                   line with its settings, as ser2net's telnet(rfc2217) serves it)\n"
         "                   or tcp:HOST:PORT (a raw TCP stream: no line control)\n"
         "  --com2 DEVICE    device of COM2, the same forms\n"
         "  --printer TARGET where the printer log goes: a device or file path, or |COMMAND\n"
         "  --demo           both ports on the built-in demo line\n"
         "  --baud RATE      bit rate at start: 110, 150, 300, 600, 1200, 2400, 4800, 9600,\n"
         "                   10470, 14400, 19200, 38400, 57600 or 115200\n"
         "  --line LINE      data bits, parity and stop bits at start, as 8N1, 7E1, 8O2, 8M1\n"
         "                   or 8S1 (parity N none, E even, O odd, M mark, S space)\n"
         "  --help           this text\n"
         "  --version        the version\n";
}

}  // namespace veq::shell
