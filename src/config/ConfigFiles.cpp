#include "config/ConfigFiles.h"

#include <cerrno>

#include "platform/Cp437.h"
#include "platform/Version.h"

namespace veq::config {
namespace {

constexpr std::string_view kListPattern = "*.VEQ";
constexpr std::string_view kDiskFullText = "\aDisken \x84r full";

// A name the file system cannot take or a file that cannot be created there (a folder that is
// read-only or not ours), as against a file that could not be written.
bool IsIllegalName(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ConfigFiles::SetName(std::string_view cp437) {
  name_ = std::string(cp437);
  givenPath_.reset();
}

std::string ConfigFiles::ResolvedPath() const {
  std::string path = givenPath_ ? *givenPath_ : platform::Cp437ToUtf8(name_);
  if (path.starts_with("~/") && !parts_.homeDirectory.empty()) {
    path = parts_.homeDirectory + path.substr(1);
  }
  platform::Files& files = parts_.files;
  if (path.empty() || files.Kind(path) != platform::EntryKind::Missing) return path;
  // Files from DOS machines arrive with names in any case.
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.find_first_of("*?") != std::string::npos) return path;
  platform::Result<std::vector<platform::DirEntry>> entries =
      files.List(slash == 0 ? "/" : directory, base);
  if (!entries) return path;
  const platform::DirEntry* match = nullptr;
  for (const platform::DirEntry& entry : *entries) {
    if (!platform::NamePattern::SameIgnoringCase(entry.name, base)) continue;
    if (match != nullptr) return path;  // more than one: none is the one meant
    match = &entry;
  }
  if (match == nullptr) return path;
  return slash == std::string::npos ? match->name : path.substr(0, slash + 1) + match->name;
}

platform::Result<std::vector<uint8_t>> ConfigFiles::OpenConfig() {
  const std::string path = ResolvedPath();
  if (path.empty()) return platform::Failure{"", ENOENT};
  // Only a regular file is opened: a pipe would wait for a writer, a directory holds no record.
  return parts_.files.ReadAll(path, kConfigRecordBytes);
}

std::string ConfigFiles::CannotFind(const platform::Failure& failure) const {
  constexpr std::string_view kBefore = "\aCannot find <";
  // A name that is simply not there has no reason to add.
  if (failure.code == ENOENT || failure.code == 0) return std::string(kBefore) + name_ + ">";
  // The system's words without the path they begin with; the name gives way to them.
  const size_t colon = failure.reason.rfind(": ");
  const std::string reason =
      colon == std::string::npos ? failure.reason : failure.reason.substr(colon + 2);
  return ui::Messages::NameGivingWay(kBefore, name_, ">: " + reason);
}

void ConfigFiles::StartUp(std::string_view commandLineName, bool given) {
  SetName(platform::Utf8ToCp437(commandLineName));
  givenPath_ = std::string(commandLineName);
  platform::Result<std::vector<uint8_t>> bytes = OpenConfig();
  if (bytes) {
    ReadConfig(*bytes);
    return;
  }
  if (given) parts_.toolkit.ShowMessage(CannotFind(bytes.failure()));
  ApplyDefaults(true);
}

void ConfigFiles::ReadConfig(std::span<const uint8_t> bytes) {
  std::optional<ConfigRecord> record = ConfigRecord::FromFile(bytes);
  const std::string version = record ? record->Version() : std::string(kUnreadableConfigVersion);
  if (parts_.driver.SecondaryOn()) parts_.comm.SetSecondary(false);
  // The logs end here, each with its pending line and its closing line, so that none stays
  // open behind a switch the file sets off and none is opened twice.
  parts_.logs.Transactions().StopLogsForQuit();

  if (!record || !ConfigRecord::IsCompatible(version)) {
    std::string message = "\a<";
    message.append(name_).append("> ").append(version);
    message.append(" is incompatible with VEQ ").append(platform::kVersionText);
    parts_.toolkit.ShowMessage(message.substr(0, ui::Messages::kMessageLength));
    const display::DisplayMode before = parts_.display.Mode;
    ApplyDefaults(false);
    if (parts_.display.Mode != before) parts_.data.ClearDataWindow();
    hooks_.RedrawStatusRows();
    return;
  }
  record_ = *record;
  Apply(record_.Settings());
}

void ConfigFiles::Apply(const ConfigSettings& s) {
  display::CommSettings& comm = parts_.comm.Settings();
  comm = s.Comm;
  comm.SetupField = 0;
  transmit::TransmitSettings& transmit = parts_.transmit.Settings();
  transmit.ModemControlBits = s.Transmit.ModemControlBits;
  transmit.RtsCtsMode = s.Transmit.RtsCtsMode;
  const uint8_t counter = parts_.strings.TransmissionCounter;
  parts_.strings = s.Strings;
  parts_.strings.TransmissionCounter = counter;
  parts_.log.SplitFileOn = s.SplitFileOn;
  parts_.log.ChangesOnly = s.ChangesOnly;
  display::DisplaySettings& display = parts_.display;
  display.Mode = s.Mode;
  display.TimestampsOn = s.TimestampsOn;
  display.ChannelIdentityOn = s.ChannelIdentityOn;
  display.NationalLanguage = s.NationalLanguage;
  parts_.transmit.SetCharDelayMs(s.Transmit.CharDelayMs);

  // Each log by its own switch, which opens it and writes its opening line.
  parts_.log.SplitLimitKb = s.SplitLimitKb;
  if (s.PrinterLogOn) parts_.logs.Transactions().TogglePrinterLog();
  if (s.FileLogOn) parts_.logs.Transactions().ToggleFileLog();
  if (s.BinaryLogOn) parts_.logs.Ascii().ToggleBinaryLog();
  // Through the switches, for their side effects: transmission allowed again, the indicators.
  if (transmit.XonXoffEnabled == s.Transmit.XonXoffEnabled) parts_.transmit.ToggleXonXoff();
  parts_.transmit.ToggleXonXoff();
  if (display.ControlCharsOn == s.ControlCharsOn) parts_.indicators.ToggleControlChars();
  parts_.indicators.ToggleControlChars();
  parts_.trigger.LoadTrigger(s.Trigger, s.TriggerArmed ? 1 : 0);

  parts_.indicators.DrawNationalIndicator();
  parts_.data.ClearDataWindow();
  parts_.indicators.DrawIdentityIndicator();
  parts_.comm.ReprogramPorts();
  parts_.comm.DrawCommLine(false);
  if (s.SecondaryOn) parts_.comm.SetSecondary(true);
  hooks_.RedrawStatusRows();
}

void ConfigFiles::ApplyDefaults(bool startUp) {
  parts_.comm.ResetCommParams();
  strings::DefaultStrings(parts_.strings);
  // Through their switches, as before a file is applied (none is on at a real start).
  parts_.logs.Transactions().StopLogsForQuit();
  logging::LogSettings& log = parts_.log;
  log.ChangesOnly = false;
  log.SplitFileOn = false;
  parts_.log.SplitLimitKb = logging::kSplitLimitMinKb;
  display::DisplaySettings& display = parts_.display;
  display.Mode = display::DisplayMode::Hex;
  display.TimestampsOn = false;
  display.ControlCharsOn = false;
  display.ChannelIdentityOn = false;
  display.NationalLanguage = 0;
  if (parts_.transmit.XonXoffEnabled()) parts_.transmit.ToggleXonXoff();
  if (startUp) parts_.transmit.SetCharDelayMs(0);
  parts_.trigger.LoadTrigger({}, 0);
  record_ = ConfigRecord();
}

ConfigSettings ConfigFiles::CurrentSettings() const {
  // From the record as read: the trigger words below are compared with it.
  ConfigSettings s = record_.Settings();
  s.Comm = parts_.comm.Settings();
  s.Transmit = parts_.transmit.Settings();
  s.Strings = parts_.strings;
  const logging::LogSettings& log = parts_.log;
  s.FileLogOn = log.FileLogOn;
  // Without a printer the switch cannot be on here: the file keeps what it said, for the
  // machine that has one.
  if (parts_.logs.Printer().HasTarget()) s.PrinterLogOn = log.PrinterLogOn;
  s.BinaryLogOn = log.BinaryLogOn;
  s.SplitFileOn = log.SplitFileOn;
  s.SplitLimitKb = log.SplitLimitKb;
  s.ChangesOnly = log.ChangesOnly;
  const display::DisplaySettings& display = parts_.display;
  s.Mode = display.Mode;
  s.TimestampsOn = display.TimestampsOn;
  s.ControlCharsOn = display.ControlCharsOn;
  s.ChannelIdentityOn = display.ChannelIdentityOn;
  s.NationalLanguage = display.NationalLanguage;
  s.SecondaryOn = parts_.driver.SecondaryOn();
  // A word the trigger holds as it read it keeps the record's bytes: bits the trigger does
  // not use, and values it reads otherwise than they stand.
  const trigger::TriggerWords asRead = s.Trigger;
  const trigger::TriggerWords read =
      trigger::PackTriggerSettings(trigger::UnpackTriggerSettings(asRead));
  const trigger::TriggerWords now = parts_.trigger.SavedWords();
  const auto keep = [](uint16_t current, uint16_t readAs, uint16_t raw) {
    return current == readAs ? raw : current;
  };
  s.Trigger.PostTrigCount = keep(now.PostTrigCount, read.PostTrigCount, asRead.PostTrigCount);
  s.Trigger.Flags = keep(now.Flags, read.Flags, asRead.Flags);
  s.Trigger.ScreenField = keep(now.ScreenField, read.ScreenField, asRead.ScreenField);
  s.Trigger.StringNumbers = keep(now.StringNumbers, read.StringNumbers, asRead.StringNumbers);
  s.Trigger.Move = keep(now.Move, read.Move, asRead.Move);
  s.Trigger.MoveRange = keep(now.MoveRange, read.MoveRange, asRead.MoveRange);
  s.TriggerArmed = parts_.trigger.ArmedFlag() != 0;
  return s;
}

void ConfigFiles::SaveConfig() {
  record_.Store(CurrentSettings());
}

void ConfigFiles::Prompt(std::string_view text) {
  ui::TextScreen& screen = parts_.toolkit.Screen();
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(screen));
  for (int i = 0; i < ui::kPromptWidth; ++i) screen.PutGlyph(' ');
  screen.GotoXY(ui::kPromptColumn, ui::StatusRow(screen));
  screen.Write(text);
}

bool ConfigFiles::OpenNameDialog(std::string_view prompt) {
  ui::Toolkit& toolkit = parts_.toolkit;
  ui::TextScreen& screen = toolkit.Screen();
  toolkit.SaveScreen();
  toolkit.PushWindow();
  toolkit.ListFiles(kListPattern);
  toolkit.SelectWindow(ui::kWholeScreen);
  Prompt(prompt);
  std::string text = name_;
  if (!toolkit.EditLine(text, "", screen.WhereX(), screen.WhereY(), kConfigNameEditMax,
                        kConfigNameFieldWidth)) {
    return false;
  }
  SetName(text);
  return true;
}

void ConfigFiles::ReadConfigDialog() {
  ui::Toolkit& toolkit = parts_.toolkit;
  std::optional<std::vector<uint8_t>> bytes;
  if (OpenNameDialog("Read config file: ")) {
    platform::Result<std::vector<uint8_t>> read = OpenConfig();
    if (read) {
      bytes = std::move(*read);
    } else {
      toolkit.ShowMessage(CannotFind(read.failure()));
    }
  }
  toolkit.SetCursor(true, toolkit.CursorBlock);
  toolkit.PopWindow();
  toolkit.RestoreScreen();
  if (bytes) {
    ReadConfig(*bytes);
    hooks_.ShowConfigName(name_);
  }
}

void ConfigFiles::SaveConfigDialog() {
  ui::Toolkit& toolkit = parts_.toolkit;
  if (OpenNameDialog("Save configuration in: ")) {
    const std::string path = ResolvedPath();
    const std::vector<std::string> open =
        hooks_.OpenOutputNames ? hooks_.OpenOutputNames() : std::vector<std::string>{};
    if (!path.empty() && parts_.files.NamesOneOf(path, open)) {
      // Renamed over an open log, the record would take the log's place, and every later line
      // would go to the file it replaced.
      toolkit.ShowMessage(OpenFileRefusal());
    } else {
      Save(path);
    }
  }
  toolkit.PopWindow();
  toolkit.RestoreScreen();
  hooks_.ShowConfigName(name_);
}

std::string ConfigFiles::OpenFileRefusal() const {
  return ui::Messages::NameGivingWay("\aLogging to <", name_, "> must be turned OFF");
}

void ConfigFiles::Save(const std::string& path) {
  ui::Toolkit& toolkit = parts_.toolkit;
  uint8_t answer = 'Y';
  // Anything of that name, a dangling link too, is not replaced without asking.
  if (!path.empty() && parts_.files.Kind(path) != platform::EntryKind::Missing) {
    Prompt("File exists, overwrite (Y/N) ? ");
    uint8_t scan = 0;
    toolkit.WaitKey(answer, scan);
  }
  if (answer != 'Y' && answer != 'y') return;
  SaveConfig();
  const platform::Result<void> saved = path.empty()
                                           ? platform::Result<void>(platform::Failure{"", ENOENT})
                                           : parts_.files.Replace(path, record_.Bytes());
  if (!saved && IsIllegalName(saved.code())) {
    Prompt("Illegal filename hit any key to continue\a");
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit.WaitKey(ch, scan);
  } else if (!saved) {
    toolkit.ShowMessage(kDiskFullText);
  }
}

}  // namespace veq::config
