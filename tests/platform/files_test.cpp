/*
 * Holds the Linux and the simulated file systems to one contract, then checks what just one of
 * them can show. The contract tests reach either implementation through a Side, which turns a
 * plain name into a path and reads contents back by opening the file anew, so buffered bytes stay
 * unseen until they are flushed. The simulated tests stage failures by operation and name. The
 * Linux tests use pipes, links, /dev/full, a pseudo-terminal and a forked child to check the
 * writer thread, late errors and the writing out of buffers in a crash.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/FatalSignals.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/SimFiles.h"

namespace veq::platform {
namespace {

namespace fs = std::filesystem;

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// One side of the file interface, with a place of its own to work in.
class Side {
 public:
  // Sides are deleted through a pointer to this base, and the Linux one removes its folder in its
  // destructor.
  virtual ~Side() = default;
  virtual Files& files() = 0;
  // The path of a name inside the test's place.
  virtual std::string Path(std::string_view name) const = 0;
  virtual void MakeDirectory(std::string_view name) = 0;
  // A second name of the file (a hard link).
  virtual void Link(std::string_view name, std::string_view existing) = 0;
  // What the file holds for every other reader.
  std::string Contents(std::string_view name) {
    // Reading goes through an open of its own, so it sees what has left the writer's buffer and
    // nothing more. An error comes back as text in angle brackets, which makes the caller's
    // comparison fail with the reason in view.
    Result<std::vector<uint8_t>> all = files().ReadAll(Path(name));
    return all ? Text(*all) : "<" + all.error() + ">";
  }
  // Replaces what the file held before. A failed ASSERT here leaves this function but not the test
  // that called it.
  void Put(std::string_view name, std::string_view bytes) {
    auto file = files().Open(Path(name), OpenMode::Write);
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE((*file)->Write(bytes));
    ASSERT_TRUE((*file)->Close());
  }
};

class LinuxSide final : public Side {
 public:
  LinuxSide() {
    std::string pattern = (fs::temp_directory_path() / "veq_files_XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable string.
    dir_ = mkdtemp(pattern.data());
  }
  ~LinuxSide() override { fs::remove_all(dir_); }
  Files& files() override { return files_; }
  std::string Path(std::string_view name) const override {
    // An empty name gives the folder itself with a trailing slash, which the listing tests use to
    // list the top folder.
    return (fs::path(dir_) / std::string(name)).string();
  }
  void MakeDirectory(std::string_view name) override { fs::create_directory(Path(name)); }
  void Link(std::string_view name, std::string_view existing) override {
    // The library takes the existing file first, the reverse of the order of Link.
    fs::create_hard_link(Path(existing), Path(name));
  }

 private:
  std::string dir_;
  LinuxFiles files_;
};

class SimSide final : public Side {
 public:
  Files& files() override { return files_; }
  std::string Path(std::string_view name) const override { return std::string(name); }
  void MakeDirectory(std::string_view name) override { files_.AddDirectory(name); }
  void Link(std::string_view name, std::string_view existing) override {
    files_.Link(name, existing);
  }

 private:
  SimFiles files_;
};

// The behaviour both sides must share, so that what passes on the simulated one holds on Linux.
class FilesContract : public ::testing::TestWithParam<bool> {
 protected:
  // True picks Linux and false the simulation. Both arms are converted to the base pointer because
  // the conditional operator needs one common type.
  FilesContract()
      : side_(GetParam() ? std::unique_ptr<Side>(std::make_unique<LinuxSide>())
                         : std::unique_ptr<Side>(std::make_unique<SimSide>())) {}
  Files& files() { return side_->files(); }
  std::string Path(std::string_view name) const { return side_->Path(name); }
  // ASSERT macros return without a value and cannot be used here, so a failed open is recorded and
  // gives null; callers assert the pointer before using it.
  std::unique_ptr<File> Open(std::string_view name, OpenMode mode) {
    Result<std::unique_ptr<File>> file = files().Open(Path(name), mode);
    EXPECT_TRUE(file) << file.error();
    return file ? std::move(*file) : nullptr;
  }

  std::unique_ptr<Side> side_;
};

TEST_P(FilesContract, WriteEmptiesAppendKeepsAndBufferedBytesShowAtFlush) {
  side_->Put("VEQ.LOG", "old line\r\n");
  {
    auto log = Open("VEQ.LOG", OpenMode::Append);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->Write("new line\r\n"));
    EXPECT_EQ(*log->Size(), 20u);  // the buffered bytes count
    EXPECT_EQ(side_->Contents("VEQ.LOG"), "old line\r\n");
    ASSERT_TRUE(log->Flush());
    EXPECT_EQ(side_->Contents("VEQ.LOG"), "old line\r\nnew line\r\n");
    ASSERT_TRUE(log->Write("last"));
    ASSERT_TRUE(log->Sync());
    EXPECT_EQ(side_->Contents("VEQ.LOG"), "old line\r\nnew line\r\nlast");
    ASSERT_TRUE(log->Close());
  }
  {
    // Write mode empties the file at the open: the 24 bytes from the block above are gone before
    // anything is written.
    auto fresh = Open("VEQ.LOG", OpenMode::Write);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh->Size(), 0u);
    ASSERT_TRUE(fresh->Write("config"));
    // Closing by destruction still writes out the buffer.
  }
  EXPECT_EQ(side_->Contents("VEQ.LOG"), "config");
  // Append creates a missing file, and closing it without a write leaves it there, empty.
  auto created = Open("VEQ_BIN.LOG", OpenMode::Append);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->Close());
  EXPECT_EQ(side_->Contents("VEQ_BIN.LOG"), "");
}

TEST_P(FilesContract, WritesLargerThanTheBufferArriveWholeAndInOrder) {
  std::string big;
  // Three full buffers and 17 bytes make the data cross several buffer ends and finish in a
  // part-filled one.
  for (int i = 0; i < 3 * static_cast<int>(File::kBufferBytes) + 17; ++i) {
    big.push_back(static_cast<char>('A' + i % 26));
  }
  auto file = Open("BIG", OpenMode::Write);
  ASSERT_TRUE(file);
  // These 100 bytes leave the buffer part full, so the large write that follows starts in the
  // middle of it and must not overtake them.
  ASSERT_TRUE(file->Write(big.substr(0, 100)));
  ASSERT_TRUE(file->Write(big.substr(100)));
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(side_->Contents("BIG"), big);
}

TEST_P(FilesContract, ReadsInBlocksAndFromTheStartAgain) {
  std::string bytes;
  // The bytes run from 0 to 255 and then from 0 to 43, so zeros, line ends and bytes above 127
  // must all pass unchanged.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i));
  side_->Put("SEND.BIN", bytes);
  auto file = Open("SEND.BIN", OpenMode::Read);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->Size(), 300u);
  std::vector<size_t> blocks;
  std::string got;
  uint8_t block[128];
  for (;;) {
    Result<size_t> n = file->Read(block);
    ASSERT_TRUE(n) << n.error();
    // The count is stored before the end is tested, so the closing 0 is in the list: 300 = 128 +
    // 128 + 44, then 0 for the end of the file.
    blocks.push_back(*n);
    if (*n == 0) break;
    got.append(reinterpret_cast<char*>(block), *n);
  }
  EXPECT_EQ(blocks, (std::vector<size_t>{128, 128, 44, 0}));
  EXPECT_EQ(got, bytes);
  // The file stands at its end here, where a read gives 0; a full block of 128 shows that the
  // position really moved back.
  ASSERT_TRUE(file->Seek(0));
  ASSERT_EQ(*file->Read(block), 128u);
  EXPECT_EQ(block[5], 5);
  // A record read from a longer file takes only its first bytes.
  Result<std::vector<uint8_t>> first = files().ReadAll(Path("SEND.BIN"), 200);
  ASSERT_TRUE(first);
  EXPECT_EQ(Text(*first), bytes.substr(0, 200));
}

TEST_P(FilesContract, WhatCannotBeOpenedSaysWhy) {
  side_->MakeDirectory("LOGS");
  struct Case {
    const char* name;
    OpenMode mode;
    int code;
  };
  const Case cases[] = {
      {"MISSING.VEQ", OpenMode::Read, ENOENT},     {"LOGS", OpenMode::Read, EISDIR},
      {"LOGS", OpenMode::Append, EISDIR},          {"LOGS", OpenMode::Write, EISDIR},
      {"NODIR/VEQ.LOG", OpenMode::Append, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::unique_ptr<File>> file = files().Open(Path(c.name), c.mode);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.code(), c.code);
    // The Linux side reports a full path, so the reason is searched for the name and not compared
    // whole.
    EXPECT_NE(file.error().find(c.name), std::string::npos) << file.error();
  }
  EXPECT_EQ(files().Kind(Path("MISSING.VEQ")), EntryKind::Missing);
  EXPECT_EQ(files().Kind(Path("LOGS")), EntryKind::Directory);
  side_->Put("LOGS/OLD.LOG", "x");
  EXPECT_EQ(files().Kind(Path("LOGS/OLD.LOG")), EntryKind::Regular);
  EXPECT_TRUE(files().IsRegularFile(Path("LOGS/OLD.LOG")));
  EXPECT_FALSE(files().IsRegularFile(Path("LOGS")));
}

TEST_P(FilesContract, RenameReplacesTheTargetAndRemoveDeletes) {
  side_->Put("VEQ.LOG", "current");
  side_->Put("VEQ_BAK.LOG", "older");
  ASSERT_TRUE(files().Rename(Path("VEQ.LOG"), Path("VEQ_BAK.LOG")));
  EXPECT_EQ(files().Kind(Path("VEQ.LOG")), EntryKind::Missing);
  EXPECT_EQ(side_->Contents("VEQ_BAK.LOG"), "current");
  ASSERT_TRUE(files().Remove(Path("VEQ_BAK.LOG")));
  EXPECT_EQ(files().Kind(Path("VEQ_BAK.LOG")), EntryKind::Missing);

  // VEQ.LOG was moved away above, so both the rename and the removal now meet a missing file.
  Result<void> rename = files().Rename(Path("VEQ.LOG"), Path("OTHER"));
  ASSERT_FALSE(rename);
  EXPECT_EQ(rename.code(), ENOENT);
  Result<void> remove = files().Remove(Path("VEQ.LOG"));
  ASSERT_FALSE(remove);
  EXPECT_EQ(remove.code(), ENOENT);
}

// An open file belongs to the file and not to its name. What is written after the rename lands in
// VEQ_BAK.LOG, and no new VEQ.LOG appears.
TEST_P(FilesContract, AnOpenFileFollowsItsRename) {
  auto log = Open("VEQ.LOG", OpenMode::Append);
  ASSERT_TRUE(log);
  ASSERT_TRUE(log->Write("before "));
  ASSERT_TRUE(log->Flush());
  ASSERT_TRUE(files().Rename(Path("VEQ.LOG"), Path("VEQ_BAK.LOG")));
  ASSERT_TRUE(log->Write("after"));
  ASSERT_TRUE(log->Close());
  EXPECT_EQ(side_->Contents("VEQ_BAK.LOG"), "before after");
  EXPECT_EQ(files().Kind(Path("VEQ.LOG")), EntryKind::Missing);
}

// Patterns ignore case and must cover the whole name: "*.VEQ" takes test.veq but not a.veq.bak. A
// closing ".*" also takes a name without a dot, as "a?c.*" does with ABC. The order is by
// character code, capitals before small letters, and the contents of SUB are not listed with the
// top folder.
TEST_P(FilesContract, ListMatchesThePatternSortedWithKinds) {
  for (const char* name : {"test.veq", "CONFIG.VEQ", "abc.txt", "ABC", "a.veq.bak"}) {
    side_->Put(name, "x");
  }
  side_->MakeDirectory("DIR.VEQ");
  side_->MakeDirectory("SUB");
  side_->Put("SUB/INNER.VEQ", "x");
  struct Case {
    const char* pattern;
    std::vector<DirEntry> expected;
  };
  const Case cases[] = {
      {"*.VEQ",
       {{"CONFIG.VEQ", EntryKind::Regular},
        {"DIR.VEQ", EntryKind::Directory},
        {"test.veq", EntryKind::Regular}}},
      {"a?c.*", {{"ABC", EntryKind::Regular}, {"abc.txt", EntryKind::Regular}}},
      {"*.*",
       {{"ABC", EntryKind::Regular},
        {"CONFIG.VEQ", EntryKind::Regular},
        {"DIR.VEQ", EntryKind::Directory},
        {"SUB", EntryKind::Directory},
        {"a.veq.bak", EntryKind::Regular},
        {"abc.txt", EntryKind::Regular},
        {"test.veq", EntryKind::Regular}}},
      {"nothing.*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Result<std::vector<DirEntry>> list = files().List(Path(""), c.pattern);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(*list, c.expected);
  }
  Result<std::vector<DirEntry>> inner = files().List(Path("SUB"), "*.veq");
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, (std::vector<DirEntry>{{"INNER.VEQ", EntryKind::Regular}}));
  // A folder that does not exist is an error, unlike a pattern that matches nothing, which gives
  // an empty list.
  Result<std::vector<DirEntry>> missing = files().List(Path("NOWHERE"), "*.*");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.code(), ENOENT);
}

// Two hard links to one file share an identity, while a missing file has none, so a caller can
// tell whether two names would reach the same bytes.
TEST_P(FilesContract, IdentityTellsTheNamesOfOneFileFromOtherFiles) {
  side_->Put("A.LOG", "a");
  side_->Put("B.LOG", "b");
  side_->Link("C.LOG", "A.LOG");
  const std::optional<FileId> a = files().Identity(Path("A.LOG"));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(files().Identity(Path("C.LOG")), a);
  EXPECT_NE(files().Identity(Path("B.LOG")), a);
  EXPECT_EQ(files().Identity(Path("NONE.LOG")), std::nullopt);
}

TEST_P(FilesContract, AClosedFileRefusesEverything) {
  auto file = Open("F", OpenMode::Write);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(file->Write("x").code(), EBADF);
  EXPECT_EQ(file->Flush().code(), EBADF);
  EXPECT_FALSE(file->Size());
  EXPECT_FALSE(file->Close());
}

// The last argument turns the parameter into the suffix of the test name, Sim for false and Linux
// for true.
INSTANTIATE_TEST_SUITE_P(Sides, FilesContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Linux" : "Sim"; });

// Failures only the simulated side can stage.
TEST(SimFiles, AFullDiskKeepsWhatFitAndFailsTheFlush) {
  SimFiles files;
  files.Put("VEQ.LOG", "0123");
  auto log = files.Open("VEQ.LOG", OpenMode::Append);
  ASSERT_TRUE(log);
  // Space for 3 more bytes: of "abcdef" the flush stores "abc" after "0123" and then fails. The
  // write itself succeeds because it just fills the buffer.
  files.SetFreeSpace(3);
  ASSERT_TRUE((*log)->Write("abcdef"));  // buffered
  Result<void> flushed = (*log)->Flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.code(), ENOSPC);
  EXPECT_EQ(flushed.error(), "VEQ.LOG: No space left on device");
  EXPECT_EQ(files.Contents("VEQ.LOG"), "0123abc");
  // The rest of the buffer is gone: a later flush has nothing to retry.
  files.SetFreeSpace(std::nullopt);
  // Closing succeeds although "def" was lost, because the failed flush has already reported the
  // loss.
  EXPECT_TRUE((*log)->Close());
  EXPECT_EQ(files.Contents("VEQ.LOG"), "0123abc");
}

TEST(SimFiles, EachOperationFailsWhereItWasToldTo) {
  SimFiles files;
  files.Put("VEQ.LOG", "x");
  files.Put("CONFIG.VEQ", "c");
  struct Case {
    FileOp op;
    int code;
    std::function<Result<void>(SimFiles&)> run;
  };
  const Case cases[] = {
      {FileOp::Open, ENOENT,
       [](SimFiles& f) -> Result<void> {
         // Open returns a result of another type, so its failure is carried over into a
         // Result<void>.
         auto r = f.Open("VEQ.LOG", OpenMode::Append);
         return r ? Result<void>() : Result<void>(r.failure());
       }},
      {FileOp::Write, EIO,
       [](SimFiles& f) { return (*f.Open("VEQ.LOG", OpenMode::Append))->Write("y"); }},
      {FileOp::Flush, ENOSPC,
       [](SimFiles& f) {
         // The file is kept in a variable so that the write and the flush act on the same open
         // file.
         auto file = std::move(*f.Open("VEQ.LOG", OpenMode::Append));
         (void)file->Write("y");
         return file->Flush();
       }},
      {FileOp::Sync, EIO,
       [](SimFiles& f) { return (*f.Open("VEQ.LOG", OpenMode::Append))->Sync(); }},
      {FileOp::Rename, EACCES, [](SimFiles& f) { return f.Rename("VEQ.LOG", "VEQ_BAK.LOG"); }},
      {FileOp::Remove, EACCES, [](SimFiles& f) { return f.Remove("VEQ.LOG"); }},
      {FileOp::Close, EIO,
       [](SimFiles& f) { return (*f.Open("VEQ.LOG", OpenMode::Append))->Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    // The failure is tied to VEQ.LOG, so the same operations on CONFIG.VEQ below must still work.
    files.Fail(c.op, "VEQ.LOG", c.code);
    Result<void> result = c.run(files);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), c.code);
    // Another file is untouched by the failure.
    auto other = files.Open("CONFIG.VEQ", OpenMode::Append);
    ASSERT_TRUE(other);
    EXPECT_TRUE((*other)->Write("d"));
    EXPECT_TRUE((*other)->Sync());
    EXPECT_TRUE((*other)->Close());
    files.ClearFailures();
    EXPECT_TRUE(c.run(files)) << "cleared";
    // The successful second run may have renamed, removed or extended the file, so the next case
    // gets it back as it was.
    files.Put("VEQ.LOG", "x");
  }
}

TEST(SimFiles, SyncMarksWhatACrashWouldKeepAndOpenFilesAreCounted) {
  SimFiles files;
  auto log = std::move(*files.Open("VEQ.LOG", OpenMode::Append));
  EXPECT_EQ(files.OpenCount("VEQ.LOG"), 1);
  ASSERT_TRUE(log->Write("one "));
  ASSERT_TRUE(log->Sync());
  ASSERT_TRUE(log->Write("two"));
  ASSERT_TRUE(log->Flush());
  EXPECT_EQ(files.Contents("VEQ.LOG"), "one two");
  // Flushed bytes are visible to readers, but just the synced ones count as surviving a crash:
  // "two" is in the contents and not here.
  EXPECT_EQ(files.SyncedContents("VEQ.LOG"), "one ");
  ASSERT_TRUE(log->Close());
  EXPECT_EQ(files.OpenCount("VEQ.LOG"), 0);
}

TEST(SimFiles, SomethingNotARegularFileIsRefused) {
  SimFiles files;
  files.AddOther("LPT1");
  EXPECT_EQ(files.Kind("LPT1"), EntryKind::Other);
  // The refusal must not depend on the mode, so each of the three is tried.
  for (OpenMode mode : {OpenMode::Read, OpenMode::Append, OpenMode::Write}) {
    Result<std::unique_ptr<File>> file = files.Open("LPT1", mode);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "LPT1: Not a regular file");
  }
}

// What only the real file system shows.
class LinuxFilesTest : public ::testing::Test {
 protected:
  LinuxSide side;
  // The tests open files through this object, while side reads the results back through a
  // LinuxFiles of its own.
  LinuxFiles files;
};

TEST_F(LinuxFilesTest, APipeOrDeviceIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = side.Path("PIPE");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe for reading would wait for a writer for ever; the refusal comes at once.
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files.Kind(path), EntryKind::Other);
    Result<std::unique_ptr<File>> file = files.Open(path, OpenMode::Read);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), path + ": Not a regular file");
  }
  // A link whose target is missing counts as Other and not as Missing, because the link itself is
  // there.
  fs::create_symlink(side.Path("GONE"), side.Path("LINK"));
  EXPECT_EQ(files.Kind(side.Path("LINK")), EntryKind::Other);
}

TEST_F(LinuxFilesTest, ListShowsWhatALinkPointsTo) {
  side.Put("REAL.VEQ", "x");
  fs::create_symlink(side.Path("REAL.VEQ"), side.Path("LINK.VEQ"));
  fs::create_symlink(side.Path("NONE"), side.Path("DEAD.VEQ"));
  Result<std::vector<DirEntry>> list = files.List(side.Path(""), "*.VEQ");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<DirEntry>{{"DEAD.VEQ", EntryKind::Other},
                                          {"LINK.VEQ", EntryKind::Regular},
                                          {"REAL.VEQ", EntryKind::Regular}}));
}

TEST_F(LinuxFilesTest, AWriteErrorOfAFileClosedByItsDestructorIsKeptForTheEnd) {
  {
    // /dev/full accepts an open and fails writes with ENOSPC. The four bytes stay in the buffer,
    // so the error first arises when the destructor writes them out, where no caller is left to
    // receive a result.
    Result<std::unique_ptr<File>> full = files.Open("/dev/full", OpenMode::Append);
    ASSERT_TRUE(full);
    ASSERT_TRUE((*full)->Write("lost"));
    Result<std::unique_ptr<File>> fine = files.Open(side.Path("FINE.LOG"), OpenMode::Append);
    ASSERT_TRUE(fine);
    ASSERT_TRUE((*fine)->Write("kept"));
  }
  const std::vector<Failure> late = files.TakeLateFailures();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].reason, "/dev/full: No space left on device");
  EXPECT_EQ(late[0].code, ENOSPC);
  // Taking the failures also empties the list, so each one is reported once.
  EXPECT_TRUE(files.TakeLateFailures().empty());
  EXPECT_EQ(side.Contents("FINE.LOG"), "kept");
}

// Megabytes in pieces of many sizes, numbered, so that a piece lost, doubled or out of order
// shows: what a log at full speed hands over, more than the blocks the writer thread takes.
std::string Stream(size_t bytes) {
  std::string all;
  // Each piece is its number, a run of one letter and CR LF. The run length jumps about between 0
  // and 299: piece 1 has 7919 % 300 = 119 letters b, 122 bytes in all, and piece 2 has 238 letters
  // c. The last piece is not cut, so the result can be longer than asked.
  for (size_t piece = 0; all.size() < bytes; ++piece) {
    all += std::to_string(piece);
    all.append(piece * 7919 % 300, static_cast<char>('a' + piece % 26));
    all += "\r\n";
  }
  return all;
}

// Hands over one line at a time, as a log does. The text must end in a newline: otherwise find
// gives npos, adding 1 wraps to 0, and the loop starts again from the front without end.
void WritePieces(File& file, std::string_view all) {
  for (size_t at = 0; at < all.size();) {
    const size_t line = all.find('\n', at) + 1;
    ASSERT_TRUE(file.Write(all.substr(at, line - at)));
    at = line;
  }
}

TEST_F(LinuxFilesTest, WritesBehindTheOwnerArriveInOrderAndCountInTheSize) {
  const std::string all = Stream(5'000'000);
  const std::string path = side.Path("VEQ.LOG");
  Result<std::unique_ptr<File>> file = files.Open(path, OpenMode::Append);
  ASSERT_TRUE(file);
  // The cut lies just after a newline, because both halves go to WritePieces.
  const size_t half = all.find('\n', all.size() / 2) + 1;
  WritePieces(**file, std::string_view(all).substr(0, half));
  // The size counts what is still on its way as well.
  Result<uint64_t> size = (*file)->Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, half);
  // Flush must wait for the writer thread, since the contents are compared straight after it.
  ASSERT_TRUE((*file)->Flush());
  EXPECT_EQ(side.Contents("VEQ.LOG"), all.substr(0, half));
  WritePieces(**file, std::string_view(all).substr(half));
  ASSERT_TRUE((*file)->Close());
  EXPECT_EQ(side.Contents("VEQ.LOG"), all);
}

TEST_F(LinuxFilesTest, AFailureBehindTheOwnerIsToldAtTheNextWriteOrFlush) {
  Result<std::unique_ptr<File>> full = files.Open("/dev/full", OpenMode::Append);
  ASSERT_TRUE(full);
  const std::string all = Stream(2'000'000);
  std::optional<Failure> failure;
  // When the writer thread meets the error is a matter of timing, so any of the writes may be the
  // one to report it. The loop stops at the first that does; if none has, the flush below must.
  for (size_t at = 0; at < all.size() && !failure; at += 1000) {
    if (Result<void> written = (*full)->Write(std::string_view(all).substr(at, 1000)); !written) {
      failure = written.failure();
    }
  }
  if (!failure) {
    Result<void> flushed = (*full)->Flush();
    ASSERT_FALSE(flushed);
    failure = flushed.failure();
  }
  EXPECT_EQ(failure->reason, "/dev/full: No space left on device");
  EXPECT_EQ(failure->code, ENOSPC);
  // Told once; what came after it was dropped.
  EXPECT_TRUE((*full)->Flush());
  EXPECT_TRUE((*full)->Close());
}

// A pseudo-terminal in raw mode, read on this side as slowly as the system passes the bytes on:
// a log on its other side has blocks waiting for the writer thread.
class SlowReader {
 public:
  SlowReader() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // When a step fails, the path stays empty and the destructor closes just what was opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    // Kept open, so that the line keeps its settings while the writer comes and goes.
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave_, &raw);
    // Raw mode switches off echo and the rewriting of line ends, so the bytes arrive exactly as
    // written and can be compared.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
  ~SlowReader() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  const std::string& Path() const { return path_; }
  // Makes the writes of every descriptor of this process on the line wait for room.
  void MakeBlocking() const {
    // A File does not show its descriptor, so the open ones are searched for those whose terminal
    // name is this line. The search starts at 3 to leave the standard streams alone.
    for (int fd = 3; fd < 1024; ++fd) {
      const char* name = isatty(fd) ? ttyname(fd) : nullptr;
      if (name != nullptr && path_ == name) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
  }
  // What arrives within 10 s, up to bytes.
  std::string Read(size_t bytes) {
    std::string got;
    char buffer[65536];
    // Each poll without data takes up to 100 ms and 100 of them end the loop, which gives the 10
    // s. The count is not reset when data arrives, so it measures the silence in total.
    for (int idle = 0; got.size() < bytes && idle < 100;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) != 1) {
        ++idle;
        continue;
      }
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Everything the child wrote, until it ended.
  std::string ReadUntilEnded(pid_t child, int& status) {
    std::string got;
    char buffer[65536];
    for (bool ended = false;;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        continue;
      }
      // The end of the child does not return at once. One more poll follows, so bytes written
      // between the last empty poll and the exit are still collected. This side keeps the line
      // open itself and so gets no hang-up to go by.
      if (ended) return got;
      // This collects the child's exit status, so the caller must not wait for the child again.
      ended = waitpid(child, &status, WNOHANG) == child;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// The fatal-signal handler writes out what the buffers hold before the process ends: a few bytes
// in the block being filled, or megabytes still waiting for the writer thread.
TEST_F(LinuxFilesTest, ACrashLosesNothingTheBuffersHeld) {
  constexpr FatalSignalCodes kCodes{200, 202, 216, 217};
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "megabytes behind a slow reader" : "a few bytes");
    const std::string buffered = slow ? Stream(4'000'000) : "buffered";
    SlowReader reader;
    const std::string path = slow ? reader.Path() : side.Path("VEQ_BIN.LOG");
    // The handler ends the process it runs in, so the crash happens in a child and the parent
    // judges what was left behind.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Made after the fork, because a child keeps just the thread that called fork, and a writer
      // thread started earlier would be missing.
      LinuxFiles own;
      Result<std::unique_ptr<File>> log = own.Open(path, OpenMode::Append);
      // The child leaves through _exit, which runs neither destructors nor the test framework's
      // exit code. Status 1 means that the preparation failed, and 2 below that the process went
      // on after the signal.
      if (!log) _exit(1);
      // Files are opened without waiting; the line's writes are to wait, as a slow disk's do.
      if (slow) reader.MakeBlocking();
      // These 6 bytes are flushed before the crash, so the result shows that the handler adds to
      // them in order and does not write them twice.
      if (!(*log)->Write("first ") || !(*log)->Flush()) _exit(1);
      for (size_t at = 0; at < buffered.size();) {
        const size_t newline = buffered.find('\n', at);
        // The short text has no newline and goes out in one write.
        const size_t end = newline == std::string::npos ? buffered.size() : newline + 1;
        if (!(*log)->Write(std::string_view(buffered).substr(at, end - at))) _exit(1);
        at = end;
      }
      InstallFatalSignalHandlers(nullptr, nullptr, kCodes);
      raise(SIGSEGV);
      _exit(2);
    }
    int status = 0;
    std::string written;
    if (slow) {
      // The slow case must be read while the child runs: the line holds far less than 4 MB, so a
      // child with no reader would block and waiting for it first would hang.
      written = reader.ReadUntilEnded(child, status);
    } else {
      ASSERT_EQ(waitpid(child, &status, 0), child);
      written = side.Contents("VEQ_BIN.LOG");
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kCodes.protectionFault);
    EXPECT_EQ(written.size(), buffered.size() + 6);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(written == "first " + buffered);
  }
}

// A terminal as a log's target, whose reader looks away for a moment: its buffer fills, and the
// log waits for room instead of failing with "Resource temporarily unavailable".
TEST_F(LinuxFilesTest, ALogOnATerminalThatIsFullForAMomentWaitsForRoomAndLosesNothing) {
  SlowReader reader;
  Result<std::unique_ptr<File>> log = files.Open(reader.Path(), OpenMode::Append);
  ASSERT_TRUE(log);
  const std::string all = Stream(1'000'000);
  std::string got;
  // The reader needs a thread of its own because the writes below cannot finish until somebody
  // makes room. Its 300 ms delay gives the line time to fill up.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    got = reader.Read(all.size());
  });
  WritePieces(**log, all);
  const Result<void> flushed = (*log)->Flush();
  // Joined before the assertion, since returning with a thread still joinable would terminate the
  // program. It also makes got complete before it is compared.
  late.join();
  ASSERT_TRUE(flushed) << flushed.error();
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
  EXPECT_TRUE((*log)->Close());
}

}  // namespace
}  // namespace veq::platform
