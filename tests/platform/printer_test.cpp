#include "platform/Printer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/LinuxPrinter.h"
#include "platform/sim/SimPrinter.h"

namespace veq::platform {
namespace {

namespace fs = std::filesystem;

// The ready rule of the printed logs: selected, without time-out, I/O error or paper-out.
bool Ready(uint8_t status) {
  return (status & 0x39) == 0x10;
}

class PrinterTest : public ::testing::Test {
 protected:
  PrinterTest() {
    std::string pattern = (fs::temp_directory_path() / "veq_printer_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~PrinterTest() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::unique_ptr<Printer> OpenOrFail(const std::string& target,
                                             LinuxPrinter::Options options = {}) {
    Result<std::unique_ptr<Printer>> printer = LinuxPrinter::Open(target, options);
    EXPECT_TRUE(printer) << printer.error();
    return printer ? std::move(*printer) : nullptr;
  }

  std::string dir_;
};

TEST(PrinterStatus, PortLinesBecomeTheBiosStatus) {
  // Status register (busy inverted, acknowledge and error active low) to the BIOS byte.
  struct Case {
    uint8_t port;
    uint8_t bios;
    bool ready;
  };
  const Case cases[] = {
      {0xDF, 0x90, true},   // not busy, selected, no error; the unused low bits dropped
      {0x58, 0x10, true},   // busy: still ready, busy is not looked at
      {0x98, 0xD0, true},   // acknowledging
      {0xF8, 0xB0, false},  // out of paper
      {0xC8, 0x80, false},  // not selected
      {0xD0, 0x98, false},  // error line low: I/O error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(BiosStatusFromPortStatus(c.port), c.bios);
    EXPECT_EQ(Ready(BiosStatusFromPortStatus(c.port)), c.ready);
  }
}

TEST(PrinterStatus, NoTargetIsNeverReady) {
  Result<std::unique_ptr<Printer>> printer = LinuxPrinter::Open("");
  ASSERT_TRUE(printer);
  EXPECT_FALSE(Ready((*printer)->Status()));
  EXPECT_FALSE((*printer)->Write("line\r\n"));
  EXPECT_TRUE((*printer)->Close());
}

TEST_F(PrinterTest, AFileIsAppendedToAndAlwaysReady) {
  std::ofstream(Path("PRN.TXT"), std::ios::binary) << "earlier\r\n";
  auto printer = OpenOrFail(Path("PRN.TXT"));
  ASSERT_TRUE(printer);
  EXPECT_EQ(printer->Status(), 0x90);
  ASSERT_TRUE(printer->Write("line\r\n"));
  ASSERT_TRUE(
      printer->Write(std::string("\x1b"
                                 "C\x42")));
  ASSERT_TRUE(printer->Close());
  EXPECT_EQ(Slurp(Path("PRN.TXT")),
            "earlier\r\nline\r\n\x1b"
            "C\x42");
  EXPECT_FALSE(printer->Write("late"));
  EXPECT_FALSE(Ready(printer->Status()));
}

TEST_F(PrinterTest, ADeviceIsWrittenAsItIs) {
  auto printer = OpenOrFail("/dev/null");
  ASSERT_TRUE(printer);
  EXPECT_TRUE(Ready(printer->Status()));
  EXPECT_TRUE(printer->Write("line\r\n"));
  EXPECT_TRUE(printer->Close());
  EXPECT_FALSE(LinuxPrinter::Open(dir_));  // a directory is no printer
}

TEST_F(PrinterTest, ACommandGetsTheBytesAndIsWaitedForAtClose) {
  auto printer = OpenOrFail("|cat > '" + Path("OUT") + "'");
  ASSERT_TRUE(printer);
  EXPECT_TRUE(Ready(printer->Status()));
  std::string all;
  for (int i = 0; i < 200; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(printer->Write(line));
    all += line;
  }
  ASSERT_TRUE(printer->Close());
  // Close returned after the command ended, so everything is there.
  EXPECT_EQ(Slurp(Path("OUT")), all);
}

TEST_F(PrinterTest, ACommandThatFailsIsReportedAtClose) {
  auto printer = OpenOrFail("|cat > /dev/null; exit 3");
  ASSERT_TRUE(printer);
  ASSERT_TRUE(printer->Write("x"));
  Result<void> closed = printer->Close();
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().find("status 3"), std::string::npos) << closed.error();
}

TEST_F(PrinterTest, ABrokenPipeIsAnErrorNotADeath) {
  // SIGPIPE keeps its default here: the printer itself must not let it kill the process.
  struct sigaction previous {};
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dflt, &previous);
  auto printer = OpenOrFail("|exit 0");
  ASSERT_TRUE(printer);
  // The command ends at once; the status shows it as soon as its end of the pipe is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (printer->Status() != kPrinterIoError && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(printer->Status(), kPrinterIoError);
  Result<void> written = printer->Write("line\r\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.code(), EPIPE);
  EXPECT_FALSE(Ready(printer->Status()));
  EXPECT_TRUE(printer->Close());
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(PrinterTest, ATargetThatTakesNothingTimesOutAndIsEndedAtClose) {
  LinuxPrinter::Options options;
  options.writePatienceMs = 100;
  options.closeGraceMs = 100;
  auto printer = OpenOrFail("|exec sleep 60", options);
  ASSERT_TRUE(printer);
  const std::string block(64 * 1024, 'x');
  Result<void> written;
  // The pipe takes its buffer's worth, then nothing.
  for (int i = 0; i < 64 && written; ++i) written = printer->Write(block);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.code(), ETIMEDOUT);
  EXPECT_EQ(printer->Status() & kPrinterTimeOut, kPrinterTimeOut);
  EXPECT_FALSE(Ready(printer->Status()));
  Result<void> closed = printer->Close();
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().find("did not end"), std::string::npos) << closed.error();
}

TEST_F(PrinterTest, ACommandThatReadsSlowlyIsNotReadyWhileItsPipeIsFull) {
  LinuxPrinter::Options options;
  options.closeGraceMs = 100;
  auto printer = OpenOrFail("|exec sleep 60", options);
  ASSERT_TRUE(printer);
  // Log lines, each written only while the printer reads as ready, as the log does: the pipe
  // fills, the printer turns not ready, and no write ever fails or waits.
  const std::string line(100, 'x');
  int written = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10'000 && Ready(printer->Status()); ++i) {
    ASSERT_TRUE(printer->Write(line)) << i;
    ++written;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 10'000);
  EXPECT_FALSE(Ready(printer->Status()));
  EXPECT_EQ(printer->Status() & kPrinterTimeOut, kPrinterTimeOut);
}

TEST(SimPrinter, RecordsBytesWithASettableStatusAndFailure) {
  SimPrinter printer;
  EXPECT_TRUE(Ready(printer.Status()));
  ASSERT_TRUE(printer.Write("one\r\n"));
  printer.SetStatus(0x30);
  EXPECT_FALSE(Ready(printer.Status()));
  printer.FailWrites(Failure{"sim: I/O error", EIO});
  EXPECT_FALSE(printer.Write("two\r\n"));
  printer.FailWrites(std::nullopt);
  ASSERT_TRUE(printer.Write("three\r\n"));
  EXPECT_EQ(printer.Bytes(), "one\r\nthree\r\n");
  EXPECT_TRUE(printer.Close());
  EXPECT_TRUE(printer.Closed());
  EXPECT_FALSE(printer.Write("late"));
}

}  // namespace
}  // namespace veq::platform
