/*
 * Feeds argument lists to ParseCommandLine and compares either the resulting CommandLine or the
 * exact error text. Lists that must parse mostly go through Parsed, while lists that must fail
 * call the parser directly and read error(). The helpers for device words and gaps are also tested
 * on their own, without a command line around them. Most tests are tables, so a new rule usually
 * means a new row, and the expected messages are part of the contract.
 */
#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace veq::shell {
namespace {

// The check is EXPECT because ASSERT cannot be used in a function that returns a value. After a
// failure the default CommandLine is returned, so the test goes on without dereferencing an empty
// result.
CommandLine Parsed(const std::vector<std::string>& args) {
  auto result = ParseCommandLine(args);
  EXPECT_TRUE(result) << result.error();
  return result ? *result : CommandLine{};
}

// Two positional names cancel each other: neither is taken, the default returns and
// ConfigNameGiven is false. An option's value does not count as positional, so "pty" after --com1
// leaves LAB.VEQ as the only one, and "--" turns what follows into a positional even if it begins
// with dashes.
TEST(CommandLine, ConfigNameIsTheOnlyPositionalParameterOrTheDefault) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool given;
  } cases[] = {
      {{}, "CONFIG.VEQ", false},
      {{"LAB.VEQ"}, "LAB.VEQ", true},
      {{"A.VEQ", "B.VEQ"}, "CONFIG.VEQ", false},
      {{"--com1", "pty", "LAB.VEQ"}, "LAB.VEQ", true},
      {{std::string(50, 'x')}, std::string(50, 'x'), true},
      {{"--", "--odd-name"}, "--odd-name", true},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parsed(c.args);
    EXPECT_EQ(line.ConfigName(), c.name);
    EXPECT_EQ(line.ConfigNameGiven(), c.given);
  }
}

TEST(CommandLine, DevicesInBothForms) {
  // Only the first form takes the next argument as the value. After an equals sign the rest is
  // kept as written, including the bar in "|lpr".
  const CommandLine line = Parsed({"--com1", "/dev/ttyUSB0", "--com2=pty", "--printer=|lpr"});
  EXPECT_EQ(line.com1, "/dev/ttyUSB0");
  EXPECT_EQ(line.com2, "pty");
  EXPECT_EQ(line.printer, "|lpr");
}

// The way tio and picocom are started: the device first. Only what names a device moves to a
// port; every other positional parameter keeps its old meaning, the configuration file.
TEST(CommandLine, DeviceArgumentsAreCom1AndCom2) {
  // Replaces the look at the real file system, so the result does not depend on the devices of the
  // machine that runs the test. Only these two paths count as devices here.
  const DeviceProbe probe = [](const std::string& path) {
    return path == "/dev/ttyUSB0" || path == "/dev/pts/7";
  };
  // The by-id path is taken as a device although the probe denies it, and pty, demo, rfc2217: and
  // tcp: need no probe either. A bare "tap" is not a device word in this position, and "PTY" shows
  // that case matters. Devices and the configuration name may come in any order, because a device
  // is taken out before the remaining names are counted.
  struct Case {
    std::vector<std::string> args;
    std::string com1, com2, config;
  } cases[] = {
      {{"/dev/ttyUSB0"}, "/dev/ttyUSB0", "", "CONFIG.VEQ"},
      {{"/dev/ttyUSB0", "/dev/pts/7"}, "/dev/ttyUSB0", "/dev/pts/7", "CONFIG.VEQ"},
      {{"/dev/serial/by-id/usb-FTDI-if00-port0"},
       "/dev/serial/by-id/usb-FTDI-if00-port0",
       "",
       "CONFIG.VEQ"},
      {{"pty", "demo"}, "pty", "demo", "CONFIG.VEQ"},
      {{"rfc2217:127.0.0.1:2000"}, "rfc2217:127.0.0.1:2000", "", "CONFIG.VEQ"},
      {{"tcp:[::1]:4001", "LAB.VEQ"}, "tcp:[::1]:4001", "", "LAB.VEQ"},
      {{"LAB.VEQ", "/dev/pts/7", "--baud", "9600"}, "/dev/pts/7", "", "LAB.VEQ"},
      {{"/dev/ttyUSB0", "--com2", "tap"}, "/dev/ttyUSB0", "tap", "CONFIG.VEQ"},
      {{"--demo", "pty"}, "pty", "demo", "CONFIG.VEQ"},
      // Not a character device, not a device word: a configuration file as always.
      {{"/dev/ttyUSB9"}, "", "", "/dev/ttyUSB9"},
      {{"tap"}, "", "", "tap"},
      {{"PTY"}, "", "", "PTY"},
  };
  for (const Case& c : cases) {
    auto result = ParseCommandLine(c.args, probe);
    ASSERT_TRUE(result) << c.args[0] << ": " << result.error();
    EXPECT_EQ(result->com1, c.com1) << c.args[0];
    EXPECT_EQ(result->com2, c.com2) << c.args[0];
    EXPECT_EQ(result->ConfigName(), c.config) << c.args[0];
  }

  // A positional device and an option for the same port collide in either order, and the message
  // names the positional one. The second device belongs to COM2, so "pty demo --com2 pty"
  // complains about demo. A malformed network device is reported as if it had been given with
  // --com1.
  struct Error {
    std::vector<std::string> args;
    std::string message;
  } errors[] = {
      {{"--com1", "pty", "/dev/ttyUSB0"}, "/dev/ttyUSB0: COM1 already has its device from --com1"},
      {{"/dev/ttyUSB0", "--com1=demo"}, "/dev/ttyUSB0: COM1 already has its device from --com1"},
      {{"pty", "demo", "--com2", "pty"}, "demo: COM2 already has its device from --com2"},
      {{"pty", "demo", "/dev/pts/7"}, "/dev/pts/7: at most two devices, COM1's and COM2's"},
      {{"tcp:host"}, "--com1 tcp:host: give HOST:PORT, as in tcp:127.0.0.1:2000"},
  };
  for (const Error& e : errors) {
    auto result = ParseCommandLine(e.args, probe);
    ASSERT_FALSE(result) << e.message;
    EXPECT_EQ(result.error(), e.message);
  }
}

TEST(CommandLine, DemoFillsOnlyChannelsWithoutADevice) {
  EXPECT_EQ(Parsed({"--demo"}).com1, "demo");
  EXPECT_EQ(Parsed({"--demo"}).com2, "demo");
  // --demo comes first here and still does not displace the device named after it, so the filling
  // has to wait until all options are read.
  const CommandLine line = Parsed({"--demo", "--com1", "pty"});
  EXPECT_EQ(line.com1, "pty");
  EXPECT_EQ(line.com2, "demo");
}

// An empty value counts as a missing one, whether written "--com2=" or as a separate empty
// argument. An argument that looks like an option is not swallowed as a value, since "--com1
// --demo" would otherwise try to open a device called --demo. An abbreviation that fits several
// options is refused with the candidates listed.
TEST(CommandLine, ErrorsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--com1"}, "--com1 needs a value"},
      {{"--com2="}, "--com2 needs a value"},
      {{"--colour"}, "unknown option --colour"},
      {{"--demo=yes"}, "--demo takes no value"},
      // The next option is not the value: "--demo" is no device.
      {{"--com1", "--demo"}, "--com1 needs a value"},
      {{"--printer", "--com2", "pty"}, "--printer needs a value"},
      {{"--com2", "-V"}, "--com2 needs a value"},
      {{"--com1", ""}, "--com1 needs a value"},
      {{"-x"}, "unknown option -x"},
      {{"--help=1"}, "--help takes no value"},
      {{"--com"}, "option --com is ambiguous: --com1, --com2"},
      {{"--com1", "tap"},
       "--com1 tap: the tap is COM2, between an application and the device on COM1 (--com1 "
       "DEVICE --com2 tap)"},
      {{"--com2", "tap"},
       "--com2 tap: the tap needs the device it passes data to on COM1 (--com1 DEVICE)"},
      {{"--com2", "rfc2217:host"},
       "--com2 rfc2217:host: give HOST:PORT, as in rfc2217:127.0.0.1:2000"},
      {{"--com1=tcp::80"}, "--com1 tcp::80: give HOST:PORT, as in tcp:127.0.0.1:2000"},
  };
  for (const Case& c : cases) {
    auto result = ParseCommandLine(c.args);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(CommandLine, OptionsInAnyOrderAndUniqueAbbreviations) {
  // "--dem" is enough for --demo because no other option begins that way. COM1 keeps its pty and
  // the demo goes to COM2 alone.
  const CommandLine line = Parsed({"LAB.VEQ", "--dem", "--com1", "pty", "-V", "-h"});
  EXPECT_EQ(line.ConfigName(), "LAB.VEQ");
  EXPECT_EQ(line.com1, "pty");
  EXPECT_EQ(line.com2, "demo");
  EXPECT_TRUE(line.help);
  EXPECT_TRUE(line.version);
  EXPECT_FALSE(line.list);
  EXPECT_TRUE(Parsed({"--list"}).list);
  EXPECT_EQ(Parsed({"--capture=run.csv"}).capture, "run.csv");
  // A second scan starts afresh.
  EXPECT_FALSE(Parsed({"B.VEQ"}).help);
  EXPECT_EQ(Parsed({"B.VEQ"}).ConfigName(), "B.VEQ");
}

TEST(CommandLine, HeadlessAndTheLogsToSwitchOn) {
  // The logs may be listed in any order, and one that is not listed stays off.
  const CommandLine line = Parsed({"--headless", "--log", "binary,ascii", "--pcap=out.pcap"});
  EXPECT_TRUE(line.headless);
  EXPECT_TRUE(line.logAscii);
  EXPECT_TRUE(line.logBinary);
  EXPECT_EQ(line.pcap, "out.pcap");
  EXPECT_FALSE(Parsed({"--log=ascii"}).logBinary);
  EXPECT_FALSE(Parsed({}).headless);
  // The two lists with commas fail because they hold an empty item. Only the end of the message is
  // compared, which leaves its beginning free to change.
  for (const char* wrong : {"text", "ascii,", "ascii,,binary"}) {
    auto result = ParseCommandLine({"--log", wrong});
    ASSERT_FALSE(result) << wrong;
    EXPECT_TRUE(result.error().ends_with(
        ": the logs are ascii (VEQ.LOG) and binary (VEQ_BIN.LOG), as in --log ascii,binary"))
        << result.error();
  }
}

TEST(CommandLine, DeviceKinds) {
  struct Case {
    const char* device;
    // The fields are kind, host and port. Host and port stay empty and 0 for kinds that are not
    // network addresses.
    DeviceSpec spec;
  } cases[] = {
      {"/dev/ttyUSB0", {DeviceKind::Path, "", 0}},
      {"pty", {DeviceKind::Pty, "", 0}},
      {"demo", {DeviceKind::Demo, "", 0}},
      {"tap", {DeviceKind::Tap, "", 0}},
      {"rfc2217:127.0.0.1:2000", {DeviceKind::Rfc2217, "127.0.0.1", 2000}},
      {"rfc2217:lab-pc.local:65535", {DeviceKind::Rfc2217, "lab-pc.local", 65535}},
      {"tcp:[::1]:7", {DeviceKind::Tcp, "::1", 7}},
      {"ptyx", {DeviceKind::Path, "", 0}},
  };
  // Device words must match as a whole, so "ptyx" is a path. The brackets around an IPv6 host are
  // removed: "tcp:[::1]:7" gives host "::1" and port 7.
  for (const Case& c : cases) {
    const auto spec = DeviceSpecOf(c.device);
    ASSERT_TRUE(spec) << c.device << ": " << spec.error();
    EXPECT_EQ(*spec, c.spec) << c.device;
  }
  // Host and port are both required and the port runs from 1 to 65535 with digits only. An IPv6
  // host without brackets is refused because its colons cannot be told from the one before the
  // port.
  for (const char* wrong : {"tcp:", "tcp:host", "tcp:host:", "tcp::2000", "tcp:host:0",
                            "tcp:host:65536", "tcp:host:20x", "rfc2217:::1:20", "tcp:[]:20"}) {
    EXPECT_FALSE(DeviceSpecOf(wrong)) << wrong;
  }
  EXPECT_EQ(Parsed({"--com1", "/dev/ttyUSB0", "--com2", "tap"}).com2, "tap");
  // The tap needs a device on COM1, and --demo supplies it. The check for the tap must therefore
  // come after the demo has filled the free ports.
  EXPECT_EQ(Parsed({"--demo", "--com2", "tap"}).com1, "demo");
}

TEST(CommandLine, GapInMillisecondsOrAuto) {
  struct Case {
    const char* text;
    // The number is in microseconds: "1.75" ms becomes 1750 and the upper limit of 60000 ms
    // becomes 60,000,000. Three decimals are the finest step, so "1.2345" is refused rather than
    // rounded, and a point needs digits on both sides.
    std::optional<GapRule> rule;
  } cases[] = {
      {"auto", GapRule{true, 0}},
      {"5", GapRule{false, 5000}},
      {"1.75", GapRule{false, 1750}},
      {"0.001", GapRule{false, 1}},
      {"60000", GapRule{false, 60'000'000}},
      {"0", std::nullopt},
      {"60000.001", std::nullopt},
      {"1.2345", std::nullopt},
      {"-1", std::nullopt},
      {"5ms", std::nullopt},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"Auto", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GapRuleOf(c.text), c.rule) << c.text;
  EXPECT_FALSE(Parsed({}).gap.has_value());
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Parsed({"--gap", "auto"}).gap, (GapRule{true, 0}));
  auto wrong = ParseCommandLine({"--gap=0"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "--gap 0: milliseconds from 0.001 to 60000 (as 5 or 1.75), or auto");
}

TEST(CommandLine, HelpNamesEveryOptionAndDeviceKindWithin80Columns) {
  const std::string usage = UsageText();
  EXPECT_TRUE(usage.starts_with("Usage: veq [DEVICE [DEVICE]] [CONFIGFILE]"));
  size_t lineStart = 0;
  // Each turn measures one line without its newline and moves on to the character after it. The
  // limit of 79 leaves the last of 80 columns free.
  for (size_t end; (end = usage.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
    EXPECT_LE(end - lineStart, 79u) << usage.substr(lineStart, end - lineStart);
  }
  // The blanks around PATH, pty, demo and tap make the match a separate word, so "--demo" alone
  // does not satisfy the entry for the demo device.
  for (const char* word : {"--com1 DEVICE",
                           "--com2 DEVICE",
                           "--demo",
                           "--baud RATE",
                           "--line LINE",
                           "--printer TARGET",
                           "--list",
                           "--gap MS|auto",
                           "--capture FILE",
                           "--help",
                           "--version",
                           "  PATH ",
                           "  pty ",
                           "  demo ",
                           "  tap ",
                           "rfc2217:HOST:PORT",
                           "tcp:HOST:PORT",
                           "DTR or RTS",
                           "veq /dev/ttyUSB0",
                           "Esc, then Y quits",
                           "F10 or Alt H opens the help",
                           "F12 then a key acts as Alt"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

// The codes do not follow the order of the rates: 10470 is 25 and 14400 is 24, although both are
// slower than 19200 with 20. A code therefore has to be looked up and cannot be compared as if it
// were a speed.
TEST(CommandLine, BaudRatesOfTheTable) {
  struct Case {
    const char* rate;
    uint8_t code;
  } cases[] = {
      {"110", 2},    {"150", 3},    {"300", 4},    {"600", 5},     {"1200", 6},
      {"2400", 7},   {"4800", 8},   {"9600", 9},   {"10470", 25},  {"14400", 24},
      {"19200", 20}, {"38400", 21}, {"57600", 22}, {"115200", 23},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed({"--baud", c.rate}).baudCode, c.code) << c.rate;
    EXPECT_EQ(Parsed({std::string("--baud=") + c.rate}).baudCode, c.code) << c.rate;
  }
  // No value means that no rate was asked for, which a caller can tell from an explicit --baud
  // 9600.
  EXPECT_FALSE(Parsed({}).baudCode.has_value());
  for (const char* wrong : {"9601", "230400", "0", "fast", "9600 "}) {
    auto result = ParseCommandLine({"--baud", wrong});
    ASSERT_FALSE(result.has_value()) << wrong;
    EXPECT_EQ(result.error(),
              std::string("--baud ") + wrong +
                  ": the rate is one of 110, 150, 300, 600, 1200, 2400, 4800, 9600, 10470, "
                  "14400, 19200, 38400, 57600, 115200");
  }
}

// Seven data bits are code 10 and eight are 11, while N, E, O, M and S are 14, 12, 13, 17 and 18.
// The stop bits run backwards, with 16 for one and 15 for two, so 7O2 is 10, 13, 15. The parity
// letter may be lower case, as in 8s2.
TEST(CommandLine, LinesAsDataBitsParityAndStopBits) {
  struct Case {
    const char* line;
    LineCodes codes;
  } cases[] = {
      {"8N1", {11, 14, 16}}, {"7E1", {10, 12, 16}}, {"7O2", {10, 13, 15}},
      {"8M1", {11, 17, 16}}, {"8S1", {11, 18, 16}}, {"8s2", {11, 18, 15}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed({"--line", c.line}).line, c.codes) << c.line;
  }
  for (const char* wrong : {"9N1", "8X1", "8N3", "8N", "8N1 ", "5N1"}) {
    auto result = ParseCommandLine({std::string("--line=") + wrong});
    ASSERT_FALSE(result.has_value()) << wrong;
    // rfind from position 0 can match only at the very start, so this tests a prefix and leaves
    // the explanation after the colon open.
    EXPECT_EQ(result.error().rfind(std::string("--line ") + wrong + ": ", 0), 0u) << result.error();
  }
}

}  // namespace
}  // namespace veq::shell
