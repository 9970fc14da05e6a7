// Alt P and Alt L with their STARTED and STOPPED lines, and the printer's ready rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/LogFailure.h"
#include "logging/log_rig.h"
#include "platform/linux/LinuxPrinter.h"

namespace veq::logging::testing {
namespace {

const std::string kPrinterStarted =
    "                VEQ V4.05  TRANSACTION LOG ON PRINTER STARTED:  261223 10:20:30\r\n";
// The stop text ends in a second CR LF, so an empty line separates it from whatever is printed
// next.
const std::string kPrinterStopped =
    "                VEQ V4.05  TRANSACTION LOG ON PRINTER STOPPED:  261223 10:20:30\r\n\r\n";
// ESC C followed by a byte sets the page length in lines, here 0x46 = 70. The literal is split
// because C is itself a hexadecimal digit, and "\x1BC" would be read as one escape.
const std::string kPageLength70 =
    "\x1B"
    "C"
    "\x46";

// Bit 0x10 (selected) must be set, and 0x20 (out of paper), 0x08 (I/O error) and 0x01 (time-out)
// must be clear. Bits 0x80 and 0x40 do not decide anything: 0x10 and 0xD0 are both ready, while
// 0x80 alone is not.
TEST(PrinterReady, StatusByteRule) {
  struct Case {
    uint8_t status;
    bool ready;
  };
  const Case cases[] = {
      {0x90, true},   // selected, not busy
      {0x30, false},  // selected, out of paper
      {0x10, true},   // selected, busy
      {0xD0, true},   // acknowledge is not looked at
      {0x80, false},  // not selected
      {0x11, false},  // time-out
      {0x18, false},  // I/O error
  };
  for (const Case& c : cases) {
    // The cast makes a failure show the status as a number; a uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(static_cast<int>(c.status));
    LogRig rig;
    rig.printer.SetStatus(c.status);
    EXPECT_EQ(rig.logs.Printer().PrinterReady(0), c.ready);
    // A printer number above 1 is LPT1.
    EXPECT_EQ(rig.logs.Printer().PrinterReady(7), c.ready);
    // Number 1 is not mapped to LPT1, so it stays not ready even with a status that makes numbers
    // 0 and 7 ready.
    EXPECT_FALSE(rig.logs.Printer().PrinterReady(1));
  }
}

// A length above 99 is cut to 99, so 120 goes out as 0x63, while 12 passes unchanged as 0x0C. With
// the printer out of paper not even the escape is sent.
TEST(PrinterReady, PageLengthAtMost99AndOnlyWhenReady) {
  LogRig rig;
  rig.logs.Printer().SetPageLength(0, 120);
  EXPECT_EQ(rig.printer.Bytes(),
            "\x1B"
            "C"
            "\x63");
  rig.printer.ClearBytes();
  rig.logs.Printer().SetPageLength(0, 12);
  EXPECT_EQ(rig.printer.Bytes(),
            "\x1B"
            "C"
            "\x0C");
  rig.printer.ClearBytes();
  rig.printer.SetStatus(0x30);
  rig.logs.Printer().SetPageLength(0, 12);
  EXPECT_EQ(rig.printer.Bytes(), "");
}

// "Hi" has no line end, so it waits in the line being built until the second toggle pushes it out
// ahead of the stopped line. Hex display takes 3 columns a byte: 6 for the two bytes, 44 blanks up
// to column 50, then 3 blanks and the characters.
TEST(PrinterLog, StartedAndStoppedLinesAroundTheData) {
  LogRig rig(display::DisplayMode::Hex);
  rig.Transactions().TogglePrinterLog();
  EXPECT_TRUE(rig.settings.PrinterLogOn);
  rig.Primary("Hi");
  rig.Transactions().TogglePrinterLog();
  EXPECT_FALSE(rig.settings.PrinterLogOn);
  EXPECT_EQ(rig.printer.Bytes(), kPageLength70 + kPrinterStarted + " 48 69" + std::string(44, ' ') +
                                     "   Hi\r\n" + kPrinterStopped);
  // One draw comes from switching on and one from switching off.
  EXPECT_EQ(rig.indicatorDraws, 2);
  // The file log is not touched.
  EXPECT_FALSE(rig.files.Contents("VEQ.LOG"));
}

// The statuses are out of paper, not selected, and selected with both I/O error and time-out. A
// refused start must leave the setting off and send nothing, not even the page length.
TEST(PrinterLog, NotReadyOnlyRingsTheBell) {
  for (const uint8_t status : {uint8_t{0x30}, uint8_t{0x80}, uint8_t{0x19}}) {
    LogRig rig;
    rig.printer.SetStatus(status);
    const int bells = rig.ui.terminal.BellCount();
    rig.Transactions().TogglePrinterLog();
    rig.ui.toolkit.Present();
    EXPECT_FALSE(rig.settings.PrinterLogOn);
    EXPECT_EQ(rig.printer.Bytes(), "");
    EXPECT_EQ(rig.ui.terminal.BellCount(), bells + 1);
  }
}

TEST(PrinterLog, NoTargetIsNeverReady) {
  platform::NoPrinter none;
  LogPrinter printer(none);
  EXPECT_FALSE(printer.PrinterReady(0));
}

TEST(PrinterLog, FooterDroppedWhileNotReadyAndAFailureWhileReadyIsFatal) {
  LogRig rig;
  rig.Transactions().TogglePrinterLog();
  // Not ready (out of paper; a command that ended reads as an I/O error): the footer is lost
  // like any line, and the log goes off.
  rig.printer.SetStatus(0x30);
  // Writes are made to fail as well, so a footer sent in spite of the status would raise a
  // LogFailure, as in the second half, and could not pass unnoticed.
  rig.printer.FailWrites(platform::Failure{"sim: Broken pipe", EPIPE});
  rig.printer.ClearBytes();
  rig.Transactions().TogglePrinterLog();
  EXPECT_FALSE(rig.settings.PrinterLogOn);
  EXPECT_EQ(rig.printer.Bytes(), "");
  // Ready but failing: the fatal screen.
  rig.printer.SetStatus(platform::kPrinterSelected);
  // The failure is lifted so that the next start gets its header out, then set again before the
  // stop, which makes the stop's output the write that fails.
  rig.printer.FailWrites(std::nullopt);
  rig.Transactions().TogglePrinterLog();
  rig.printer.FailWrites(platform::Failure{"sim: Broken pipe", EPIPE});
  try {
    rig.Transactions().TogglePrinterLog();
    FAIL() << "no failure";
  } catch (const LogFailure& failure) {
    EXPECT_EQ(failure.Error().code, EPIPE);
    EXPECT_TRUE(failure.Writing());
  }
}

TEST(FileLog, TwiceWithoutAFileCreatesHeaderFooterAndEmptyLine) {
  LogRig rig;
  ASSERT_FALSE(rig.files.Contents("VEQ.LOG"));
  rig.Transactions().ToggleFileLog();
  EXPECT_TRUE(rig.settings.FileLogOn);
  rig.Transactions().ToggleFileLog();
  EXPECT_FALSE(rig.settings.FileLogOn);
  EXPECT_EQ(rig.files.Contents("VEQ.LOG"),
            "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STARTED: 261223 10:20:30\r\n"
            "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STOPPED: 261223 10:20:30\r\n"
            "\r\n");
  // Stopping must also close the file, not just write the footer.
  EXPECT_EQ(rig.files.OpenCount("VEQ.LOG"), 0);
}

TEST(FileLog, HalfBuiltLineGoesToBothOutputsWhenEitherStops) {
  LogRig rig(display::DisplayMode::Hex);
  rig.Transactions().ToggleFileLog();
  rig.Transactions().TogglePrinterLog();
  rig.printer.ClearBytes();
  rig.Primary("12345");
  // Five bytes take 15 columns, and 35 blanks fill them up to the same column 50.
  const std::string pending = " 31 32 33 34 35" + std::string(35, ' ') + "   12345\r\n";
  // The unfinished line is shared by both outputs, so the file's stop hands it to the printer too,
  // although the printer log stays on.
  rig.Transactions().ToggleFileLog();
  EXPECT_EQ(rig.printer.Bytes(), pending);
  EXPECT_EQ(rig.files.Contents("VEQ.LOG"), LogRig::Header() + pending + LogRig::Footer());
  // The header of one output never goes to the other.
  rig.printer.ClearBytes();
  rig.Transactions().ToggleFileLog();
  EXPECT_EQ(rig.printer.Bytes(), "");
}

TEST(FileLog, QuitStopsFileThenBinaryThenPrinter) {
  // In this mode the text is logged as it came, without hex columns. The two text logs add CR LF
  // when the unfinished line goes out, while the binary log holds just the three bytes.
  LogRig rig(display::DisplayMode::TtyNoNewline);
  rig.Transactions().TogglePrinterLog();
  rig.Ascii().ToggleBinaryLog();
  rig.Transactions().ToggleFileLog();
  rig.printer.ClearBytes();
  rig.Primary("end");
  rig.Transactions().StopLogsForQuit();
  EXPECT_FALSE(rig.settings.FileLogOn);
  EXPECT_FALSE(rig.settings.BinaryLogOn);
  EXPECT_FALSE(rig.settings.PrinterLogOn);
  // The pending line went out with the file log's stop, so the printer has it once.
  EXPECT_EQ(rig.printer.Bytes(), "end\r\n" + kPrinterStopped);
  EXPECT_EQ(rig.files.Contents("VEQ.LOG"), LogRig::Header() + "end\r\n" + LogRig::Footer());
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), "end");
  EXPECT_EQ(rig.files.OpenCount("VEQ.LOG") + rig.files.OpenCount("VEQ_BIN.LOG"), 0);
}

TEST(PrinterLog, LinesReachAFileTargetWithCrLf) {
  char path[] = "/tmp/veq-printer-XXXXXX";
  // The descriptor is not needed beyond creating the file, because LinuxPrinter opens it by path.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  {
    auto opened = platform::LinuxPrinter::Open(path);
    ASSERT_TRUE(opened) << opened.error();
    LogRig rig(display::DisplayMode::TtyNoNewline);
    LogPrinter printer(**opened);
    // This second TransactionLog uses the rig's settings, clock and writer, but its started and
    // stopped lines go to the real printer target.
    TransactionLog transactions(rig.ui.toolkit, rig.inputs.clock, rig.settings, rig.Writer(),
                                printer, rig.Ascii(), {});
    // The rig's log lines go to the simulated printer; this one prints the lines itself.
    transactions.TogglePrinterLog();
    printer.PrintLine("line 1");
    transactions.TogglePrinterLog();
    // Closing comes before the file is read back, so an error in it is reported here and not as
    // short contents.
    ASSERT_TRUE((*opened)->Close());
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  std::remove(path);
  EXPECT_EQ(contents.str(), kPageLength70 + kPrinterStarted + "line 1\r\n" + kPrinterStopped);
}

}  // namespace
}  // namespace veq::logging::testing
