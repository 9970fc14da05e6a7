// The log writer on the real file system: the commit on its own thread, a log sent to a device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "logging/LogFailure.h"
#include "logging/LogWriter.h"
#include "platform/linux/LinuxFiles.h"
#include "support/toolkit_rig.h"

namespace veq::logging {
namespace {

namespace fs = std::filesystem;

// The test runs in a directory of its own, as the analyzer runs in the user's.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/veq-log-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Saved before the change of directory, so that TearDown can go back. The log names are
    // relative and therefore land in the new directory.
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  // Leaves the directory before deleting it. The writer is a local of the test body and is already
  // destroyed by now.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // Binary mode keeps CR LF and zero bytes as they are. A file that cannot be opened reads as an
  // empty string, the same as an empty file.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ui::testing::ToolkitRig ui;
  platform::LinuxFiles files;
  LogSettings settings;

 private:
  fs::path dir_;
  fs::path previous_;
};

TEST_F(InTempDir, CommitOnItsOwnThreadWritesOutAndSyncs) {
  LogWriter writer(files, ui.clock, ui.toolkit, settings, LogWriter::Options{true});
  writer.OpenLogForAppend(LogFile::Ascii);
  writer.OpenLogForAppend(LogFile::Binary);
  writer.WriteLogLine("first");
  writer.WriteBinaryChar(0x00);
  // The line is still in the writer's buffer, so what appears later is the work of the commit.
  EXPECT_EQ(Read("VEQ.LOG"), "");
  // Eleven calls are enough for a commit to come due, without a FlushLogs.
  for (int second = 0; second <= 10; ++second) writer.CommitLogs();
  // The commit runs on another thread, and reading the files without this wait would race with it.
  writer.WaitForCommits();
  EXPECT_EQ(Read("VEQ.LOG"), "first\r\n");
  // The count form is needed because the literal "\0" would convert to an empty string.
  EXPECT_EQ(Read("VEQ_BIN.LOG"), std::string(1, '\0'));
  // Rotated and cleared files meanwhile do not trouble the thread.
  writer.CloseLog(LogFile::Binary);
  // The file is emptied and removed while its log is closed, then opened anew, so the second round
  // of commits meets a different file under the same name.
  writer.TruncateLog(LogFile::Binary);
  fs::remove("VEQ_BIN.LOG");
  writer.OpenLogForAppend(LogFile::Binary);
  for (int second = 0; second <= 10; ++second) writer.CommitLogs();
  writer.WaitForCommits();
  writer.CloseLog(LogFile::Ascii);
  writer.CloseLog(LogFile::Binary);
}

TEST_F(InTempDir, LogLinkedToDevFullStopsAtTheFirstWriteOut) {
  // /dev/full opens like any file but fails each write with ENOSPC, which gives a real full disk
  // error.
  fs::create_symlink("/dev/full", "VEQ.LOG");
  LogWriter writer(files, ui.clock, ui.toolkit, settings);
  writer.OpenLogForAppend(LogFile::Ascii);
  // Must not throw, because the line is only buffered here and the device is first written at the
  // flush.
  writer.WriteLogLine("lost");
  EXPECT_THROW(writer.FlushLogs(), DiskFullStop);
}

TEST_F(InTempDir, LogOnAPipeIsRefusedAndStaysOff) {
  // A plain open of a pipe for writing would wait for a reader, and none is started here, so the
  // refusal also keeps the analyzer from hanging.
  ASSERT_EQ(::mkfifo("VEQ_BIN.LOG", 0600), 0);
  LogWriter writer(files, ui.clock, ui.toolkit, settings);
  EXPECT_FALSE(writer.OpenLogForAppend(LogFile::Binary));
  EXPECT_FALSE(writer.IsOpen(LogFile::Binary));
  EXPECT_EQ(ui::testing::PresentedRow(ui, 24, 2, 44),
            "Cannot open VEQ_BIN.LOG: Not a regular file");
}

TEST_F(InTempDir, EmptyingALogSentToACharacterDeviceDoesNothing) {
  fs::create_symlink("/dev/null", "VEQ_BIN.LOG");
  LogWriter writer(files, ui.clock, ui.toolkit, settings);
  // The link must survive as a link: replacing it with an empty regular file would send later
  // output to the disk.
  EXPECT_NO_THROW(writer.TruncateLog(LogFile::Binary));
  EXPECT_EQ(ui.terminal.BellCount(), 0);
  EXPECT_TRUE(fs::is_symlink("VEQ_BIN.LOG"));
  // Unlike a pipe, a character device is accepted as a log.
  EXPECT_TRUE(writer.OpenLogForAppend(LogFile::Binary));
  writer.WriteBinaryChar('x');
  writer.CloseLog(LogFile::Binary);
}

TEST_F(InTempDir, ALogRenamedWhileOpenIsOpenedAgainAtTheCommit) {
  LogWriter writer(files, ui.clock, ui.toolkit, settings, LogWriter::Options{true});
  writer.OpenLogForAppend(LogFile::Ascii);
  writer.WriteLogLine("before");
  // Puts "before" in the file while it still has its first name.
  writer.FlushLogs();
  fs::rename("VEQ.LOG", "KEPT.LOG");
  // A rename does not disturb an open descriptor, so this line follows the file to KEPT.LOG.
  writer.WriteLogLine("meanwhile");
  // The commit finds that VEQ.LOG no longer names the open file and opens a new one, which is
  // where "after" goes.
  for (int second = 0; second <= 10; ++second) writer.CommitLogs();
  writer.WriteLogLine("after");
  // No flush follows "after", so closing has to write it out.
  writer.CloseLog(LogFile::Ascii);
  writer.WaitForCommits();
  EXPECT_EQ(Read("KEPT.LOG"), "before\r\nmeanwhile\r\n");
  EXPECT_EQ(Read("VEQ.LOG"), "after\r\n");
}

}  // namespace
}  // namespace veq::logging
