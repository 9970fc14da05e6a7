#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace veq::testing {

// Root is never denied a file, so a test that needs a denial cannot see one as root (CI runs as
// root). There the test runs itself again, alone, as the unprivileged user nobody, and passes if
// that run passes: call it first and return when it says so.
//
//   if (veq::testing::RanUnprivileged()) return;
inline bool RanUnprivileged() {
  if (::geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // A copy of the test binary where nobody may run it, whatever folder the build is in.
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "veq-unprivileged-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder for the test binary: " << std::strerror(errno);
    return true;
  }
  const std::string copy = folder + "/test";
  std::error_code failed;
  fs::copy_file("/proc/self/exe", copy, failed);
  constexpr fs::perms kAnyoneRuns = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
  if (!failed) fs::permissions(folder, kAnyoneRuns, failed);
  if (!failed) fs::permissions(copy, kAnyoneRuns, failed);
  if (failed) {
    ADD_FAILURE() << "cannot copy the test binary for nobody: " << failed.message();
    fs::remove_all(folder, failed);
    return true;
  }
  std::vector<std::string> args = {
      "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy, filter};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, "setpriv", nullptr, nullptr, argv.data(), environ);
  int status = -1;
  if (error == 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  fs::remove_all(folder, failed);
  if (error != 0) {
    ADD_FAILURE() << "cannot run setpriv to test as nobody: " << std::strerror(error);
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed when run as nobody (its output is above)";
  return true;
}

}  // namespace veq::testing
