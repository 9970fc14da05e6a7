/*
 * Turns the program's arguments into a CommandLine, or into a failure whose text tells the user
 * what to write instead. ParseCommandLine runs getopt_long over a copy of the arguments, sorts
 * what it returns into flags, values and positional parameters, and only then assigns positional
 * devices to ports, fills in the demo line and checks the ports together. That order matters,
 * since each step relies on the ports the one before has filled. The small converters for rate,
 * line format, device and gap report bad text through an empty optional or a failure, and the
 * usage text closes the file.
 */
#include "shell/CommandLine.h"

#include <getopt.h>

#include <charconv>
#include <memory>

#include "platform/NetAddress.h"

namespace veq::shell {
namespace {

// Pairs the text a user types with the code stored for it. The codes don't follow the speed: 10470
// has 25 and 14400 has 24, so they can't be compared to tell which rate is faster.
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

// Joins the table's texts as "110, 150, ..." for the --baud error, so a rate added to kRates shows
// up there by itself.
std::string RateList() {
  std::string list;
  for (const Rate& rate : kRates) {
    if (!list.empty()) list += ", ";
    list += rate.text;
  }
  return list;
}

}  // namespace

// The views point at string literals of the table, so they stay valid after the call.
std::vector<std::string_view> BaudRateTexts() {
  std::vector<std::string_view> texts;
  for (const Rate& rate : kRates) texts.push_back(rate.text);
  return texts;
}

// Matches the text as a whole, not as a number: "9600" gives 9, while "09600" gives nothing.
std::optional<uint8_t> BaudCodeOf(std::string_view rate) {
  for (const Rate& r : kRates) {
    if (r.text == rate) return r.code;
  }
  return std::nullopt;
}

// Reads data bits, parity and stop bits by position; the parity letter may be of either case.
// "7e1" gives 10, 12 and 16. One bad character refuses the whole text, so no half-filled codes are
// returned.
std::optional<LineCodes> LineCodesOf(std::string_view line) {
  // The exact length also guarantees that the three characters read below exist.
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
  // The codes run against the digits here: one stop bit is 16, two are 15.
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

// Sorts a device text into its kind without opening anything. The three words must match exactly,
// the remote kinds go by prefix, and whatever is left counts as a path, so a mistyped word such as
// "dmo" comes out as a Path and not as an error.
platform::Result<DeviceSpec> DeviceSpecOf(std::string_view device) {
  if (device == "pty") return DeviceSpec{DeviceKind::Pty, {}, 0};
  if (device == "demo") return DeviceSpec{DeviceKind::Demo, {}, 0};
  if (device == "tap") return DeviceSpec{DeviceKind::Tap, {}, 0};
  struct Remote {
    std::string_view prefix;
    DeviceKind kind;
  };
  for (const Remote remote :
       {Remote{"rfc2217:", DeviceKind::Rfc2217}, Remote{"tcp:", DeviceKind::Tcp}}) {
    if (!device.starts_with(remote.prefix)) continue;
    if (const auto address = platform::ParseNetAddress(device.substr(remote.prefix.size()))) {
      return DeviceSpec{remote.kind, address->host, address->port};
    }
    // A remote prefix with a bad address fails here; falling through would turn "tcp:host" into a
    // file path.
    return platform::Failure{std::string(device) + ": give HOST:PORT, as in " +
                             std::string(remote.prefix) + "127.0.0.1:2000"};
  }
  return DeviceSpec{DeviceKind::Path, {}, 0};
}

// Converts the gap text to whole microseconds with integer arithmetic. "1.75" splits into "1" and
// "75"; the fraction is padded to 750 and 1 * 1000 is added, giving 1750.
std::optional<GapRule> GapRuleOf(std::string_view text) {
  if (text == "auto") return GapRule{true, 0};
  // Whole milliseconds, then up to three decimals: microseconds exactly, no rounding.
  const auto dot = text.find('.');
  // Without a dot, find returns npos and substr takes the whole text.
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  constexpr int64_t kMaxMs = 60'000;
  int64_t ms = 0;
  // from_chars stops at the first character it can't use and still reports success, so the end
  // pointer has to be compared as well: "5ms" would otherwise pass as 5. An empty whole part is
  // refused too, so half a millisecond is written "0.5", not ".5".
  const auto [end, error] = std::from_chars(whole.data(), whole.data() + whole.size(), ms);
  if (whole.empty() || error != std::errc{} || end != whole.data() + whole.size()) {
    return std::nullopt;
  }
  // Once a dot is written, one to three digits must follow it: "5." and "1.2345" are both refused.
  if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) {
    return std::nullopt;
  }
  int64_t us = 0;
  // Always three rounds, with missing digits read as 0, so that the place value is right: "5"
  // gives 0, "0.5" gives 500 and "0.001" gives 1.
  for (size_t i = 0; i < 3; ++i) {
    const char digit = i < fraction.size() ? fraction[i] : '0';
    if (digit < '0' || digit > '9') return std::nullopt;
    us = us * 10 + (digit - '0');
  }
  // The limit is tested before the multiplication, which therefore can't overflow however large
  // the number typed.
  if (ms < 0 || ms > kMaxMs) return std::nullopt;
  us += ms * 1000;
  // The sum needs its own test: "0.000" adds up to no gap at all, and "60000.001" passes the
  // millisecond limit but comes to 60000001 microseconds.
  if (us == 0 || us > kMaxMs * 1000) return std::nullopt;
  return GapRule{false, us};
}

// Uses the first positional parameter, which is the configuration name only after
// PlaceDeviceArguments has taken the devices out.
std::string CommandLine::ConfigName() const {
  return ConfigNameGiven() ? positional.front() : std::string(kDefaultConfigName);
}

namespace {

// Options without a short letter start at 256, above every character code, so they can't be
// confused with 'h', 'V' or the '?', ':' and 1 that getopt_long returns for its own purposes.
enum OptionId : int {
  kHelp = 'h',
  kVersion = 'V',
  kCom1 = 256,
  kCom2,
  kPrinter,
  kBaud,
  kLine,
  kDemo,
  kList,
  kGap,
  kCapture,
  kPcap,
  kHeadless,
  kLog,
};

// The null flag pointers make getopt_long return the id itself. The all-null last entry ends the
// table for getopt_long, and loops over the table have to skip it because its name is null.
constexpr option kOptions[] = {
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"printer", required_argument, nullptr, kPrinter},
    {"baud", required_argument, nullptr, kBaud},
    {"line", required_argument, nullptr, kLine},
    {"demo", no_argument, nullptr, kDemo},
    {"list", no_argument, nullptr, kList},
    {"gap", required_argument, nullptr, kGap},
    {"capture", required_argument, nullptr, kCapture},
    {"pcap", required_argument, nullptr, kPcap},
    {"headless", no_argument, nullptr, kHeadless},
    {"log", required_argument, nullptr, kLog},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Prefers the long name, so 'h' gives "--help"; an id that isn't in the table is printed as a
// short option letter.
std::string OptionName(int id) {
  for (const option& o : kOptions) {
    if (o.name != nullptr && o.val == id) return std::string("--") + o.name;
  }
  return std::string("-") + static_cast<char>(id);
}

// "--com" fits --com1 and --com2: say which were meant rather than "unknown".
std::string UnknownOptionText(std::string_view arg) {
  // Only long options can be abbreviated, so a short one has no candidates to list.
  if (!arg.starts_with("--")) return "unknown option " + std::string(arg);
  // Cuts out the name between the dashes and any "=". Without "=" the length is still huge after
  // the subtraction, and substr stops at the end of the text.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string fits;
  for (const option& o : kOptions) {
    if (o.name == nullptr || !std::string_view(o.name).starts_with(name)) continue;
    fits += (fits.empty() ? "" : ", ") + std::string("--") + o.name;
  }
  // An empty name is a prefix of every option and would list the whole table, so it is reported as
  // unknown. "--com=x", by contrast, gives "option --com is ambiguous: --com1, --com2".
  if (name.empty() || fits.empty()) return "unknown option " + std::string(arg);
  return "option --" + std::string(name) + " is ambiguous: " + fits;
}

platform::Failure Missing(int id) {
  return platform::Failure{OptionName(id) + " needs a value"};
}

// What the user wrote for a port is checked here, before any device is touched.
platform::Result<void> CheckDevices(const CommandLine& line) {
  // The option text carries its trailing blank because the device's error is appended directly:
  // "--com1 tcp:host: give HOST:PORT, ...".
  for (const auto& [option, device] : {std::pair{"--com1 ", &line.com1}, {"--com2 ", &line.com2}}) {
    if (device->empty()) continue;
    const auto spec = DeviceSpecOf(*device);
    if (!spec) return platform::Failure{option + spec.error()};
  }
  // The tap rules look at the final ports, so a tap on COM2 is accepted when COM1 got its device
  // from a positional parameter or from --demo.
  if (line.com1 == "tap") {
    return platform::Failure{
        "--com1 tap: the tap is COM2, between an application and the device on COM1 "
        "(--com1 DEVICE --com2 tap)"};
  }
  if (line.com2 == "tap" && line.com1.empty()) {
    return platform::Failure{
        "--com2 tap: the tap needs the device it passes data to on COM1 (--com1 DEVICE)"};
  }
  return {};
}

// getopt_long wants C strings it may permute; it gets copies, after the program's name.
class ArgVector {
 public:
  // The pointers are collected only once every copy is in place: a string added later could make
  // the vector move its strings and leave earlier pointers dangling. The closing null is what C
  // expects at the end of argv.
  explicit ArgVector(const std::vector<std::string>& args) {
    copies_.reserve(args.size() + 1);
    copies_.emplace_back("veq");
    copies_.insert(copies_.end(), args.begin(), args.end());
    for (std::string& s : copies_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  // Counts the program's name but not the closing null, as argc does.
  int Count() const { return static_cast<int>(copies_.size()); }
  char** Pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
};

// The message of a '?' from getopt_long, for the argument at argv[optind - 1].
platform::Failure ScanError(std::string_view arg) {
  // An option that takes no value given one ("--demo=yes"), or one nobody knows.
  if (optopt != 0 && arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
    // For a known long option getopt_long leaves the option's id in optopt, so the message gives
    // the full name even if the user abbreviated it.
    return platform::Failure{OptionName(optopt) + " takes no value"};
  }
  // For a short option optopt holds the letter itself, so "-hx" complains about x alone.
  if (optopt != 0 && !arg.starts_with("--")) {
    return platform::Failure{"unknown option -" + std::string(1, static_cast<char>(optopt))};
  }
  return platform::Failure{UnknownOptionText(arg)};
}

// An option that takes no value; false for one that takes a value.
bool TakeFlag(int id, CommandLine& line, bool& demo) {
  switch (id) {
    case kHelp:
      // Scanning goes on after --help and --version, so a later bad option still makes the whole
      // parse fail.
      line.help = true;
      return true;
    case kVersion:
      line.version = true;
      return true;
    // Kept apart from the CommandLine because it can be turned into devices only when the whole
    // line has been read.
    case kDemo:
      demo = true;
      return true;
    case kList:
      line.list = true;
      return true;
    case kHeadless:
      line.headless = true;
      return true;
    default:
      return false;
  }
}

// "ascii", "binary" or both, comma-separated.
platform::Result<void> TakeLogList(std::string_view list, CommandLine& line) {
  // Takes one word a round and returns after the one without a comma behind it. An empty word is
  // refused, so "ascii," fails in its second round. Flags are only ever set, so "--log ascii --log
  // binary" equals "--log ascii,binary".
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view word = list.substr(0, comma);
    if (word == "ascii") {
      line.logAscii = true;
    } else if (word == "binary") {
      line.logBinary = true;
    } else {
      return platform::Failure{"--log " + std::string(word) +
                               ": the logs are ascii (VEQ.LOG) and binary (VEQ_BIN.LOG), as in "
                               "--log ascii,binary"};
    }
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

// Stores or converts one value; an option given twice keeps the last one, except --log, which adds
// up. Devices are stored as typed and checked later by CheckDevices, while rate, line, gap and log
// list are refused at once.
platform::Result<void> TakeValue(int id, const std::string& value, CommandLine& line) {
  switch (id) {
    case kCom1:
      line.com1 = value;
      break;
    case kCom2:
      line.com2 = value;
      break;
    case kPrinter:
      line.printer = value;
      break;
    case kBaud:
      line.baudCode = BaudCodeOf(value);
      if (!line.baudCode) {
        return platform::Failure{"--baud " + value + ": the rate is one of " + RateList()};
      }
      break;
    case kCapture:
      line.capture = value;
      break;
    case kPcap:
      line.pcap = value;
      break;
    case kLog:
      if (auto taken = TakeLogList(value, line); !taken) return taken;
      break;
    case kGap:
      line.gap = GapRuleOf(value);
      if (!line.gap) {
        return platform::Failure{"--gap " + value +
                                 ": milliseconds from 0.001 to 60000 (as 5 or 1.75), or auto"};
      }
      break;
    case kLine:
      line.line = LineCodesOf(value);
      if (!line.line) {
        return platform::Failure{
            "--line " + value +
            ": data bits 7 or 8, parity N, E, O, M (mark) or S (space), stop bits 1 or 2, "
            "as in 8N1"};
      }
      break;
  }
  return {};
}

// A positional parameter that names a device: a device word, a /dev/serial/ link (also one whose
// adapter is unplugged, which the port's reconnect waits for) or a character device. "tap" is
// no such word: it only makes sense as --com2.
bool IsDeviceArgument(const std::string& arg, const DeviceProbe& isCharDevice) {
  // These names win over a configuration file of the same name: a file called "demo" can't be
  // given as plain "demo".
  if (arg == "pty" || arg == "demo" || arg.starts_with("rfc2217:") || arg.starts_with("tcp:") ||
      arg.starts_with("/dev/serial/")) {
    return true;
  }
  // The probe may be an empty function; then only the words and prefixes above count as devices.
  return isCharDevice && isCharDevice(arg);
}

// Device arguments become COM1's and then COM2's device; the rest stay positional (the
// configuration file).
platform::Result<void> PlaceDeviceArguments(CommandLine& line, const DeviceProbe& isCharDevice) {
  std::vector<std::string> rest;
  std::vector<std::string> devices;
  // Each argument is moved to one of the two lists, which keep the order typed; the order decides
  // which device is COM1's.
  for (std::string& arg : line.positional) {
    (IsDeviceArgument(arg, isCharDevice) ? devices : rest).push_back(std::move(arg));
  }
  line.positional = std::move(rest);
  if (devices.size() > 2) {
    return platform::Failure{devices[2] + ": at most two devices, COM1's and COM2's"};
  }
  std::string* ports[] = {&line.com1, &line.com2};
  for (size_t i = 0; i < devices.size(); ++i) {
    // Positions are fixed and don't skip to a free port. "--com2 A B" puts B on COM1, but "--com1
    // A B" is refused, since B is the first positional device and COM1 is taken.
    if (!ports[i]->empty()) {
      return platform::Failure{devices[i] + ": COM" + std::to_string(i + 1) +
                               " already has its device from --com" + std::to_string(i + 1)};
    }
    *ports[i] = devices[i];
  }
  return {};
}

}  // namespace

// The scan works through getopt's global variables, so two calls must not run at the same time.
platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                               const DeviceProbe& isCharDevice) {
  ArgVector argv(args);
  const int argc = argv.Count();
  CommandLine line;
  bool demo = false;
  // "-" first: positional parameters come back in place, whatever POSIXLY_CORRECT says; ":"
  // next: a missing value is told apart from an unknown option. Nothing printed by getopt.
  constexpr const char* kShort = "-:hV";
  opterr = 0;
  optind = 0;  // a fresh scan, also after an earlier one
  for (int id; (id = getopt_long(argc, argv.Pointers(), kShort, kOptions, nullptr)) != -1;) {
    // With "-" leading the option string, getopt_long returns 1 for an argument that is no option,
    // with its text in optarg.
    if (id == 1) {
      line.positional.emplace_back(optarg);
      continue;
    }
    // optind has already moved past the failing long option, hence the step back to fetch its
    // text.
    if (id == '?') return ScanError(argv.Pointers()[optind - 1]);
    if (id == ':') return Missing(optopt);
    if (TakeFlag(id, line, demo)) continue;
    // An option with a value. No device, file, command, rate or line is written with a leading
    // dash; an option is: "--com1 --demo" lacks its value.
    const std::string value = optarg;
    // A value in an argument of its own is the same pointer as that argv entry; after "=" it
    // points into the middle of one. So "--capture -x" lacks its value, while "--capture=-x" is
    // taken as written.
    const bool separate = argv.Pointers()[optind - 1] == optarg;
    if (value.empty() || (separate && value.starts_with("-"))) return Missing(id);
    if (auto taken = TakeValue(id, value, line); !taken) return taken.failure();
  }
  // A bare "--" ends the scan, and what follows it is picked up here; this is how a name with a
  // leading dash can be given.
  for (int i = optind; i < argc; ++i) line.positional.emplace_back(argv.Pointers()[i]);
  // Has to come before the demo step, which would otherwise fill COM1 and make a positional device
  // look like a second one for it.
  if (auto placed = PlaceDeviceArguments(line, isCharDevice); !placed) return placed.failure();
  // The demo line fills only the channels the user left without a device.
  if (demo) {
    if (line.com1.empty()) line.com1 = "demo";
    if (line.com2.empty()) line.com2 = "demo";
  }
  // Comes last so that it judges the final ports: "--demo --com2 tap" passes because COM1 has
  // become "demo" by now.
  if (auto checked = CheckDevices(line); !checked) return checked.failure();
  return line;
}

namespace {
constexpr std::string_view kUsageLine = "Usage: veq [DEVICE [DEVICE]] [CONFIGFILE] [OPTION...]\n";
}  // namespace

std::string UsageHint() {
  return std::string(kUsageLine) + "veq --help lists the options and DEVICE kinds.\n";
}

// The rates, gap limits and default configuration name are plain text here, so a change to kRates,
// kOptions, GapRuleOf or kDefaultConfigName has to be repeated by hand.
std::string UsageText() {
  return std::string(kUsageLine) +
         "       veq --list\n"
         "\n"
         "  veq /dev/ttyUSB0 watches that device on COM1; a second DEVICE is COM2's.\n"
         "  Esc, then Y quits. F10 or Alt H opens the help. F12 then a key acts as Alt\n"
         "  with that key (for the Alt keys a desktop keeps for itself).\n"
         "\n"
         "  DEVICE             COM1's device, a second one COM2's (the kinds are below)\n"
         "  CONFIGFILE         configuration to read at start (default CONFIG.VEQ)\n"
         "  --com1 DEVICE      device of COM1 (the primary channel unless the\n"
         "                     configuration makes COM2 primary)\n"
         "  --com2 DEVICE      device of COM2 (the secondary channel, shown with Alt S)\n"
         "  --demo             every port without a device on the built-in demo line\n"
         "  --baud RATE        bit rate at start: 110, 150, 300, 600, 1200, 2400, 4800,\n"
         "                     9600, 10470, 14400, 19200, 38400, 57600 or 115200\n"
         "  --line LINE        data bits, parity and stop bits at start, as 8N1, 7E1,\n"
         "                     8O2, 8M1 or 8S1 (parity N none, E even, O odd, M mark,\n"
         "                     S space)\n"
         "  --printer TARGET   where the printer log goes: a device or file path, or\n"
         "                     |COMMAND\n"
         "  --capture FILE     every event of both channels as one CSV line in FILE\n"
         "                     (appended; a header names the columns): wall-clock time,\n"
         "                     seconds since start, channel, byte, line errors, modem\n"
         "                     inputs, kind\n"
         "  --pcap FILE        the traffic as a pcap file for Wireshark (appended): one\n"
         "                     record a frame of one direction, framed by --gap (auto\n"
         "                     without it), with modem and line events; decode it with\n"
         "                     tshark -r FILE -d rtacser.data,mbrtu (or dnp3, ...)\n"
         "  --log ascii,binary switch on VEQ.LOG (ascii) and VEQ_BIN.LOG (binary) at\n"
         "                     start\n"
         "  --headless         no terminal (a service): record with the ports, the\n"
         "                     configuration, --capture, --pcap and the logs until\n"
         "                     SIGTERM or SIGINT; a line on stderr at start, at each lost\n"
         "                     or reconnected port and at the end; exit status 0 after a\n"
         "                     signal, 1 on a full disk, 2 when it cannot start\n"
         "  --gap MS|auto      a byte after at least MS milliseconds of silence on its\n"
         "                     channel starts a new HEX line, on the screen and in the\n"
         "                     log; auto: 3.5 character times at the line settings in\n"
         "                     use (the Modbus RTU rule)\n"
         "  --list             print the serial devices of this machine, one a line, and\n"
         "                     exit: by-id path, node, driver, and for USB\n"
         "                     vendor:product, manufacturer, product, serial number;\n"
         "                     who holds its lock\n"
         "  --help             this text\n"
         "  --version          the version\n"
         "\n"
         "DEVICE is one of:\n"
         "  PATH               a tty: /dev/ttyUSB0, /dev/ttyACM0, /dev/serial/by-id/...,\n"
         "                     /dev/pts/7 (locked while VEQ runs, its settings put back\n"
         "                     at the end)\n"
         "  pty                a pseudo-terminal VEQ creates and shows, for another\n"
         "                     program to open as a serial device\n"
         "  demo               the built-in simulated equipment\n"
         "  tap                --com2 only, with a device on COM1: a pseudo-terminal VEQ\n"
         "                     creates and shows, for an application to open in place of\n"
         "                     the device. What the device sends is received on COM1 and\n"
         "                     passed on to the application, what the application sends\n"
         "                     is received on COM2 and passed on to the device; the\n"
         "                     application's line settings are applied to the device. A\n"
         "                     pseudo-terminal carries no DTR or RTS: the application's\n"
         "                     modem outputs cannot be seen or passed on\n"
         "  rfc2217:HOST:PORT  a remote port through a Telnet COM port control server\n"
         "                     (ser2net): line settings, DTR, RTS and break are sent\n"
         "                     to it\n"
         "  tcp:HOST:PORT      a raw TCP stream: no line control, F1 changes only what is\n"
         "                     shown\n";
}

}  // namespace veq::shell
