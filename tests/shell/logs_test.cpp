// The logs driven from the main screen's keys, through the main loop and the quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/FatalError.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
constexpr uint8_t kScanAltB = platform::LetterScan('B');
constexpr uint8_t kScanAltL = platform::LetterScan('L');
constexpr uint8_t kScanAltP = platform::LetterScan('P');
// Counted from Alt F1, as the scan codes follow one another: Alt F8 is seven further and Alt F9
// eight.
constexpr uint8_t kScanAltF8 = platform::kScanAltF1 + 7;
constexpr uint8_t kScanAltF9 = platform::kScanAltF1 + 8;
constexpr platform::KeyStroke kEsc{27, 0, false};

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}

const std::string kFileStarted = "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STARTED: ";
const std::string kFileStopped = "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STOPPED: ";

// The lines of a log file without their CR LF, each checked to end with one.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end - start));
  }
  EXPECT_EQ(start, file.size()) << "a line without its CR LF";
  return lines;
}

TEST(Logs, KeysSwitchTheLogsAndTheQuitStopsThemInOrder) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  // One key for each pass, so that a log is switched on before the next key is looked at. The file
  // log starts first and the printer log last.
  for (const uint8_t scan : {kScanAltL, kScanAltB, kScanAltP}) {
    rig.keyboard.Push(Extended(scan));
    app.MainLoopPass();
  }
  EXPECT_TRUE(rig.files.Contents("VEQ.LOG"));
  const uint8_t bytes[] = {'H', 'i', 0x00, 0xFF};
  rig.com1.DeliverNow(bytes);
  rig.RunFor(50 * kMs);
  // Written out once the loop went idle, with no quit yet.
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), std::string("Hi\0\xFF", 4));
  rig.keys.At(rig.In(10 * kMs), kEsc);
  rig.keys.At(rig.In(20 * kMs), Char('y'));
  EXPECT_EQ(app.Run(), 0);

  const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, kFileStarted.size()), kFileStarted);
  // Four bytes take three characters each in the hex part, which is padded so that the text part
  // keeps its column. In the text 00 is shown as a point, while FF stays as it is.
  EXPECT_EQ(lines[1], " 48 69 00 FF" + std::string(38, ' ') + "   Hi.\xFF");
  EXPECT_EQ(lines[2].substr(0, kFileStopped.size()), kFileStopped);
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(rig.files.OpenCount("VEQ.LOG") + rig.files.OpenCount("VEQ_BIN.LOG"), 0);
  // The printer had the page length, its header, the line the file log's stop wrote out, its
  // footer and an empty line.
  const std::string& printed = rig.printer.Bytes();
  // The literal is split because a hex escape takes all the hex digits that follow: in one piece,
  // the C would be read as part of the first number. The last byte, 0x46, is the page length of 70
  // lines.
  EXPECT_EQ(printed.substr(0, 3),
            "\x1B"
            "C"
            "\x46");
  const std::vector<std::string> printedLines = Lines(printed.substr(3));
  ASSERT_EQ(printedLines.size(), 4u);
  EXPECT_NE(printedLines[0].find("TRANSACTION LOG ON PRINTER STARTED:  "), std::string::npos);
  // The printer gets the same data line as the file, since both logs share the line being built.
  EXPECT_EQ(printedLines[1], lines[1]);
  EXPECT_NE(printedLines[2].find("TRANSACTION LOG ON PRINTER STOPPED:  "), std::string::npos);
  EXPECT_EQ(printedLines[3], "");
  EXPECT_FALSE(app.Logs().Ascii().AsciiLogOn());
}

TEST(Logs, WithoutAPrinterAltPOnlyRingsTheBell) {
  ShellRig rig;
  rig.withPrinter = false;
  Application& app = rig.Build();
  app.StartUp();
  // Earlier bells would spoil an absolute count, so the test compares with the number before the
  // key.
  const int bells = rig.terminal.BellCount();
  rig.keyboard.Push(Extended(kScanAltP));
  app.MainLoopPass();
  rig.RunFor(20 * kMs);
  EXPECT_EQ(rig.terminal.BellCount(), bells + 1);
  EXPECT_FALSE(app.Logs().Ascii().AsciiLogOn());
}

TEST(Logs, CommittedToTheDiskEveryElevenSeconds) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltB));
  app.MainLoopPass();
  const uint8_t bytes[] = {'1', '2'};
  rig.com1.DeliverNow(bytes);
  rig.RunFor(100 * kMs);
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), "12");
  // Written is not yet committed: the bytes are in the file after 100 ms, but a power loss would
  // still take them. SyncedContents shows just what has been synced.
  EXPECT_EQ(rig.files.SyncedContents("VEQ_BIN.LOG"), "");
  // Longer than the eleven seconds between commits, with some room for the loop to come round.
  rig.RunFor(12'500 * kMs);
  EXPECT_EQ(rig.files.SyncedContents("VEQ_BIN.LOG"), "12");
}

TEST(Logs, CommittedWhileADialogGoesOnReceiving) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltB));
  app.MainLoopPass();
  const uint8_t bytes[] = {'1', '2'};
  std::optional<std::string> synced;
  // The line setup (F1) shows and logs what arrives while it is open.
  rig.keys.At(rig.In(10 * kMs), Extended(platform::kScanF1));
  rig.timeline.At(rig.In(50 * kMs), [&] { rig.com1.DeliverNow(bytes); });
  // Read 100 ms before the Esc closes the line setup, so a commit made on return to the main loop
  // could not make this pass.
  rig.timeline.At(rig.In(12'600 * kMs), [&] { synced = rig.files.SyncedContents("VEQ_BIN.LOG"); });
  rig.keys.At(rig.In(12'700 * kMs), kEsc);
  rig.RunFor(13'000 * kMs);
  EXPECT_EQ(synced, "12");
}

// What the ring holds when the analyzer is told to end goes to the logs and the capture before
// they close, whichever way the ending comes.
TEST(Logs, AQuitTakesWhatTheRingHoldsIntoTheLogsAndTheCapture) {
  constexpr int kBytes = 1000;
  // The request is made before the wake-up, so the loop finds it when it stops waiting. Notify is
  // needed because an idle loop may be asleep with nothing else to wake it.
  const auto signal = [](ShellRig& rig) {
    rig.app->RequestQuit();
    rig.waiter.Notify();
  };
  struct Case {
    const char* how;
    std::vector<platform::KeyStroke> before;  // keys typed before the bytes come
    std::function<void(ShellRig&)> quit;      // at the moment they come
  } cases[] = {
      {"confirmed quit",
       {},
       [](ShellRig& rig) {
         rig.keyboard.Push(kEsc);
         rig.keyboard.Push(Char('y'));
       }},
      {"signal", {}, signal},
      {"signal in a dialog", {Extended(platform::kScanF1 + 2)}, signal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ShellRig rig;
    Application& app = rig.Build({"--capture", "run.csv"});
    rig.keys.At(rig.In(10 * kMs), Extended(kScanAltB));
    for (const platform::KeyStroke& key : c.before) rig.keys.At(rig.In(20 * kMs), key);
    rig.timeline.At(rig.In(100 * kMs), [&] {
      const std::vector<uint8_t> bytes(kBytes, 'x');
      // The bytes arrive and the quit is asked for within one event, so the loop gets no turn
      // between them and the bytes are still unread when the ending begins.
      rig.com1.DeliverNow(bytes);
      c.quit(rig);
    });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), std::string(kBytes, 'x'));
    const std::string captured = rig.files.Contents("run.csv").value_or("");
    // A thousand bytes must give 1001 line ends: a row for each byte and one line besides. With
    // fewer, the end of the ring was lost.
    EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), kBytes + 1);
  }
}

TEST(Logs, AFailedWriteEndsWithTheDiskFullStop) {
  ShellRig rig;
  Application& app = rig.Build();
  rig.files.Put("VEQ_BIN.LOG", "");
  rig.keys.At(rig.In(100 * kMs), Extended(kScanAltB));
  rig.timeline.At(rig.In(200 * kMs), [&] {
    // The space runs out after the log has been opened, so it is the write that fails and not the
    // opening. Of the five bytes three fit, which is why the file ends with abc.
    rig.files.SetFreeSpace(3);
    const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e'};
    rig.com1.DeliverNow(bytes);
  });
  // The stop is an orderly end with exit code 1 and not an exception, so the screen and the ports
  // can be checked afterwards.
  EXPECT_EQ(app.Run(), 1);
  EXPECT_TRUE(app.DiskFullStopped());
  // In code page 437, 0x84 is the letter a with two dots.
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Disken \x84r full"));
  // The bytes that fitted are in the file.
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), "abc");
  // The screen was closed and the ports released.
  EXPECT_EQ(rig.Row(12), std::string(80, ' '));
  EXPECT_FALSE(app.Driver().PrimaryOpen());
}

TEST(Logs, ALogThatCannotBeOpenedStaysOffAndTheSessionGoesOn) {
  ShellRig rig;
  Application& app = rig.Build({"--capture", "run.csv"});
  rig.files.Fail(platform::FileOp::Open, "VEQ.LOG", EACCES);
  rig.files.Fail(platform::FileOp::Open, "run.csv", EROFS);
  // Both messages appear on row 24. Five seconds after the start the one about the capture has had
  // its time, so the two do not get in each other's way.
  rig.keys.At(rig.In(5000 * kMs), Extended(kScanAltL));
  rig.keys.At(rig.In(10000 * kMs), kEsc);
  rig.keys.At(rig.In(10010 * kMs), Char('y'));
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot open run.csv: Read-only file system"));
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot open VEQ.LOG: Permission denied"));
  EXPECT_FALSE(app.Log().FileLogOn);
  EXPECT_FALSE(app.Logs().Capture().On());
}

TEST(Logs, APrinterThatFailsEndsInTheFatalScreenWithItsNameAndReason) {
  ShellRig rig;
  Application& app = rig.Build();
  rig.keys.At(rig.In(100 * kMs), Extended(kScanAltP));
  rig.timeline.At(rig.In(150 * kMs), [&] {
    // The log was switched on at 100 ms with a working printer, so its header went through. The
    // writes that fail are those made when the second Alt P switches it off.
    rig.printer.FailWrites(platform::Failure{"|lpr: Broken pipe", EPIPE});
  });
  rig.keys.At(rig.In(200 * kMs), Extended(kScanAltP));
  try {
    app.Run();
    // FAIL leaves the test when Run returns normally. It throws nothing itself, so the handler
    // below cannot take it for the expected error.
    FAIL() << "no failure";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Code(), RunTimeCodeForErrno(EPIPE, true));
    // std::current_exception gives the error just while it is being handled, so the reason has to
    // be asked for inside this block.
    EXPECT_EQ(RunTimeReason(std::current_exception()), "|lpr: Broken pipe");
  }
}

TEST(Logs, APrinterThatIsNotReadyLosesItsLinesAndTheQuitStillEndsWithZero) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltP));
  app.MainLoopPass();
  ASSERT_TRUE(app.Log().PrinterLogOn);
  // The printer command ended: not ready, and a write would fail.
  rig.printer.SetStatus(platform::kPrinterSelected | platform::kPrinterIoError);
  rig.printer.FailWrites(platform::Failure{"|lpr: Broken pipe", EPIPE});
  // Drops the page length and the header printed so far. The empty result at the end then proves
  // that neither the lines nor the footer were sent.
  rig.printer.ClearBytes();
  const uint8_t bytes[] = {'a', '\n', 'b', '\n'};
  rig.com1.DeliverNow(bytes);
  rig.RunFor(50 * kMs);
  // A device line too, and the message it brings goes by.
  rig.com1.SetLost("Device lost: Input/output error");
  rig.RunFor(6000 * kMs);
  rig.keys.At(rig.In(10 * kMs), kEsc);
  rig.keys.At(rig.In(20 * kMs), Char('y'));
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(rig.printer.Bytes(), "");
}

TEST(Logs, AltF8AndAltF9OpenTheirScreens) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  std::string title;
  std::string prompt;
  rig.keys.At(rig.In(10 * kMs), Extended(kScanAltF8));
  rig.timeline.At(rig.In(20 * kMs), [&] { title = rig.Row(5, 2, 42); });
  // The plus raises the split limit from its start value, which the test reads back as 10 KB at
  // the end.
  rig.keys.At(rig.In(30 * kMs), Char('+'));
  rig.keys.At(rig.In(40 * kMs), kEsc);
  rig.keys.At(rig.In(50 * kMs), Extended(kScanAltF9));
  rig.timeline.At(rig.In(60 * kMs), [&] { prompt = rig.Row(24, 3, 53); });
  // Neither A, B nor ENTER, so the question closes. The status line with COM1 is then back on row
  // 24.
  rig.keys.At(rig.In(70 * kMs), Char('x'));
  rig.RunFor(100 * kMs);
  EXPECT_EQ(title, "                           SPLIT FILE LOG");
  EXPECT_EQ(prompt, "Clear (A)scii or (B)inary logfile, ENTER for both: ");
  EXPECT_EQ(app.Log().SplitLimitKb, 10);
  EXPECT_EQ(rig.Row(24, 3, 7), "COM1 ");
}

TEST(Logs, ADeviceThatGoesAndComesBackIsToldOnRow24AndInTheLogs) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltL));
  app.MainLoopPass();
  const uint8_t bytes[] = {'a', 'b'};
  rig.com1.DeliverNow(bytes);
  rig.RunFor(50 * kMs);
  rig.com1.SetLost("Device lost: Input/output error");
  // The state of the port is looked at about once a second, so 1200 ms are sure to contain one
  // look.
  rig.RunFor(1200 * kMs);
  // In code page 437 the bytes B5 and C6 are the ends of a double frame line, which hold the title
  // between them.
  EXPECT_EQ(rig.Row(1, 3, 15), "\xB5 COM1 lost \xC6");
  rig.RunFor(5000 * kMs);
  rig.com1.Reconnect();
  rig.RunFor(1200 * kMs);
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "COM1 reconnected: /dev/ttyUSB0"));
  EXPECT_EQ(rig.Row(1, 3, 23), "\xB5 COM1 /dev/ttyUSB0 \xC6");

  const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
  // The STARTED line, the data line, the LOST line and the RECONNECTED line. No STOPPED line, as
  // the log is still on.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 3), " 61");
  // The line received so far ends where the device went.
  const std::string lost = "                 VEQ V4.05  COM1 LOST: ";
  EXPECT_EQ(lines[2].substr(0, lost.size()), lost);
  EXPECT_TRUE(lines[2].ends_with(" Device lost: Input/output error: /dev/ttyUSB0")) << lines[2];
  const std::string back = "                 VEQ V4.05  COM1 RECONNECTED: ";
  EXPECT_EQ(lines[3].substr(0, back.size()), back);
  EXPECT_TRUE(lines[3].ends_with(" /dev/ttyUSB0")) << lines[3];
}

TEST(Logs, EveryLossIsLoggedAlsoOneThatWasOverBeforeTheNextLook) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltL));
  app.MainLoopPass();
  rig.RunFor(1200 * kMs);
  // Three short outages within one second, the second while its own message is up.
  for (int i = 0; i < 3; ++i) {
    rig.com1.SetLost("Device lost: Input/output error");
    rig.com1.Reconnect();
  }
  rig.RunFor(1200 * kMs);
  rig.com1.SetLost("Device lost: end of file");
  rig.RunFor(1200 * kMs);
  const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    if (line.find(" LOST: ") != std::string::npos) events.push_back("LOST");
    if (line.find(" RECONNECTED: ") != std::string::npos) events.push_back("RECONNECTED");
  }
  // Three pairs from the short outages, in order, and the last loss without a return. Merged
  // outages would give fewer.
  EXPECT_EQ(events, (std::vector<std::string>{"LOST", "RECONNECTED", "LOST", "RECONNECTED", "LOST",
                                              "RECONNECTED", "LOST"}));
  EXPECT_TRUE(lines.back().ends_with(" Device lost: end of file: /dev/ttyUSB0")) << lines.back();
  EXPECT_EQ(rig.Row(1, 3, 15), "\xB5 COM1 lost \xC6");
}

// A rig whose COM1 has a name of the test's.
struct NamedPortRig : ShellRig {
  // The base class is built before the members, so its clock already exists when the port takes
  // its pointer.
  explicit NamedPortRig(const std::string& name) : port(name, &clock) {}
  // A derived class's members are destroyed before its base. Without the reset the application,
  // held by the base, would outlive the port it uses.
  ~NamedPortRig() { app.reset(); }  // the application lets go of the port first
  platform::SimSerialPort port;
};

TEST(Logs, TheLostLineKeepsALongAddress) {
  // 79 characters, nearly a screen row by itself. With the heading, the time and the reason the
  // log line passes 100, so cutting it at the width of the screen would lose the end of the path.
  const std::string path =
      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-with-a-long-name";
  NamedPortRig rig(path);
  platform::SimSerialPort& port = rig.port;
  Application& app = rig.Build({}, PortDevice{&port, "", path, false});
  app.StartUp();
  rig.keyboard.Push(Extended(kScanAltL));
  app.MainLoopPass();
  port.SetLost("Device lost: Input/output error");
  rig.RunFor(1200 * kMs);
  const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(lines.back().size(), 100u);
  EXPECT_TRUE(lines.back().ends_with(" Device lost: Input/output error: " + path)) << lines.back();
}

TEST(Logs, ARemotePortShowsConnectingUntilItHasConnected) {
  NamedPortRig rig("tcp:10.1.1.1:23");
  platform::SimSerialPort& port = rig.port;
  // Set before the application is built, so that its first look already finds the port connecting.
  port.SetConnecting(true);
  PortDevice device{&port, "", "tcp:10.1.1.1:23", false};
  device.remote = true;
  Application& app = rig.Build({}, device);
  app.StartUp();
  app.MainLoopPass();
  EXPECT_EQ(rig.Row(1, 3, 37), "\xB5 COM1 connecting tcp:10.1.1.1:23 \xC6");
  port.SetConnecting(false);
  rig.RunFor(1200 * kMs);
  // The row is read one column past the title: the title ends at column 26, and CD at 27 is the
  // frame line, drawn again where the longer "connecting" title stood.
  EXPECT_EQ(rig.Row(1, 3, 27), "\xB5 COM1 tcp:10.1.1.1:23 \xC6\xCD");
}

}  // namespace
}  // namespace veq::shell
