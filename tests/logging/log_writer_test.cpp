// VEQ.LOG and VEQ_BIN.LOG on the simulated disk: split files, buffering, commits, failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "logging/LogFailure.h"
#include "logging/log_rig.h"

namespace veq::logging::testing {
namespace {

// 98 characters and CR LF: 100 bytes a line.
std::string Line(int n) {
  std::string text = std::to_string(n);
  // The number stays in front, so a line found in the wrong file can be told by its start.
  text.resize(98, '.');
  return text;
}

struct SplitRig : LogRig {
  // Set before the file log is switched on, because the header itself is already checked against
  // the limit.
  SplitRig() {
    settings.SplitFileOn = true;
    settings.SplitLimitKb = 10;
  }
  // Lines 2 onwards after the header (line 1).
  void WriteLines(int from, int to) {
    // Goes straight to the writer, so each call is one line in the count that the header began.
    for (int n = from; n <= to; ++n) Writer().WriteLogLine(Line(n));
  }
};

TEST(SplitFile, SizeCheckedOnLines1_11_21) {
  const int kHeader = static_cast<int>(LogRig::Header().size());
  constexpr int kLimit = 10 * 1024;
  struct Case {
    const char* name;
    int before;        // bytes in VEQ.LOG before the file log is switched on
    int rotatedAfter;  // the line after which the file becomes VEQ_BAK.LOG
  };
  const Case cases[] = {
      {"over the limit: the header goes into the old file", kLimit + 1, 1},
      {"exactly the limit with the header", kLimit - kHeader, 1},
      {"reached on line 2, checked on 11", kLimit - kHeader - 100, 11},
      {"reached on line 11 exactly", kLimit - kHeader - 1000, 11},
      {"reached on line 12, checked on 21", kLimit - kHeader - 1001, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitRig rig;
    const std::string old(static_cast<size_t>(c.before), 'o');
    rig.files.Put("VEQ.LOG", old);
    rig.files.Put("VEQ_BAK.LOG", "an older backup");
    rig.Transactions().ToggleFileLog();  // line 1
    rig.WriteLines(2, 30);
    std::string kept = old + LogRig::Header();
    std::string fresh;
    // The line that sets off the rotation is written first and so ends the old file; the next one
    // starts the new file.
    for (int n = 2; n <= 30; ++n) (n <= c.rotatedAfter ? kept : fresh) += Line(n) + "\r\n";
    // The backup is replaced, not appended to: nothing of the older one remains.
    EXPECT_EQ(rig.File("VEQ_BAK.LOG"), kept);
    EXPECT_EQ(rig.File("VEQ.LOG"), fresh);
    EXPECT_TRUE(rig.settings.FileLogOn);
    EXPECT_EQ(rig.files.OpenCount("VEQ_BAK.LOG"), 0);
  }
}

TEST(SplitFile, OnlyOneBackupAndLoggingGoesOnWithoutHeader) {
  SplitRig rig;
  rig.settings.SplitLimitKb = 1;  // below the ladder, as a damaged setting could give
  rig.Transactions().ToggleFileLog();
  for (int n = 2; n <= 40; ++n) rig.Writer().WriteLogLine(Line(n));
  // Checked on every line: rotated when line 11, then line 22 and 33, made it 1024 bytes or more.
  std::string last;
  for (int n = 34; n <= 40; ++n) last += Line(n) + "\r\n";
  EXPECT_EQ(rig.File("VEQ.LOG"), last);
  std::string backup;
  for (int n = 23; n <= 33; ++n) backup += Line(n) + "\r\n";
  EXPECT_EQ(rig.File("VEQ_BAK.LOG"), backup);
}

TEST(SplitFile, OffNeverRotates) {
  LogRig rig;
  rig.files.Put("VEQ.LOG", std::string(20000, 'o'));
  rig.Transactions().ToggleFileLog();
  rig.Writer().WriteLogLine("next");
  // The last 6 bytes are "next" with CR LF. At 20000 bytes the file would have rotated on the
  // header if the split were on.
  EXPECT_EQ(rig.File("VEQ.LOG").size(), 20000 + LogRig::Header().size() + 6);
  EXPECT_FALSE(rig.files.Contents("VEQ_BAK.LOG"));
}

TEST(SplitFile, FailedRotationIsFatal) {
  SplitRig rig;
  rig.files.Put("VEQ.LOG", std::string(20000, 'o'));
  rig.files.Fail(platform::FileOp::Rename, "", EACCES);
  try {
    // The header's size check does the rotation, so the failure comes out of the switch itself.
    rig.Transactions().ToggleFileLog();
    FAIL() << "no failure";
  } catch (const LogFailure& failure) {
    EXPECT_EQ(failure.Error().code, EACCES);
  }
}

// The limit of 100 is for the text alone: the 101st c is dropped, and CR LF still follows, for 102
// bytes at most.
TEST(LogWriter, LineEndAlwaysWrittenAndTextCutAt100) {
  LogRig rig;
  rig.Transactions().ToggleFileLog();
  rig.Writer().WriteLogLine(std::string(99, 'a'));
  rig.Writer().WriteLogLine(std::string(100, 'b'));
  rig.Writer().WriteLogLine(std::string(101, 'c'));
  EXPECT_EQ(rig.File("VEQ.LOG"), LogRig::Header() + std::string(99, 'a') + "\r\n" +
                                     std::string(100, 'b') + "\r\n" + std::string(100, 'c') +
                                     "\r\n");
}

TEST(LogWriter, BufferedUntilIdleOrTwentyMilliseconds) {
  LogRig rig;
  rig.Transactions().ToggleFileLog();
  rig.Ascii().ToggleBinaryLog();
  // Gets the header out of the buffer, so that any later growth of the files comes from the writes
  // below.
  rig.Writer().FlushLogs();
  const std::string header = LogRig::Header();
  ASSERT_EQ(rig.files.Contents("VEQ.LOG"), header);
  // At full speed (no time passes) nothing reaches the system line by line.
  for (int i = 0; i < 40; ++i) {
    rig.Writer().WriteLogLine("x");
    rig.Writer().WriteBinaryChar('b');
  }
  EXPECT_EQ(rig.files.Contents("VEQ.LOG"), header);
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), "");
  // While data keeps coming, 20 ms after the last write-out the buffers go out: the clock is
  // looked at once in a while, not at every write.
  rig.ui.clock.Advance(20'000'000);
  std::string binary(40, 'b');
  // The loop ends at the first write-out; 200 is a bound in case none comes. The comparison below
  // also shows that the character that set it off went out with the rest.
  for (int i = 0; i < 200 && rig.files.Contents("VEQ_BIN.LOG") == ""; ++i) {
    rig.Writer().WriteBinaryChar('c');
    binary.push_back('c');
  }
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), binary);
  // Binary writes alone drove the loop, yet the text lines went out too: one write-out serves both
  // logs.
  EXPECT_GT(rig.files.Contents("VEQ.LOG")->size(), header.size());
  // And when the loop goes idle.
  rig.Writer().WriteBinaryChar('d');
  rig.Writer().FlushLogs();
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG")->back(), 'd');
}

TEST(LogWriter, EveryEleventhSecondCommitsToTheDisk) {
  LogRig rig;
  rig.Transactions().ToggleFileLog();
  rig.Ascii().ToggleBinaryLog();
  rig.Writer().WriteBinaryChar('1');
  // Each call stands for one second. Ten leave the disk as it was, and the eleventh commits both
  // logs, buffered data included.
  for (int second = 1; second <= 10; ++second) rig.Writer().CommitLogs();
  EXPECT_EQ(rig.files.SyncedContents("VEQ.LOG"), "");
  rig.Writer().CommitLogs();
  EXPECT_EQ(rig.files.SyncedContents("VEQ.LOG"), LogRig::Header());
  EXPECT_EQ(rig.files.SyncedContents("VEQ_BIN.LOG"), "1");
  rig.Writer().WriteBinaryChar('2');
  // The count starts over after a commit, so the 2 waits another full eleven calls.
  for (int second = 1; second <= 10; ++second) rig.Writer().CommitLogs();
  EXPECT_EQ(rig.files.SyncedContents("VEQ_BIN.LOG"), "1");
  rig.Writer().CommitLogs();
  EXPECT_EQ(rig.files.SyncedContents("VEQ_BIN.LOG"), "12");
}

TEST(LogWriter, FailedWriteShowsTheMessageAndStopsKeepingWhatFitted) {
  struct Case {
    const char* name;
    LogFile file;
  };
  for (const Case& c : {Case{"VEQ.LOG", LogFile::Ascii}, Case{"VEQ_BIN.LOG", LogFile::Binary}}) {
    SCOPED_TRACE(c.name);
    LogRig rig;
    rig.Transactions().ToggleFileLog();
    rig.Ascii().ToggleBinaryLog();
    // The header must be on disk before space is limited, so that the 150 bytes are all left for
    // the data counted in written.
    rig.Writer().FlushLogs();
    rig.files.SetFreeSpace(150);
    bool stopped = false;
    std::string written;
    try {
      for (int i = 0; i < 100000; ++i) {
        const std::string text = "line " + std::to_string(i);
        if (c.file == LogFile::Ascii) {
          rig.Writer().WriteLogLine(text);
          written += text + "\r\n";
        } else {
          rig.Writer().WriteBinaryChar(static_cast<uint8_t>(i));
          written.push_back(static_cast<char>(i));
        }
        if (i % 7 == 0) rig.Writer().FlushLogs();
      }
    } catch (const DiskFullStop&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped);
    const std::string before = c.file == LogFile::Ascii ? LogRig::Header() : "";
    // What fitted stays, even when it ends in the middle of a line.
    EXPECT_EQ(rig.files.Contents(c.name), (before + written).substr(0, before.size() + 150));
    // The message stood on the status line until it timed out.
    std::string shown;
    for (int column = 2; column <= 15; ++column) {
      shown.push_back(static_cast<char>(rig.ui.terminal.LastFrame().At(column, 24).ch));
    }
    EXPECT_EQ(shown, "Disken \x84r full");
    EXPECT_GE(rig.ui.terminal.BellCount(), 1);
  }
}

// What row 24 shows now, the message that stands included.
bool ShownOnRow24(LogRig& rig, std::string_view text) {
  // A match at the start is enough; whatever follows the message on the row is ignored.
  return ui::testing::PresentedRow(rig.ui, 24, 2, 55).starts_with(text);
}

TEST(LogWriter, AFileThatCannotBeOpenedStaysOffAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(LogRig&)> start;
    std::function<bool(LogRig&)> on;
  } cases[] = {
      {"VEQ.LOG", [](LogRig& r) { r.Transactions().ToggleFileLog(); },
       [](LogRig& r) { return r.settings.FileLogOn; }},
      {"VEQ_BIN.LOG", [](LogRig& r) { r.Ascii().ToggleBinaryLog(); },
       [](LogRig& r) { return r.settings.BinaryLogOn; }},
      {"run.csv", [](LogRig& r) { r.logs.Capture().Start("run.csv", 0); },
       [](LogRig& r) { return r.logs.Capture().On(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogRig rig;
    rig.files.Fail(platform::FileOp::Open, c.name, EACCES);
    // Unlike a full disk, a failed open does not throw: the call returns and the log is simply
    // off.
    c.start(rig);
    EXPECT_FALSE(c.on(rig));
    EXPECT_FALSE(rig.Writer().IsOpen(LogFile::Ascii));
    EXPECT_FALSE(rig.Writer().IsOpen(LogFile::Binary));
    EXPECT_FALSE(rig.Writer().IsOpen(LogFile::Capture));
    EXPECT_TRUE(ShownOnRow24(rig, std::string("Cannot open ") + c.name + ": Permission denied"));
    EXPECT_EQ(rig.ui.terminal.BellCount(), 1);
    // Once it can be opened, the same switch opens it.
    rig.files.ClearFailures();
    // This is a toggle for the two logs, so it opens them because the failure left the setting
    // off. Had the setting stayed on, the same call would switch it off.
    c.start(rig);
    EXPECT_TRUE(c.on(rig));
  }
}

TEST(LogWriter, ALogRemovedOrRenamedWhileOpenIsOpenedAgainByNameAtTheCommit) {
  struct Case {
    const char* what;
    std::function<void(platform::SimFiles&)> move;
    const char* oldName;  // where the lines written before went, if anywhere
  } cases[] = {
      {"removed", [](platform::SimFiles& f) { ASSERT_TRUE(f.Remove("VEQ_BIN.LOG")); }, nullptr},
      {"renamed", [](platform::SimFiles& f) { ASSERT_TRUE(f.Rename("VEQ_BIN.LOG", "OLD.LOG")); },
       "OLD.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogRig rig;
    rig.Ascii().ToggleBinaryLog();
    rig.Writer().WriteBinaryChar('a');
    rig.Writer().FlushLogs();
    c.move(rig.files);
    // The open file follows the move, not the name: after a rename the b still lands in OLD.LOG,
    // and after a removal it is lost.
    rig.Writer().WriteBinaryChar('b');
    // From 0 to 10 is eleven calls, just enough to reach one commit.
    for (int second = 0; second <= 10; ++second) rig.Writer().CommitLogs();
    rig.Writer().WriteBinaryChar('c');
    EXPECT_EQ(rig.File("VEQ_BIN.LOG"), "c");
    if (c.oldName != nullptr) {
      EXPECT_EQ(rig.files.Contents(c.oldName), "ab");
    }
    // A log left where it is stays the one file.
    for (int second = 0; second <= 10; ++second) rig.Writer().CommitLogs();
    rig.Writer().WriteBinaryChar('d');
    EXPECT_EQ(rig.File("VEQ_BIN.LOG"), "cd");
    // A commit that finds the name still leading to the open file must not open it a second time.
    EXPECT_EQ(rig.files.OpenCount("VEQ_BIN.LOG"), 1);
  }
}

TEST(LogWriter, MissingFileIsCreatedAndAnExistingOneAppendedTo) {
  LogRig rig;
  rig.files.Put("VEQ_BIN.LOG", "run 1|");
  rig.Transactions().ToggleFileLog();
  // The second toggle switches the log off, which writes the footer. The clock has not moved, so
  // it carries the same second as the header.
  rig.Transactions().ToggleFileLog();
  rig.Ascii().ToggleBinaryLog();
  rig.Primary('2');
  rig.Ascii().ToggleBinaryLog();
  // Read without a flush: switching a log off has to write out its buffer by itself.
  EXPECT_EQ(rig.files.Contents("VEQ.LOG"), LogRig::Header() + LogRig::Footer());
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), "run 1|2");
}

}  // namespace
}  // namespace veq::logging::testing
