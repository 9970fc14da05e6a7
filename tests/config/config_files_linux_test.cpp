// Configuration names that are not regular files, on the real file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/ConfigRecord.h"
#include "platform/linux/LinuxFiles.h"
#include "support/shell_rig.h"

namespace veq::config {
namespace {

namespace fs = std::filesystem;
using shell::Application;
using shell::testing::ShellRig;

constexpr uint8_t kScanAltF1 = 0x68;
constexpr uint8_t kScanAltF2 = 0x69;

class ConfigOnDisk : public ::testing::Test {
 protected:
  ConfigOnDisk() {
    // Short, so that a whole path fits the 30 characters of the dialogs.
    std::string pattern = "/tmp/veqcXXXXXX";
    dir_ = mkdtemp(pattern.data());
    rig_.otherFiles = &files_;
  }
  ~ConfigOnDisk() override { fs::remove_all(dir_); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Alt F1 or F2 with the name typed over the old one and the keys after it.
  void Dialog(uint8_t scan, std::string_view name, std::vector<platform::KeyStroke> then = {}) {
    rig_.keyboard.Push({0, scan, false});
    int64_t at = rig_.In(10'000'000);
    std::vector<platform::KeyStroke> keys(40, platform::KeyStroke{8, 0, false});
    for (const char c : name) keys.push_back({static_cast<uint8_t>(c), 0, false});
    keys.push_back({13, 0, false});
    keys.insert(keys.end(), then.begin(), then.end());
    for (const platform::KeyStroke& key : keys) {
      rig_.keys.At(at, key);
      at += 10'000'000;
    }
    rig_.app->MainLoopPass();
    rig_.Present();
  }

  std::string dir_;
  platform::LinuxFiles files_;
  ShellRig rig_;
};

// None is opened (a pipe would wait for a writer); the message keeps its words and the reason
// stays in sight at the end of the line, the name giving way.
TEST_F(ConfigOnDisk, AnUnreadableNameIsNotFoundWithTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason;
  } cases[] = {
      {"pipe.veq", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "Not a regular file"},
      {"dir.veq", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
      {"loop.veq", [](const std::string& p) { fs::create_symlink(p, p); },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(Path(c.name));
    const int bells = rig_.terminal.BellCount();
    Application& app = rig_.Build({Path(c.name)});
    app.StartUp();
    rig_.Present();
    app.Strings().String(4).SetText("keep");
    Dialog(kScanAltF1, Path(c.name));
    const std::string end = ">: " + c.reason;
    const int column = 2 + 53 - static_cast<int>(end.size());
    EXPECT_TRUE(rig_.terminal.Showed(2, 24, "Cannot find </tmp/veqc"));
    EXPECT_TRUE(rig_.terminal.Showed(column, 24, end));
    EXPECT_EQ(rig_.terminal.BellCount(), bells + 2);
    EXPECT_EQ(app.Strings().String(4).Text(), "keep");
  }
}

TEST_F(ConfigOnDisk, SavedFilesAreReadBackAndTheHomeIsExpanded) {
  rig_.home = dir_;
  Application& app = rig_.Build();
  app.StartUp();
  app.Strings().String(9).SetText("nine");
  Dialog(kScanAltF2, "~/lab.veq");
  std::ifstream saved(Path("lab.veq"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(bytes.size(), kConfigRecordBytes);
  app.Strings().String(9).SetText("changed");
  // Typed in another case, as a name from a DOS machine.
  Dialog(kScanAltF1, "~/LAB.VEQ");
  EXPECT_EQ(app.Strings().String(9).Text(), "nine");
  // A dangling link exists: overwriting it is asked first.
  fs::create_symlink(Path("nowhere"), Path("link.veq"));
  Dialog(kScanAltF2, "~/link.veq", {{'n', 0, false}});
  EXPECT_TRUE(rig_.terminal.Showed(2, 24, "File exists, overwrite (Y/N) ? "));
  EXPECT_FALSE(fs::exists(Path("nowhere")));
}

}  // namespace
}  // namespace veq::config
