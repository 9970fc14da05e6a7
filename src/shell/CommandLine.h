#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace veq::shell {

constexpr std::string_view kDefaultConfigName = "CONFIG.VEQ";

// Data bits, parity and stop bits as the line-parameter codes of the status line.
struct LineCodes {
  uint8_t dataBitsCode = 11;
  uint8_t parityCode = 14;
  uint8_t stopBitsCode = 16;
  bool operator==(const LineCodes&) const = default;
};

// The rates of the status line's table, slowest first.
std::vector<std::string_view> BaudRateTexts();
// The baud-rate code of a rate of the status line's table ("9600", "10470", "115200").
std::optional<uint8_t> BaudCodeOf(std::string_view rate);
// The codes of a line like "8N1", "7E2", "8M1", "8S1" (M mark, S space parity).
std::optional<LineCodes> LineCodesOf(std::string_view line);

// What a DEVICE of --com1 or --com2 names.
enum class DeviceKind {
  Path,     // a tty path
  Pty,      // "pty": a pseudo-terminal created for another program
  Demo,     // "demo": the built-in simulated line
  Tap,      // "tap" (COM2 only): a pseudo-terminal between an application and COM1's device
  Rfc2217,  // "rfc2217:HOST:PORT": a remote port with line control (Telnet COM port control)
  Tcp,      // "tcp:HOST:PORT": a raw TCP stream, no line control
};

struct DeviceSpec {
  DeviceKind kind = DeviceKind::Path;
  std::string host;  // remote kinds only; without the brackets of an IPv6 address
  uint16_t port = 0;
  bool operator==(const DeviceSpec&) const = default;
};

// The kind of a DEVICE, or what is wrong with it (a remote one without a valid HOST:PORT).
platform::Result<DeviceSpec> DeviceSpecOf(std::string_view device);

// Silence before a byte that starts a new HEX line.
struct GapRule {
  bool automatic = false;  // 3.5 character times at the line settings in use
  int64_t us = 0;          // otherwise the silence itself
  bool operator==(const GapRule&) const = default;
};

// "auto" or milliseconds, with up to three decimals ("5", "1.75"), from 0.001 to 60000.
std::optional<GapRule> GapRuleOf(std::string_view text);

// veq [DEVICE [DEVICE]] [CONFIGFILE] [OPTION...]; the options are those of UsageText.
struct CommandLine {
  std::vector<std::string> positional;
  std::string com1;  // "" = no device on that port
  std::string com2;
  std::string printer;
  // Applied at start-up over the defaults.
  std::optional<uint8_t> baudCode;
  std::optional<LineCodes> line;
  std::optional<GapRule> gap;
  std::string capture;     // the capture file; "" = none
  std::string pcap;        // the pcap file; "" = none
  bool headless = false;   // no terminal: record until a signal
  bool logAscii = false;   // --log: VEQ.LOG on at start
  bool logBinary = false;  // --log: VEQ_BIN.LOG on at start
  bool list = false;       // print the serial devices and exit
  bool help = false;
  bool version = false;

  // The configuration file named by exactly one positional parameter, else the default; whole,
  // however long a path (the screen shows its first 38 characters).
  std::string ConfigName() const;
  bool ConfigNameGiven() const { return positional.size() == 1; }
};

// Whether a path is a character device (after its links), as a tty is.
using DeviceProbe = std::function<bool(const std::string& path)>;

// A parse error is the message for the user. An option that takes a value and is followed by
// nothing or by another option ("--com1 --demo") lacks its value. A positional parameter that is
// a device word (pty, demo, rfc2217:..., tcp:...), a /dev/serial/ path or a character device is
// COM1's device, a second one COM2's; the others are the configuration file as before.
platform::Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                               const DeviceProbe& isCharDevice = {});

// The whole text of --help.
std::string UsageText();
// What follows a command-line error: the usage line and where to find the rest.
std::string UsageHint();

}  // namespace veq::shell
