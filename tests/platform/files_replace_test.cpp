// Replacing a file whole: the new contents or the old ones, never a mixture, never a stray file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxFiles.h"
#include "platform/sim/SimFiles.h"
#include "support/unprivileged.h"

namespace veq::platform {
namespace {

namespace fs = std::filesystem;

// The span borrows the text, so the text must outlive it. A temporary string passed in the
// argument list lives until the whole call statement ends, which is long enough for Replace.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Gives each test a temporary folder of its own, so that listing the folder shows a leftover file
// by name.
class LinuxReplace : public ::testing::Test {
 protected:
  LinuxReplace() {
    std::string pattern = (fs::temp_directory_path() / "veq_replace_XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~LinuxReplace() override {
    // A test may have taken the write permission off the folder; without it the entries inside
    // could not be deleted.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  void Put(std::string_view name, std::string_view text) {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Contents(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  LinuxFiles files_;
};

TEST_F(LinuxReplace, NewContentsKeepThePermissionsAndGoThroughALink) {
  // The old text is longer than the new, so a tail left over from it would show.
  Put("A.VEQ", "old contents, longer than the new");
  ASSERT_EQ(::chmod(Path("A.VEQ").c_str(), 0640), 0);
  ASSERT_TRUE(files_.Replace(Path("A.VEQ"), Bytes("new")));
  EXPECT_EQ(Contents("A.VEQ"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(Path("A.VEQ").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_directory(Path("real"));
  Put("real/B.VEQ", "old");
  // The link target is relative to the folder holding the link. A replacement made under the
  // link's own name would turn B.VEQ into a regular file and leave real/B.VEQ old.
  fs::create_symlink("real/B.VEQ", Path("B.VEQ"));
  ASSERT_TRUE(files_.Replace(Path("B.VEQ"), Bytes("through")));
  EXPECT_TRUE(fs::is_symlink(Path("B.VEQ")));
  EXPECT_EQ(Contents("real/B.VEQ"), "through");

  ASSERT_TRUE(files_.Replace(Path("NEW.VEQ"), Bytes("created")));
  EXPECT_EQ(Contents("NEW.VEQ"), "created");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.VEQ", "B.VEQ", "NEW.VEQ", "real"}));
}

TEST_F(LinuxReplace, ADirectoryOrAMissingFolderIsRefused) {
  fs::create_directory(Path("D.VEQ"));
  const Result<void> directory = files_.Replace(Path("D.VEQ"), Bytes("x"));
  EXPECT_FALSE(directory);
  EXPECT_EQ(directory.code(), EISDIR);
  const Result<void> missing = files_.Replace(Path("none/X.VEQ"), Bytes("x"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_EQ(Names(), std::vector<std::string>{"D.VEQ"});
}

// A file size limit makes the write fail part way, as a full disk does.
TEST_F(LinuxReplace, AFailedWriteLeavesTheOldFileAndNoOther) {
  Put("A.VEQ", "old");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process; with the signal ignored, the write fails with EFBIG
  // instead.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = before;
  // Lowering just the soft limit lets the process raise it again without privileges.
  small.rlim_cur = 1000;
  // The limit holds for the whole process, so it is lifted right after the call, before anything
  // is checked. Of the 21035 bytes at most 1000 fit.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Result<void> replaced = files_.Replace(Path("A.VEQ"), Bytes(std::string(21035, 'x')));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaced.code(), EFBIG);
  EXPECT_EQ(Contents("A.VEQ"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"A.VEQ"});
}

TEST_F(LinuxReplace, AReadOnlyFolderLeavesTheOldFile) {
  // Root is not held back by permission bits, so the body has to run without root's rights.
  if (veq::testing::RanUnprivileged()) return;
  Put("A.VEQ", "old");
  // The file itself stays writable. The refusal comes from the folder, where no new entry can be
  // made, so EACCES also shows that the old file is not overwritten in place.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const Result<void> replaced = files_.Replace(Path("A.VEQ"), Bytes("new"));
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaced.code(), EACCES);
  EXPECT_EQ(Contents("A.VEQ"), "old");
}

TEST(SimReplace, FailuresLeaveTheOldFileAndNoOther) {
  for (const FileOp op :
       {FileOp::Open, FileOp::Write, FileOp::Sync, FileOp::Close, FileOp::Rename}) {
    // A new instance for each step keeps one staged failure from reaching the next.
    SimFiles files;
    files.Put("A.VEQ", "old");
    files.Fail(op, "", EIO);
    EXPECT_FALSE(files.Replace("A.VEQ", Bytes("new"))) << static_cast<int>(op);
    files.ClearFailures();
    EXPECT_EQ(files.Contents("A.VEQ"), "old");
    EXPECT_EQ(files.List("", "*")->size(), 1u);
  }
  SimFiles files;
  files.Put("A.VEQ", "old");
  ASSERT_TRUE(files.Replace("A.VEQ", Bytes("new")));
  EXPECT_EQ(files.Contents("A.VEQ"), "new");
  // Success means that the new contents are synced too, not just visible.
  EXPECT_EQ(files.SyncedContents("A.VEQ"), "new");
}

}  // namespace
}  // namespace veq::platform
