#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/PortDriver.h"
#include "config/ConfigRecord.h"
#include "display/CommSetup.h"
#include "display/DataDisplay.h"
#include "display/DisplaySettings.h"
#include "display/Indicators.h"
#include "logging/LogSettings.h"
#include "logging/Logs.h"
#include "platform/Files.h"
#include "strings/StringTable.h"
#include "transmit/KeyboardTransmit.h"
#include "trigger/TriggerEngine.h"
#include "ui/Toolkit.h"

namespace veq::config {

// A name is kept whole, however long; the field it is typed in is 30 columns wide and scrolls.
constexpr int kConfigNameEditMax = 255;
constexpr int kConfigNameFieldWidth = 30;

// The settings loading and saving reads and changes directly.
struct ConfigParts {
  ui::Toolkit& toolkit;
  platform::Files& files;
  capture::PortDriver& driver;
  display::CommSetup& comm;
  display::DisplaySettings& display;
  display::Indicators& indicators;
  display::DataDisplay& data;
  strings::StringTable& strings;
  logging::LogSettings& log;
  logging::Logs& logs;
  transmit::KeyboardTransmit& transmit;
  trigger::TriggerEngine& trigger;
  // For a name typed as "~/...".
  std::string homeDirectory;
};

// What loading and saving ask of the parts they do not own.
struct ConfigHooks {
  // Every indicator of rows 2 and 24 drawn as the settings now stand.
  std::function<void()> RedrawStatusRows;
  // The configuration name (CP437) in the frame.
  std::function<void(std::string_view)> ShowConfigName;
  // The files being written now (the logs, the capture): a save must not replace one.
  std::function<std::vector<std::string>()> OpenOutputNames;
};

// The configuration files: reading one at start-up and with Alt F1, saving with Alt F2. Owns
// the record, which keeps the bytes of the file last read, and the configuration name.
class ConfigFiles {
 public:
  ConfigFiles(const ConfigParts& parts, ConfigHooks hooks)
      : parts_(parts), hooks_(std::move(hooks)) {}

  // The name as the user sees and edits it (CP437), whole: only the frame cuts it.
  const std::string& ConfigName() const { return name_; }
  // Start-up: the name of the command line (UTF-8), or the default, read if it can be opened;
  // otherwise the defaults, with "Cannot find <name>" when the name was given.
  void StartUp(std::string_view commandLineName, bool given);

  // Alt F1 and Alt F2.
  void ReadConfigDialog();
  void SaveConfigDialog();

  // The file's bytes when the name is a regular file that can be read (its first 21035
  // bytes); otherwise why not.
  platform::Result<std::vector<uint8_t>> OpenConfig();
  // Applies a file's bytes, or the defaults when the record is refused (ReadConfig).
  void ReadConfig(std::span<const uint8_t> bytes);
  // The current settings into the record (SaveConfig).
  void SaveConfig();
  const ConfigRecord& Record() const { return record_; }

 private:
  // The path on Linux of the name: UTF-8, "~/" expanded, and when no such file exists the one
  // file of the directory whose name differs only in case.
  std::string ResolvedPath() const;
  void SetName(std::string_view cp437);
  void ApplyDefaults(bool startUp);
  void Apply(const ConfigSettings& s);
  ConfigSettings CurrentSettings() const;
  // Row 24 blanked from column 2 to 55 and text written at column 2.
  void Prompt(std::string_view text);
  // Over the saved screen and the file list, the name asked, the current one offered; true with
  // it taken. The caller pops the window and restores the screen.
  bool OpenNameDialog(std::string_view prompt);
  // Alt F2 once the name is taken: asked before an existing file is replaced.
  void Save(const std::string& path);
  // "Cannot find <name>", with the system's reason when there is one.
  std::string CannotFind(const platform::Failure& failure) const;
  // The message refusing to save over a file VEQ is writing.
  std::string OpenFileRefusal() const;

  ConfigParts parts_;
  ConfigHooks hooks_;
  ConfigRecord record_;
  std::string name_;
  // The name as given on the command line, opened as it stands until the user edits the name.
  std::optional<std::string> givenPath_;
};

}  // namespace veq::config
