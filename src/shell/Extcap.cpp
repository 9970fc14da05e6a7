/*
 * Answers the queries that Wireshark puts to a capture helper and turns its capture request into
 * an ordinary run of the program. ParseExtcapCall reads the arguments into an ExtcapCall, which
 * the answering functions and ExtcapCommandLine then only read. The answers are built as text and
 * returned, not printed. ExtcapCommandLine rewrites the call as the program's own options and
 * passes them to ParseCommandLine, so both ways of starting share one parser. Nothing is kept
 * between calls, so an interface name from one answer must still be understood when it comes back
 * in a later call.
 */
#include "shell/Extcap.h"

#include <utility>

#include "platform/Version.h"

namespace veq::shell {

namespace {

// The options Wireshark gives, each with whether it takes a value, and where it goes.
struct ExtcapOption {
  std::string_view name;
  // Exactly one of flag and value is set in a row: ParseExtcapCall tests only flag and writes
  // through value when flag is null.
  bool ExtcapCall::*flag;
  std::string ExtcapCall::*value;
};
constexpr ExtcapOption kExtcapOptions[] = {
    {"--extcap-interfaces", &ExtcapCall::interfaces, nullptr},
    {"--extcap-dlts", &ExtcapCall::dlts, nullptr},
    {"--extcap-config", &ExtcapCall::config, nullptr},
    {"--capture", &ExtcapCall::capture, nullptr},
    {"--extcap-interface", nullptr, &ExtcapCall::interface},
    {"--fifo", nullptr, &ExtcapCall::fifo},
    {"--device", nullptr, &ExtcapCall::device},
    {"--device2", nullptr, &ExtcapCall::device2},
    {"--baud", nullptr, &ExtcapCall::baud},
    {"--line", nullptr, &ExtcapCall::line},
    {"--gap", nullptr, &ExtcapCall::gap},
};
// Given by Wireshark, of no use here.
constexpr std::string_view kIgnoredWithValue[] = {"--extcap-version", "--extcap-capture-filter",
                                                  "--extcap-control-in", "--extcap-control-out"};
constexpr std::string_view kIgnoredFlags[] = {"--debug"};

// The bare prefix "veq:" is refused because it names no device. The fixed names start with "veq-",
// so they can't match here.
bool IsListedDevice(std::string_view interface) {
  return interface.starts_with(kExtcapDevicePrefix) &&
         interface.size() > kExtcapDevicePrefix.size();
}

bool Known(std::string_view interface) {
  return interface == kExtcapDevice || interface == kExtcapYCable || interface == kExtcapTap ||
         interface == kExtcapDemo || IsListedDevice(interface);
}

platform::Failure UnknownInterface(const ExtcapCall& call) {
  return platform::Failure{call.interface.empty()
                               ? std::string("--extcap-interface is missing")
                               : "--extcap-interface " + call.interface + ": no such interface"};
}

// rest holds further {key=value} groups, already in their braces, and is appended unchanged before
// the newline that ends the entry.
std::string Arg(int number, std::string_view call, std::string_view display, std::string_view type,
                std::string_view rest) {
  return "arg {number=" + std::to_string(number) + "}{call=" + std::string(call) +
         "}{display=" + std::string(display) + "}{type=" + std::string(type) + "}" +
         std::string(rest) + "\n";
}

}  // namespace

// "--capture" and "--fifo" don't count by themselves; a capture call is recognised by the
// "--extcap-interface" that comes with them.
bool IsExtcapCall(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.starts_with("--extcap-")) return true;
  }
  return false;
}

// Checks each option by itself, not whether the options fit together; a missing interface or fifo
// is reported by the functions that need it. When an option is repeated, the last value stays.
platform::Result<ExtcapCall> ParseExtcapCall(const std::vector<std::string>& args) {
  ExtcapCall call;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    bool inline_value = false;
    // Only the first '=' splits, so "--fifo=/tmp/a=b" gives the option "--fifo" and the value
    // "/tmp/a=b".
    if (const size_t equals = arg.find('='); equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      inline_value = true;
    }
    // Without an inline value this takes the next argument, whatever it looks like, and advances i
    // so that the loop doesn't read it again as an option. "--gap=" counts as an inline value that
    // is empty and leaves the next argument alone.
    const auto takeValue = [&]() -> platform::Result<std::string> {
      if (inline_value) return std::string(value);
      if (i + 1 >= args.size()) return platform::Failure{std::string(arg) + " needs a value"};
      return args[++i];
    };
    bool known = false;
    for (const ExtcapOption& option : kExtcapOptions) {
      if (option.name != arg) continue;
      known = true;
      if (option.flag != nullptr) {
        if (inline_value) return platform::Failure{std::string(arg) + " takes no value"};
        call.*option.flag = true;
      } else {
        auto taken = takeValue();
        if (!taken) return taken.failure();
        call.*option.value = std::move(*taken);
      }
    }
    // The value has to be consumed too, or the next round would reject it as an unknown option.
    for (const std::string_view ignored : kIgnoredWithValue) {
      if (ignored != arg) continue;
      known = true;
      if (auto taken = takeValue(); !taken) return taken.failure();
    }
    for (const std::string_view ignored : kIgnoredFlags) known = known || ignored == arg;
    if (!known) return platform::Failure{"unknown option " + std::string(arg)};
  }
  return call;
}

std::string ExtcapInterfaces(const std::vector<std::string>& devices) {
  std::string text = "extcap {version=" + std::string(platform::kVersion) +
                     "}{display=VEQ serial line analyzer}{help=man veq}\n";
  for (const std::string& device : devices) {
    // The path goes in whole, so "/dev/ttyUSB0" becomes "veq:/dev/ttyUSB0", and ExtcapCommandLine
    // gets it back by cutting off the prefix.
    text += "interface {value=" + std::string(kExtcapDevicePrefix) + device +
            "}{display=VEQ: " + device + "}\n";
  }
  text += "interface {value=" + std::string(kExtcapDevice) + "}{display=VEQ: a device}\n";
  text += "interface {value=" + std::string(kExtcapYCable) +
          "}{display=VEQ: both directions, Y cable on two devices}\n";
  text += "interface {value=" + std::string(kExtcapTap) +
          "}{display=VEQ: tap between an application and a device}\n";
  text += "interface {value=" + std::string(kExtcapDemo) + "}{display=VEQ: demo line}\n";
  return text;
}

platform::Result<std::string> ExtcapDlts(const ExtcapCall& call) {
  if (!Known(call.interface)) return UnknownInterface(call);
  return std::string("dlt {number=250}{name=RTAC_SERIAL}{display=RTAC serial}\n");
}

platform::Result<std::string> ExtcapConfig(const ExtcapCall& call) {
  if (!Known(call.interface)) return UnknownInterface(call);
  std::string text;
  // Numbers run from 0 without gaps over the arguments actually offered: "--baud" is 0 for the
  // demo line, 1 for a tap and 2 for a Y cable.
  int number = 0;
  const bool needsDevice = call.interface == kExtcapDevice || call.interface == kExtcapYCable ||
                           call.interface == kExtcapTap;
  if (needsDevice) {
    text += Arg(number++, "--device", "Device", "string",
                "{tooltip=The serial device, as /dev/ttyUSB0 or /dev/serial/by-id/...}"
                "{required=true}");
  }
  if (call.interface == kExtcapYCable) {
    text += Arg(number++, "--device2", "Device of the other direction", "string",
                "{tooltip=The second device of the Y cable: its bytes are TX}{required=true}");
  }
  // Kept because each value entry below must repeat the number of the selector it belongs to.
  const int baud = number++;
  text += Arg(baud, "--baud", "Bit rate", "selector", "{tooltip=Bits per second}");
  for (const std::string_view rate : BaudRateTexts()) {
    text += "value {arg=" + std::to_string(baud) + "}{value=" + std::string(rate) +
            "}{display=" + std::string(rate) + "}" + (rate == "9600" ? "{default=true}" : "") +
            "\n";
  }
  text += Arg(number++, "--line", "Data bits, parity, stop bits", "string",
              "{default=8N1}{validation=^[78][NEOMSneoms][12]$}"
              "{tooltip=As 8N1, 7E1, 8O2, 8M1 or 8S1}");
  text += Arg(number++, "--gap", "Frame gap (ms)", "string",
              "{default=auto}{tooltip=Silence that ends a frame, in milliseconds, or auto: "
              "3.5 character times (Modbus RTU)}");
  return text;
}

platform::Result<CommandLine> ExtcapCommandLine(const ExtcapCall& call,
                                                const DeviceProbe& isCharDevice) {
  if (!Known(call.interface)) return UnknownInterface(call);
  if (call.fifo.empty()) return platform::Failure{"--capture needs --fifo"};
  std::vector<std::string> args = {"--headless", "--pcap", call.fifo};
  // An empty setting leaves its option out, so ParseCommandLine sees it as not given. Required
  // devices are therefore tested before add is called.
  const auto add = [&](std::string option, const std::string& value) {
    if (value.empty()) return;
    args.push_back(std::move(option));
    args.push_back(value);
  };
  if (IsListedDevice(call.interface)) {
    add("--com1", call.interface.substr(kExtcapDevicePrefix.size()));
  } else if (call.interface == kExtcapDemo) {
    args.emplace_back("--demo");
  } else {
    if (call.device.empty()) return platform::Failure{call.interface + ": give --device"};
    add("--com1", call.device);
    if (call.interface == kExtcapTap) add("--com2", "tap");
    if (call.interface == kExtcapYCable) {
      if (call.device2.empty()) return platform::Failure{call.interface + ": give --device2"};
      add("--com2", call.device2);
    }
  }
  add("--baud", call.baud);
  add("--line", call.line);
  add("--gap", call.gap);
  // The settings are checked only here, and a parse error goes back to the caller as it is. A tap
  // on /dev/ttyUSB0 with fifo /tmp/f and rate 9600 arrives as "--headless --pcap /tmp/f --com1
  // /dev/ttyUSB0 --com2 tap --baud 9600".
  return ParseCommandLine(args, isCharDevice);
}

}  // namespace veq::shell
