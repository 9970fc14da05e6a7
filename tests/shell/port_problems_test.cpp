/*
 * Checks how trouble with a serial port is told on row 24, where a message covers the status line
 * until its time is up or a key is pressed, and repeats are counted instead of told anew. Each
 * test builds an Application on simulated ports, starts it, and sets faults or schedules keys and
 * bytes against a simulated clock. RunFor then plays them, so whatever is scheduled must be in
 * place before the run that covers its time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Application.h"
#include "support/shell_rig.h"
#include "support/toolkit_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;

platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}

std::string Sent(const platform::SimSerialPort& port) {
  std::string text;
  for (const auto& sent : port.Sent()) text.push_back(static_cast<char>(sent.byte));
  return text;
}

// Presents first so that the last frame is current, and reads the terminal's frame, where a
// message lies over the status line. Both end columns are included: 3 to 35 gives 33 characters,
// the length of kStatus.
std::string Presented(ShellRig& rig, int row, int from, int to) {
  rig.Present();
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(rig.terminal.LastFrame().At(column, row).ch));
  }
  return text;
}

constexpr std::string_view kCreated = "COM1 is /dev/ttyUSB0: open it as a serial device";
constexpr std::string_view kStatus = "COM1 9600 8 N 1  NL>0AH  RTS DTR ";

TEST(PortProblems, WhatLimitsAPortsStampsIsToldOnceAtTheStart) {
  ShellRig rig;
  rig.com2.SetStampLimit("stamps +-1 ms: USB latency timer");
  Application& app = rig.Build({}, {}, PortDevice{&rig.com2, "", "/dev/ttyUSB1", false});
  app.StartUp();
  const std::string_view told = "COM2 stamps +-1 ms: USB latency timer";
  EXPECT_EQ(Presented(rig, 24, 2, 2 + static_cast<int>(told.size()) - 1), told);
  rig.RunFor(10'000 * kMs);
  EXPECT_EQ(Presented(rig, 24, 3, 35), kStatus);
}

// A message on row 24 holds up nothing: the keys typed under it go to the line, the first of
// them ends it, what arrives is shown, and the clock goes on.
TEST(PortProblems, AStartUpMessageWaitsForNothing) {
  ShellRig rig;
  Application& app = rig.Build({}, PortDevice{&rig.com1, "", "pty", true});
  app.StartUp();
  EXPECT_EQ(Presented(rig, 24, 2, 2 + static_cast<int>(kCreated.size()) - 1), kCreated);
  rig.timeline.At(rig.In(500 * kMs), [&] { rig.clock.SetLocalTime({2024, 5, 6, 7, 8, 9}); });
  const std::vector<uint8_t> data = {'x', 'y', 'z'};
  rig.com1.ScheduleBytes(rig.In(5 * kMs), data);
  rig.keys.At(rig.In(10 * kMs), Char('a'));
  rig.keys.At(rig.In(20 * kMs), Char('b'));
  rig.keys.At(rig.In(30 * kMs), Char('c'));
  // A message left alone still stands after 3890 ms, as the next test shows, so the status line
  // seen after only 1100 ms means that a key ended it.
  rig.RunFor(1100 * kMs);
  EXPECT_EQ(Sent(rig.com1), "abc");
  EXPECT_NE(rig.Row(4).find("78 79 7A"), std::string::npos) << rig.Row(4);
  EXPECT_EQ(rig.Row(24, 58, 65), "07:08:09");
  EXPECT_EQ(Presented(rig, 24, 3, 35), kStatus);
}

TEST(PortProblems, AMessageGoesAfterItsTimeWithTheStatusLineBeneathIt) {
  ShellRig rig;
  Application& app = rig.Build({}, PortDevice{&rig.com1, "", "pty", true});
  app.StartUp();
  std::string before;
  // Looks from inside the run, 10 ms before its end, so the message's time is pinned between 3890
  // and 3900 ms.
  rig.timeline.At(rig.In(3890 * kMs), [&] { before = Presented(rig, 24, 2, 55); });
  rig.RunFor(3900 * kMs);
  EXPECT_EQ(before.substr(0, kCreated.size()), kCreated);
  EXPECT_EQ(Presented(rig, 24, 3, 35), kStatus);
  EXPECT_EQ(rig.terminal.LastFrame(), std::as_const(app.Screen()).Frame());
}

// A server that accepts and closes again and again: each loss and return is shown once with a
// count, and the keys answer at once.
TEST(PortProblems, AFlappingPortIsCountedAndTheKeysAnswerAtOnce) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  for (int i = 0; i < 3; ++i) {
    rig.com1.SetLost("Device lost: Input/output error");
    rig.RunFor(1100 * kMs);
    rig.com1.Reconnect();
    rig.RunFor(1100 * kMs);
  }
  // The path gives up its last character to the count: with /dev/ttyUSB0 in full the text would be
  // 55 characters, and columns 2 to 55 hold 54.
  EXPECT_EQ(Presented(rig, 24, 2, 55), "COM1 device lost: Input/output error: /dev/ttyUSB (x3)");
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  const int64_t esc = rig.In(10 * kMs);
  rig.keys.At(esc, Char(platform::kKeyEsc));
  rig.keys.At(esc + 10 * kMs, Char('y'));
  rig.RunFor(1000 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(27, 12, "Return to DOS? (Y/N)"));
  // The answer comes 10 ms after Esc and ends the run there; without it the clock would have gone
  // on for the full 1000 ms.
  EXPECT_LE(rig.clock.MonotonicNs(), esc + 20 * kMs);
}

TEST(PortProblems, ARunTimeFailureOfADeviceIsShownOnceOnRow24) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const int bells = rig.terminal.BellCount();
  rig.com1.SetProblem("break not sent: Input/output error");
  rig.RunFor(1500 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "COM1 break not sent: Input/output error: /dev/ttyUSB0"));
  EXPECT_EQ(rig.terminal.BellCount(), bells + 1);
  // Once: the message goes after its time and does not come back.
  rig.RunFor(10'000 * kMs);
  EXPECT_EQ(rig.terminal.BellCount(), bells + 1);
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
}

}  // namespace
}  // namespace veq::shell
