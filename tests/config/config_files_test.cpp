// Configuration files through the whole analyzer: start-up, Alt F1 and Alt F2 on the simulated
// file system.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "support/shell_rig.h"

namespace veq::config {
namespace {

using shell::Application;
using shell::testing::ShellRig;

constexpr size_t kSize = 21035;
constexpr uint8_t kScanAltF1 = 0x68;
constexpr uint8_t kScanAltF2 = 0x69;
constexpr uint8_t kScanAltL = 0x26;
constexpr uint8_t kScanAltT = 0x14;
constexpr uint8_t kScanAltE = 0x12;
constexpr uint8_t kScanAltP = 0x19;

const std::string kFileStarted = "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STARTED: ";
const std::string kFileStopped = "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STOPPED: ";

void Put16(std::string& b, size_t offset, uint16_t value) {
  b[offset] = static_cast<char>(value & 0xFF);
  b[offset + 1] = static_cast<char>(value >> 8);
}

void PutText(std::string& b, size_t offset, std::string_view text) {
  b[offset] = static_cast<char>(text.size());
  b.replace(offset + 1, text.size(), text);
}

// The record of the defaults, as a file.
std::string DefaultFile() {
  const ConfigRecord record;
  return std::string(record.Bytes().begin(), record.Bytes().end());
}

// A file saved by another machine: COM1 at 19200 7E2, TTY mode with time stamps, string 3
// named and current, character delay 40 ms, split file at 500 KB.
std::string LabFile() {
  std::string b = DefaultFile();
  PutText(b, 0x0000, "V4.05 ");
  b[0x0009] = 20;  // 19200
  b[0x000A] = 10;  // 7 data bits
  b[0x000B] = 12;  // even
  b[0x000C] = 15;  // 2 stop bits
  const size_t entry3 = 0x0010 + 276 * 2;
  PutText(b, entry3 + 4, "HELLO\r");
  PutText(b, entry3 + 260, "Greeting");
  b[0x0124] = 1;
  Put16(b, 0x0126, 500);
  Put16(b, 0x023A, 40);
  Put16(b, 0x5201, 3);
  b[0x520D] = 1;  // TTY
  b[0x520E] = 1;  // time stamps
  return b;
}

platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}
platform::KeyStroke Char(uint8_t ch) {
  return {ch, 0, false};
}

// Keys typed into a dialog one by one, 10 ms apart, so that the screen is presented between
// them as the user would see it.
void Schedule(ShellRig& rig, const std::vector<platform::KeyStroke>& keys) {
  int64_t at = rig.In(10'000'000);
  for (const platform::KeyStroke& key : keys) {
    rig.keys.At(at, key);
    at += 10'000'000;
  }
}

// The keys that edit the configuration name: the old name rubbed out, the new one typed, Enter,
// then what follows.
std::vector<platform::KeyStroke> NameKeys(std::string_view name,
                                          std::vector<platform::KeyStroke> then = {}) {
  std::vector<platform::KeyStroke> keys(40, Char(8));
  for (const char c : name) keys.push_back(Char(static_cast<uint8_t>(c)));
  keys.push_back(Char(13));
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

// Alt F1 or Alt F2 with the keys typed into it, run from the main loop.
void Dialog(ShellRig& rig, uint8_t scan, const std::vector<platform::KeyStroke>& keys) {
  rig.keyboard.Push(Extended(scan));
  Schedule(rig, keys);
  rig.app->MainLoopPass();
  rig.Present();
}

void Press(ShellRig& rig, uint8_t scan) {
  rig.keyboard.Push(Extended(scan));
  rig.app->MainLoopPass();
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end - start));
  }
  return lines;
}

TEST(ConfigFiles, StartUpReadsConfigVeqAndTheCommandLineLineWinsOverIt) {
  ShellRig rig;
  rig.files.Put("CONFIG.VEQ", LabFile());
  Application& app = rig.Build({"--baud", "115200"});
  app.StartUp();
  EXPECT_EQ(rig.terminal.BellCount(), 0);
  EXPECT_EQ(rig.Row(24, 3, 35), "COM1 115K 7 E 2  NL>0AH  RTS DTR ");
  ASSERT_TRUE(rig.com1.CurrentParams().has_value());
  EXPECT_EQ(rig.com1.CurrentParams()->bitRate, 115200);
  EXPECT_EQ(rig.com1.CurrentParams()->dataBits, 7);
  EXPECT_EQ(rig.Row(2, 3, 5), "TTY");
  EXPECT_EQ(rig.Row(2, 74, 74), "T");
  EXPECT_EQ(app.Strings().String(3).Text(), "HELLO\r");
  EXPECT_EQ(app.Strings().String(3).Name(), "Greeting");
  EXPECT_EQ(app.Strings().CurrentString, 3);
  EXPECT_EQ(app.Transmit().CharDelayMs(), 40);
  EXPECT_TRUE(app.Log().SplitFileOn);
  EXPECT_EQ(app.Log().SplitLimitKb, 500);
  EXPECT_EQ(rig.Row(3, 33, 46), "\xB5 CONFIG.VEQ \xC6");
}

TEST(ConfigFiles, ANameFromADosMachineIsFoundWhateverItsCase) {
  ShellRig rig;
  rig.files.Put("config.veq", LabFile());
  rig.files.Put("Lab.Veq", LabFile());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"LAB.VEQ"}}) {
    Application& app = rig.Build(args);
    app.StartUp();
    EXPECT_EQ(app.Strings().String(3).Name(), "Greeting");
  }
  // Two files that differ only in case: neither is taken for the name typed.
  rig.files.Put("CONFIG.veq", DefaultFile());
  Application& app = rig.Build({"Config.Veq"});
  app.StartUp();
  rig.Present();
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot find <Config.Veq>"));
}

TEST(ConfigFiles, RefusedFilesGiveTheDefaultsWithTheMessageCutTo54) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"OLD.VEQ",
       [] {
         std::string b = LabFile();
         PutText(b, 0, "V1.04 ");
         return b;
       }(),
       "<OLD.VEQ> V1.04  is incompatible with VEQ V4.05 "},
      {"SHORT.VEQ", LabFile().substr(0, kSize - 1),
       "<SHORT.VEQ> V0.00  is incompatible with VEQ V4.05 "},
      {"EMPTY.VEQ", "", "<EMPTY.VEQ> V0.00  is incompatible with VEQ V4.05 "},
      // A name of 13 characters pushes the end of the message off the line.
      {"ABCDEFGHI.VEQ", LabFile().substr(0, 100),
       "<ABCDEFGHI.VEQ> V0.00  is incompatible with VEQ V4.05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRig rig;
    rig.files.Put("CONFIG.VEQ", LabFile());
    rig.files.Put(c.name, c.bytes);
    Application& app = rig.Build();
    app.StartUp();
    ASSERT_EQ(app.Transmit().CharDelayMs(), 40);
    Dialog(rig, kScanAltF1, NameKeys(c.name));
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "Read config file: " + c.name));
    EXPECT_TRUE(rig.terminal.Showed(2, 24, c.shown));
    EXPECT_FALSE(rig.terminal.Showed(2, 24, c.shown + "x"));
    EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
    EXPECT_EQ(app.Strings().String(3).Text(), "");
    EXPECT_FALSE(app.Log().SplitFileOn);
    EXPECT_EQ(app.Log().SplitLimitKb, 10);
    // The delay per character is kept.
    EXPECT_EQ(app.Transmit().CharDelayMs(), 40);
    EXPECT_EQ(app.ConfigName(), c.name);
  }
}

TEST(ConfigFiles, AltF1WithAMissingNameSaysSoAndChangesNothingButTheName) {
  ShellRig rig;
  rig.files.Put("CONFIG.VEQ", LabFile());
  Application& app = rig.Build();
  app.StartUp();
  Dialog(rig, kScanAltF1, NameKeys("NONE.VEQ"));
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot find <NONE.VEQ>"));
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  EXPECT_EQ(app.Strings().String(3).Name(), "Greeting");
  EXPECT_EQ(app.ConfigName(), "NONE.VEQ");
  // The frame shows the new name only after the next read or save.
  EXPECT_EQ(rig.Row(3, 33, 46), "\xB5 CONFIG.VEQ \xC6");
  // Esc leaves everything as it was.
  Dialog(rig, kScanAltF1, {Char('X'), Char(27)});
  EXPECT_EQ(app.ConfigName(), "NONE.VEQ");
}

TEST(ConfigFiles, AFileThatCannotBeReadIsNotFoundWithTheReason) {
  ShellRig rig;
  rig.files.Put("LAB.VEQ", LabFile());
  rig.files.Fail(platform::FileOp::Open, "LAB.VEQ", EACCES);
  Application& app = rig.Build({"LAB.VEQ"});
  app.StartUp();
  rig.Present();
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Cannot find <LAB.VEQ>: Permission denied"));
  Dialog(rig, kScanAltF1, NameKeys("LAB.VEQ"));
  EXPECT_EQ(rig.terminal.BellCount(), 2);
  EXPECT_NE(app.Strings().String(3).Name(), "Greeting");
}

TEST(ConfigFiles, AltF2SavesAndAskedOverwritesOnlyOnYes) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  app.Strings().String(7).SetText("ABC");
  Dialog(rig, kScanAltF2, NameKeys("NEW.VEQ"));
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Save configuration in: NEW.VEQ"));
  const std::optional<std::string> saved = rig.files.Contents("NEW.VEQ");
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->size(), kSize);
  EXPECT_EQ(saved->substr(0, 7), "\x06V4.05 ");
  EXPECT_EQ(saved->substr(0x0010 + 276 * 6 + 4, 4),
            "\x03"
            "ABC");
  EXPECT_EQ(rig.Row(3, 35, 45), "\xB5 NEW.VEQ \xC6");

  const std::string before = LabFile();
  for (const uint8_t answer : std::vector<uint8_t>{'n', 'N', ' ', 27, 'y', 'Y'}) {
    SCOPED_TRACE(answer);
    rig.files.Put("OLD.VEQ", before);
    Dialog(rig, kScanAltF2, NameKeys("OLD.VEQ", {Char(answer)}));
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "File exists, overwrite (Y/N) ? "));
    const bool yes = answer == 'y' || answer == 'Y';
    EXPECT_EQ(rig.files.Contents("OLD.VEQ") == before, !yes);
    if (yes) {
      EXPECT_EQ(rig.files.Contents("OLD.VEQ"), saved);
    }
  }
}

// What is saved reads back as it was, but for the setup field.
TEST(ConfigFiles, SavedSettingsReadBack) {
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  app.Strings().String(76).SetText("S:");
  app.Strings().String(12).SetName("Twelve");
  app.Strings().ChecksumAlgorithm = 2;
  app.Transmit().SetCharDelayMs(300);
  Press(rig, kScanAltT);
  Press(rig, kScanAltE);
  app.Comm().Settings().NewlineChar = 0x0D;
  app.Comm().Settings().SetupField = 4;
  Dialog(rig, kScanAltF2, NameKeys("A.VEQ"));

  ShellRig other;
  other.files.Put("A.VEQ", *rig.files.Contents("A.VEQ"));
  Application& again = other.Build({"A.VEQ"});
  again.StartUp();
  EXPECT_EQ(again.Strings().String(76).Text(), "S:");
  EXPECT_EQ(again.Strings().String(12).Name(), "Twelve");
  EXPECT_EQ(again.Strings().ChecksumAlgorithm, 2);
  EXPECT_EQ(again.Transmit().CharDelayMs(), 300);
  EXPECT_TRUE(again.Display().TimestampsOn);
  EXPECT_EQ(again.Display().Mode, display::DisplayMode::Tty);
  EXPECT_EQ(again.Comm().Settings().NewlineChar, 0x0D);
  EXPECT_EQ(again.Comm().Settings().SetupField, 0);
}

TEST(ConfigFiles, ANameThatCannotBeCreatedIsIllegal) {
  struct Case {
    const char* what;
    const char* name;
    std::function<void(platform::SimFiles&)> fail;
  } cases[] = {
      {"no such folder", "NODIR/X.VEQ", [](platform::SimFiles&) {}},
      {"permission denied", "X.VEQ",
       [](platform::SimFiles& f) { f.Fail(platform::FileOp::Open, "", EACCES); }},
      {"read-only file system", "X.VEQ",
       [](platform::SimFiles& f) { f.Fail(platform::FileOp::Open, "", EROFS); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig rig;
    Application& app = rig.Build();
    app.StartUp();
    c.fail(rig.files);
    Dialog(rig, kScanAltF2, NameKeys(c.name, {Char('x')}));
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "Illegal filename hit any key to continue"));
    EXPECT_FALSE(rig.terminal.Showed(2, 24, "Disken \x84r full"));
    EXPECT_EQ(rig.terminal.BellCount(), 1);
    rig.files.ClearFailures();
    EXPECT_FALSE(rig.files.Contents(c.name).has_value());
    EXPECT_EQ(app.ConfigName(), c.name);
  }
}

// A save that fails part way leaves the file that was there, and no half-written one beside it.
TEST(ConfigFiles, AFailedSaveSaysTheDiskIsFullAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::function<void(platform::SimFiles&)> fail;
  } cases[] = {
      {"full disk", [](platform::SimFiles& f) { f.SetFreeSpace(1000); }},
      {"sync", [](platform::SimFiles& f) { f.Fail(platform::FileOp::Sync, "", EIO); }},
      {"close", [](platform::SimFiles& f) { f.Fail(platform::FileOp::Close, "", EIO); }},
      {"rename", [](platform::SimFiles& f) { f.Fail(platform::FileOp::Rename, "", EIO); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShellRig rig;
    rig.files.Put("CONFIG.VEQ", LabFile());
    Application& app = rig.Build();
    app.StartUp();
    c.fail(rig.files);
    Dialog(rig, kScanAltF2, {Char(13), Char('y')});
    EXPECT_TRUE(rig.terminal.Showed(2, 24, "Disken \x84r full"));
    rig.files.ClearFailures();
    EXPECT_EQ(rig.files.Contents("CONFIG.VEQ"), LabFile());
    const auto listed = rig.files.List("", "*");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->size(), 1u);
  }
}

TEST(ConfigFiles, LogsAreStoppedBeforeAFileIsAppliedAndStartedAsItSays) {
  // On before and after: one STOPPED line with the pending text before it, one STARTED line,
  // and one open file. On before and off after: closed.
  for (const bool onAfter : {true, false}) {
    SCOPED_TRACE(onAfter);
    ShellRig rig;
    std::string file = DefaultFile();
    file[0x520B] = onAfter ? 1 : 0;
    file[0x520D] = 1;  // TTY: the line stays pending until its newline
    rig.files.Put("LOG.VEQ", file);
    Application& app = rig.Build();
    app.StartUp();
    Press(rig, kScanAltE);
    Press(rig, kScanAltL);
    const uint8_t text[] = {'a', 'b'};
    rig.com1.DeliverNow(text);
    rig.RunFor(50'000'000);
    Dialog(rig, kScanAltF1, NameKeys("LOG.VEQ"));
    app.Logs().Writer().FlushLogs();
    const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
    ASSERT_EQ(lines.size(), onAfter ? 5u : 4u);
    EXPECT_EQ(lines[0].substr(0, kFileStarted.size()), kFileStarted);
    EXPECT_EQ(lines[1], "ab");
    EXPECT_EQ(lines[2].substr(0, kFileStopped.size()), kFileStopped);
    EXPECT_EQ(lines[3], "");
    if (onAfter) {
      EXPECT_EQ(lines[4].substr(0, kFileStarted.size()), kFileStarted);
    }
    EXPECT_EQ(rig.files.OpenCount("VEQ.LOG"), onAfter ? 1 : 0);
    EXPECT_EQ(app.Log().FileLogOn, onAfter);
    EXPECT_EQ(rig.Row(2, 75, 75), onAfter ? "L" : " ");
  }
}

TEST(ConfigFiles, ALoadedFileLogReopensVeqLogWithItsStartedLine) {
  ShellRig rig;
  rig.files.Put("VEQ.LOG", "old\r\n");
  std::string file = DefaultFile();
  file[0x520B] = 1;
  rig.files.Put("CONFIG.VEQ", file);
  Application& app = rig.Build();
  app.StartUp();
  app.Logs().Writer().FlushLogs();
  const std::vector<std::string> lines = Lines(*rig.files.Contents("VEQ.LOG"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old");
  EXPECT_EQ(lines[1].substr(0, kFileStarted.size()), kFileStarted);
  EXPECT_EQ(rig.Row(2, 75, 75), "L");
}

TEST(ConfigFiles, ALoadedSecondaryChannelIsOnWithBothPortsAlike) {
  ShellRig rig;
  std::string file = LabFile();
  file[0x5210] = 1;
  rig.files.Put("CONFIG.VEQ", file);
  Application& app = rig.Build({}, {}, {&rig.com2, "", "/dev/ttyUSB1", false});
  app.StartUp();
  EXPECT_TRUE(app.Driver().SecondaryOn());
  EXPECT_TRUE(app.Driver().SecondaryOpen());
  ASSERT_TRUE(rig.com2.CurrentParams().has_value());
  EXPECT_EQ(rig.com2.CurrentParams(), rig.com1.CurrentParams());
  EXPECT_EQ(rig.com1.CurrentParams()->bitRate, 19200);
  EXPECT_EQ(rig.Row(2, 72, 72), "S");
}

// After any read, refused or not, rows 2 and 24 show the settings as they now stand.
TEST(ConfigFiles, EveryIndicatorIsRedrawnAfterARead) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    ShellRig rig;
    std::string file = DefaultFile();
    if (refused) PutText(file, 0, "V1.00 ");
    rig.files.Put("PLAIN.VEQ", file);
    Application& app = rig.Build();
    app.StartUp();
    Press(rig, kScanAltT);
    Press(rig, kScanAltE);
    const uint8_t text[] = {'q', 'r'};
    rig.com1.DeliverNow(text);
    rig.RunFor(50'000'000);
    ASSERT_EQ(rig.Row(2, 74, 74), "T");
    ASSERT_EQ(rig.Row(2, 3, 5), "TTY");
    ASSERT_EQ(rig.Row(4, 2, 3), "qr");
    // Whatever stood in the indicators' places.
    const std::pair<int, int> row2[] = {{3, 5},   {7, 8},   {11, 14}, {16, 25},
                                        {26, 27}, {29, 29}, {71, 77}};
    const std::pair<int, int> row24[] = {{3, 35}, {51, 55}, {58, 65}};
    for (const auto& [from, to] : row2) {
      for (int column = from; column <= to; ++column) app.Screen().PutAt(column, 2, '#');
    }
    for (const auto& [from, to] : row24) {
      for (int column = from; column <= to; ++column) app.Screen().PutAt(column, 24, '#');
    }
    Dialog(rig, kScanAltF1, NameKeys("PLAIN.VEQ"));
    EXPECT_EQ(rig.Row(2, 74, 74), " ");
    EXPECT_EQ(rig.Row(2, 3, 5), "HEX");
    EXPECT_EQ(rig.Row(2).find('#'), std::string::npos) << rig.Row(2);
    EXPECT_EQ(rig.Row(24).find('#'), std::string::npos) << rig.Row(24);
    EXPECT_EQ(rig.Row(24, 3, 35), "COM1 9600 8 N 1  NL>0AH  RTS DTR ");
    // The mode changed: the data window was cleared.
    EXPECT_EQ(rig.Row(4, 2, 78).find('q'), std::string::npos);
  }
}

// The version of a refused file is shown as glyphs: it can neither move the message nor ring.
TEST(ConfigFiles, AVersionTextIsShownAsItsGlyphs) {
  ShellRig rig;
  std::string file = DefaultFile();
  PutText(file, 0, std::string("\r\n\b\a\t\x1B", 6));
  rig.files.Put("CONFIG.VEQ", file);
  Application& app = rig.Build();
  app.StartUp();
  rig.Present();
  EXPECT_TRUE(rig.terminal.Showed(2, 24, std::string("<CONFIG.VEQ> \r\n\b\a\t\x1B is")));
  EXPECT_EQ(rig.terminal.BellCount(), 1);
  EXPECT_EQ(app.Strings().String(1).Text(), "");
}

// The trigger takes its settings from the words as it unpacks them; the words it did not change
// go back into a file as they were read, unknown bits and values read otherwise included.
TEST(ConfigFiles, TheTriggerLoadsItsWordsAndSavesThemBackAsRead) {
  ShellRig rig;
  std::string file = DefaultFile();
  file[0x5215] = 1;             // armed
  Put16(file, 0x521B, 0x0007);  // post-trigger count 7
  Put16(file, 0x521D, 0xFF03);  // pre-trigger 3, show, rearm, bits 10-12, compare mode 7
  Put16(file, 0x521F, 0x0002);  // screen field 2
  Put16(file, 0x5221, 0x0004);  // trigger string 0 (read as 1), answer 4
  Put16(file, 0x5227, 0x0205);  // move count 2, string 5
  Put16(file, 0x5229, 0x0300);  // move to 3, from 0 (read as 1)
  rig.files.Put("CONFIG.VEQ", file);
  Application& app = rig.Build();
  app.StartUp();
  const trigger::TriggerSettings& t = app.Trigger().Settings();
  EXPECT_TRUE(app.Trigger().TriggerArmed());
  EXPECT_EQ(rig.Row(2, 16, 23), "TRIG-ARM");
  EXPECT_EQ(t.PostTrigCount, 7);
  EXPECT_EQ(t.PreTrigCount, 3);
  EXPECT_TRUE(t.ShowTriggerString);
  EXPECT_TRUE(t.AutoRearm);
  EXPECT_EQ(t.TriggerStringNo, 1);
  EXPECT_EQ(t.AnswerStringNo, 4);
  EXPECT_EQ(t.MoveStringNo, 5);
  EXPECT_EQ(t.MoveCount, 2);
  EXPECT_EQ(t.MoveFrom, 1);
  EXPECT_EQ(t.MoveTo, 3);
  EXPECT_EQ(t.SelectedField, 2);

  Dialog(rig, kScanAltF2, NameKeys("CONFIG.VEQ", {Char('y')}));
  std::string expected = file;
  EXPECT_EQ(rig.files.Contents("CONFIG.VEQ"), expected);

  // Changed, a word is written as the trigger packs it.
  app.Trigger().Settings().AnswerStringNo = 9;
  app.Trigger().PackSettings();
  Dialog(rig, kScanAltF2, NameKeys("CONFIG.VEQ", {Char('y')}));
  const std::string saved = *rig.files.Contents("CONFIG.VEQ");
  EXPECT_EQ(static_cast<uint8_t>(saved[0x5221]), 9);
  EXPECT_EQ(static_cast<uint8_t>(saved[0x5222]), 1);
  EXPECT_EQ(saved.substr(0x521B, 6), expected.substr(0x521B, 6));
}

// A path of any length is the one name read, offered and saved; only the frame cuts it.
TEST(ConfigFiles, ALongPathIsReadOfferedAndSavedWhole) {
  const std::string path = "configurations/laboratory/bench-number-one/station.veq";
  ShellRig rig;
  rig.files.Put(path, LabFile());
  Application& app = rig.Build({path});
  app.StartUp();
  EXPECT_EQ(app.Strings().String(3).Name(), "Greeting");
  EXPECT_EQ(app.ConfigName(), path);
  EXPECT_EQ(rig.Row(3, 19, 60), "\xB5 " + path.substr(path.size() - 38) + " \xC6");
  const std::string clock = rig.Row(24, 56, 80);

  app.Strings().String(3).SetName("Changed");
  std::string field;
  std::string beside;
  rig.keyboard.Push(Extended(kScanAltF2));
  rig.timeline.At(rig.In(5'000'000), [&] {
    field = rig.Row(24, 2, 54);
    beside = rig.Row(24, 56, 80);
  });
  Schedule(rig, {Char(13), Char('y')});
  rig.app->MainLoopPass();
  // The field shows the name's end in its 30 columns, and nothing runs into the clock.
  EXPECT_EQ(field, "Save configuration in: " + path.substr(path.size() - 29) + " ");
  EXPECT_EQ(beside.substr(0, 1), clock.substr(0, 1));
  const auto listed = rig.files.List("", "*");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u) << "a file beside the one named";
  ASSERT_EQ(rig.files.Contents(path)->substr(0x0010 + 276 * 2 + 260, 8),
            "\x07"
            "Changed");

  Dialog(rig, kScanAltF1, {Char(13)});
  EXPECT_FALSE(rig.terminal.Showed(2, 24, "Cannot find"));
  EXPECT_EQ(app.Strings().String(3).Name(), "Changed");
}

TEST(ConfigFiles, AFileBeingWrittenIsNotSavedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint8_t scan;  // the switch that opens it
    const char* file;
  } cases[] = {
      {"veq.log", {}, kScanAltL, "VEQ.LOG"},
      {"BIN.VEQ", {}, 0x30, "VEQ_BIN.LOG"},  // Alt B; the name a link to the log
      {"RUN.CSV", {"--capture", "run.csv"}, 0, "run.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellRig rig;
    rig.files.Put(c.file, "kept\r\n");
    if (std::string(c.name) == "BIN.VEQ") rig.files.Link("BIN.VEQ", c.file);
    Application& app = rig.Build(c.args);
    app.StartUp();
    rig.RunFor(5'000'000'000);
    if (c.scan != 0) Press(rig, c.scan);
    Dialog(rig, kScanAltF2, NameKeys(c.name, {Char('y')}));
    EXPECT_TRUE(
        rig.terminal.Showed(2, 24, "Logging to <" + std::string(c.name) + "> must be turned OFF"));
    EXPECT_FALSE(rig.terminal.Showed(2, 24, "File exists"));
    EXPECT_EQ(rig.files.Contents(c.file)->substr(0, 6), "kept\r\n");
    EXPECT_NE(rig.files.Contents(c.file)->size(), kSize);
  }
  // A long name gives way to the words.
  ShellRig rig;
  Application& app = rig.Build();
  app.StartUp();
  rig.files.Put("VEQ.LOG", "");
  rig.files.Link("a-long-name-for-the-log-of-today.veq", "VEQ.LOG");
  Press(rig, kScanAltL);
  Dialog(rig, kScanAltF2, NameKeys("a-long-name-for-the-log-of-today.veq"));
  EXPECT_TRUE(rig.terminal.Showed(2, 24, "Logging to <a-long-name-for-the-l> must be turned OFF"));
}

TEST(ConfigFiles, WithoutAPrinterTheFilesPrinterSwitchIsKept) {
  for (const bool printer : {false, true}) {
    SCOPED_TRACE(printer ? "with a printer" : "without a printer");
    ShellRig rig;
    rig.withPrinter = printer;
    std::string file = LabFile();
    file[0x520C] = 1;
    rig.files.Put("CONFIG.VEQ", file);
    Application& app = rig.Build();
    app.StartUp();
    EXPECT_EQ(app.Log().PrinterLogOn, printer);
    // Switched off where there is a printer: saved off.
    if (printer) Press(rig, kScanAltP);
    Dialog(rig, kScanAltF2, NameKeys("SAVED.VEQ"));
    ASSERT_TRUE(rig.files.Contents("SAVED.VEQ").has_value());
    EXPECT_EQ((*rig.files.Contents("SAVED.VEQ"))[0x520C], printer ? 0 : 1);
  }
}

TEST(ConfigFiles, NationalCharactersAreOnForAnyValueButZero) {
  for (const uint16_t value : {uint16_t{1}, uint16_t{2}, uint16_t{0x0100}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(value);
    ShellRig rig;
    std::string file = LabFile();
    Put16(file, 0x5223, value);
    rig.files.Put("CONFIG.VEQ", file);
    Application& app = rig.Build();
    app.StartUp();
    EXPECT_EQ(rig.Row(2, 26, 27), "SV");
    const uint8_t bracket[] = {'['};
    rig.com1.DeliverNow(bracket);
    rig.RunFor(50'000'000);
    EXPECT_EQ(rig.Row(4, 2, 2), "\x8E");
    // Alt N turns it off.
    Press(rig, 0x31);
    EXPECT_EQ(rig.Row(2, 26, 27), "  ");
  }
}

}  // namespace
}  // namespace veq::config
