#include <gtest/gtest.h>

#include "shell/CommandLine.h"

namespace veq::shell {
namespace {

CommandLine Parsed(const std::vector<std::string>& args) {
  auto result = ParseCommandLine(args);
  EXPECT_TRUE(result) << result.error();
  return result ? *result : CommandLine{};
}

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
      {{std::string(50, 'x')}, std::string(38, 'x'), true},
      {{"--", "--odd-name"}, "--odd-name", true},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parsed(c.args);
    EXPECT_EQ(line.ConfigName(), c.name);
    EXPECT_EQ(line.ConfigNameGiven(), c.given);
  }
}

TEST(CommandLine, DevicesInBothForms) {
  const CommandLine line = Parsed({"--com1", "/dev/ttyUSB0", "--com2=pty", "--printer=|lpr"});
  EXPECT_EQ(line.com1, "/dev/ttyUSB0");
  EXPECT_EQ(line.com2, "pty");
  EXPECT_EQ(line.printer, "|lpr");
}

TEST(CommandLine, DemoFillsOnlyChannelsWithoutADevice) {
  EXPECT_EQ(Parsed({"--demo"}).com1, "demo");
  EXPECT_EQ(Parsed({"--demo"}).com2, "demo");
  const CommandLine line = Parsed({"--demo", "--com1", "pty"});
  EXPECT_EQ(line.com1, "pty");
  EXPECT_EQ(line.com2, "demo");
}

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
  };
  for (const Case& c : cases) {
    auto result = ParseCommandLine(c.args);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error(), c.message);
  }
}

}  // namespace
}  // namespace veq::shell
