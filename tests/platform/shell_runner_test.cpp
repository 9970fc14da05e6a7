/*
 * Checks how FindProgram turns a program name and a PATH string into the path of an executable.
 * The first test builds a small tree under /tmp and runs a table of names through it; the second
 * passes a null PATH. The working directory is changed for one lookup and restored before the tree
 * is removed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/LinuxShellRunner.h"

namespace veq::platform {
namespace {

namespace fs = std::filesystem;

TEST(FindProgram, LooksUpNamesInPathAndTakesOnlyExecutableFiles) {
  char pattern[] = "/tmp/veq-path-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  // Directories normally carry execute bits too, so a check of permissions alone would accept
  // a/tool; the search has to pass over it and reach b/tool.
  fs::create_directories(root / "a" / "tool");  // a directory of the name comes first
  const auto put = [](const fs::path& path, bool executable) {
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  };
  put(root / "b" / "tool", true);
  put(root / "a" / "plain", false);
  put(root / "b" / "plain", true);
  // No executable of this name exists in b either, so the search runs out of entries and gives
  // nullopt.
  put(root / "a" / "only", false);
  const std::string path = (root / "a").string() + ":" + (root / "b").string();

  struct Case {
    std::string program;
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {"tool", path, (root / "b" / "tool").string()},
      {"plain", path, (root / "b" / "plain").string()},
      {"only", path, std::nullopt},
      {"missing", path, std::nullopt},
      {"", path, std::nullopt},
      // With a slash, the name is a path and PATH is not asked.
      {(root / "b" / "tool").string(), "", (root / "b" / "tool").string()},
      {(root / "a" / "only").string(), path, std::nullopt},
      {"b/tool", path, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindProgram(c.program, c.path.c_str()), c.found) << c.program;
  }
  // An empty entry of PATH is the current directory.
  const fs::path before = fs::current_path();
  // The expected ./tool is relative to the working directory, which belongs to the whole process.
  fs::current_path(root / "b");
  EXPECT_EQ(FindProgram("tool", (std::string(":") + (root / "a").string()).c_str()), "./tool");
  fs::current_path(before);
  fs::remove_all(root);
}

TEST(FindProgram, WithoutPathTheUsualDirectoriesAreSearched) {
  EXPECT_TRUE(FindProgram("sh", nullptr).has_value());
}

}  // namespace
}  // namespace veq::platform
