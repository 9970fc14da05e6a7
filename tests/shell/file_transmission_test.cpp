/*
 * Drives the file transmission through the whole application on a simulated rig. Keys and port
 * events are scheduled first, then RunFor plays them on the simulated clock, and afterwards the
 * tests look at the bytes that left COM1, the texts that were on the screen and the log files. The
 * cases are a file sent to its end, a device lost midway, names refused because a log or the
 * capture has them open, and the effect on a log line in progress.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Keyboard.h"
#include "shell/Application.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using platform::KeyStroke;
using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
// The Alt function keys have consecutive scan codes, so Alt F4 is three after Alt F1. The
// character is 0, as the key is told by its scan code.
constexpr KeyStroke kAltF4{0, platform::kScanAltF1 + 3};
constexpr KeyStroke kEsc{platform::kKeyEsc, 0};

// The name editor opens with a name already in it, so ten backspaces come first; that is enough
// for the seven characters of VEQ.LOG. The strokes share one time and are taken in the order they
// were put in.
void TypeAt(ShellRig& rig, int64_t ns, std::string_view text) {
  for (int i = 0; i < 10; ++i) rig.keys.At(ns, KeyStroke{platform::kKeyBackspace, 0});
  for (const char c : text) rig.keys.At(ns, KeyStroke{static_cast<uint8_t>(c), 0});
  rig.keys.At(ns, KeyStroke{platform::kKeyEnter, 0});
}

std::string Sent(const platform::SimSerialPort& port) {
  std::string text;
  for (const auto& s : port.Sent()) text.push_back(static_cast<char>(s.byte));
  return text;
}

TEST(FileTransmission, AltF4ListsTheFilesSendsTheChosenOneAndReturnsToTheMainScreen) {
  ShellRig rig;
  rig.files.Put("HELLO.TXT", "hello");
  rig.files.Put("OTHER.BIN", "x");
  Application& app = rig.Build();
  app.StartUp();
  rig.RunFor(100 * kMs);
  // Kept before the dialog opens, to prove at the end that the main screen's frame came back
  // unchanged.
  const std::string frameRow = rig.Row(3);
  rig.keys.At(rig.In(10 * kMs), kAltF4);
  TypeAt(rig, rig.In(20 * kMs), "HELLO.TXT");
  // By now the five bytes have gone out, so this Esc answers "hit any key" and does not abort
  // anything.
  rig.keys.At(rig.In(100 * kMs), kEsc);
  rig.RunFor(500 * kMs);
  EXPECT_EQ(Sent(rig.com1), "hello");
  // The listing and the offered name were on the screen.
  EXPECT_TRUE(rig.terminal.Showed(3, 4, "HELLO.TXT"));
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Transmitt file: VEQ.LOG"));
  EXPECT_TRUE(rig.terminal.Showed(4, 12, "Transmission done, hit any key"));
  EXPECT_EQ(rig.Row(3), frameRow);
  EXPECT_EQ(rig.Row(2, 3, 5), "HEX");
  EXPECT_EQ(app.FileTransmit().TransmitFileName(), "HELLO.TXT");
}

TEST(FileTransmission, ADeviceLostMidwayIsSaidAtOnceAndEscEndsWithAborted) {
  ShellRig rig;
  rig.files.Put("BIG.BIN", std::string(1000, 'b'));
  Application& app = rig.Build();
  app.StartUp();
  // With 1 ms for a character the 1000 bytes need about a second, so the loss at 300 ms falls in
  // the middle of the file.
  app.Transmit().SetCharDelayMs(1);
  rig.keys.At(rig.In(10 * kMs), kAltF4);
  TypeAt(rig, rig.In(20 * kMs), "BIG.BIN");
  const int64_t lost = rig.In(300 * kMs);
  rig.timeline.At(lost, [&] { rig.com1.SetLost("Device lost: Input/output error"); });
  std::string told;
  // Row 24 is read 100 ms after the loss and long before the first Esc at 2000 ms, which proves
  // that the message needs no key to appear.
  rig.timeline.At(lost + 100 * kMs, [&] {
    app.Toolkit().Present();
    const platform::Frame& frame = rig.terminal.LastFrame();
    for (int column = 2; column <= 55; ++column) {
      told.push_back(static_cast<char>(frame.At(column, 24).ch));
    }
  });
  rig.keys.At(lost + 2000 * kMs, kEsc);
  rig.keys.At(lost + 2500 * kMs, kEsc);
  rig.RunFor(3000 * kMs);
  EXPECT_EQ(told.substr(0, 50), "COM1 device lost: Input/output error: /dev/ttyUSB0");
  EXPECT_LT(rig.com1.Sent().size(), 1000u);
  EXPECT_TRUE(rig.terminal.Showed(4, 12, "Transmission aborted, hit any key"));
}

TEST(FileTransmission, TheOpenLogIsRefusedAndAMissingDeviceIsNamed) {
  {
    ShellRig rig;
    rig.files.Put("VEQ.LOG", "log");
    Application& app = rig.Build();
    app.StartUp();
    rig.keys.At(rig.In(5 * kMs), KeyStroke{0, platform::LetterScan('L')});
    rig.keys.At(rig.In(10 * kMs), kAltF4);
    // Typed in small letters although the log is VEQ.LOG: the comparison must ignore case, while
    // the message repeats the name as it was typed.
    TypeAt(rig, rig.In(20 * kMs), "veq.log");
    rig.RunFor(5000 * kMs);
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "Logging to <veq.log> must be turned OFF"));
    EXPECT_TRUE(rig.com1.Sent().empty());
  }
  {
    ShellRig rig;
    // A null port stands for a COM1 without a device; the dialog must stop before it asks for a
    // name.
    Application& app = rig.Build({}, PortDevice{nullptr, "", "none", false});
    app.StartUp();
    rig.keys.At(rig.In(10 * kMs), kAltF4);
    rig.RunFor(5000 * kMs);
    EXPECT_TRUE(
        rig.terminal.Showed(2, 24, "No device on COM1: start with --com1 DEVICE or --demo"));
    // Nothing was asked: the listing never came.
    EXPECT_FALSE(rig.terminal.Showed(2, 24, "Transmitt file: "));
  }
}

TEST(FileTransmission, TheCaptureFileIsRefusedLikeTheLogs) {
  ShellRig rig;
  Application& app = rig.Build({"--capture", "run.csv"});
  app.StartUp();
  rig.RunFor(5000 * kMs);
  rig.keys.At(rig.In(10 * kMs), kAltF4);
  TypeAt(rig, rig.In(20 * kMs), "RUN.CSV");
  rig.RunFor(5000 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Logging to <RUN.CSV> must be turned OFF"));
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(FileTransmission, TheHalfBuiltLogLineIsLoggedBeforeTheWindowIsCleared) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const KeyStroke altL{0, platform::LetterScan('L')};
  rig.keys.At(rig.In(5 * kMs), altL);
  const uint8_t bytes[] = {'a', 'b', 'c'};
  // Three bytes do not fill a log line, so they still wait in it when Alt F4 comes 10 ms later. In
  // the log they stand in hex, as 61 62 63.
  rig.com1.ScheduleBytes(rig.In(10 * kMs), bytes);
  rig.keys.At(rig.In(20 * kMs), kAltF4);
  rig.keys.At(rig.In(30 * kMs), kEsc);  // leaves the name editor: nothing is sent
  rig.keys.At(rig.In(40 * kMs), altL);
  rig.RunFor(100 * kMs);
  const std::optional<std::string> log = rig.files.Contents("VEQ.LOG");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("61 62 63"), std::string::npos) << *log;
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(FileTransmission, OpeningItWritesNoEmptyLineIntoTheLog) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  const KeyStroke altL{0, platform::LetterScan('L')};
  rig.keys.At(rig.In(5 * kMs), altL);
  rig.keys.At(rig.In(20 * kMs), kAltF4);
  rig.keys.At(rig.In(30 * kMs), kEsc);
  rig.keys.At(rig.In(40 * kMs), altL);
  rig.RunFor(100 * kMs);
  const std::optional<std::string> log = rig.files.Contents("VEQ.LOG");
  ASSERT_TRUE(log.has_value());
  // The STARTED line, the STOPPED line and the empty line after it: nothing between them.
  EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 3) << *log;
}

}  // namespace
}  // namespace veq::shell
