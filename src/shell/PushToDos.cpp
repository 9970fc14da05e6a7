/*
 * Builds a menu of external programs from the environment and runs the one whose key is pressed.
 * PushChoices turns the environment into pairs of menu line and command, DrawMenu shows the lines,
 * and Run waits for keys and hands the matching command to RunProgram, which closes the open logs
 * around the program. The menu stays up after a program ends, so several can be run before Esc
 * brings back the caller's screen.
 */
#include "shell/PushToDos.h"

#include <optional>
#include <string_view>
#include <utility>

#include "platform/Cp437.h"
#include "platform/Keyboard.h"

namespace veq::shell {
namespace {

constexpr std::string_view kLog = logging::kAsciiLogName;
constexpr int kWindowColumns = 77;

// A variable that is set and not empty.
std::optional<std::string> Setting(const platform::ShellRunner& runner, std::string_view name) {
  std::optional<std::string> value = runner.Environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The user's command line run by the shell with the log as "$1".
platform::ShellCommand UserCommand(const std::string& commandLine) {
  // For a value of less -S the shell gets the script less -S "$@": the value is split into words
  // as typed, while the log name arrives as one argument. The sh after the script only fills $0;
  // without it the log name would land there and $@ would be empty.
  return {{"/bin/sh", "-c", commandLine + " \"$@\"", "sh", std::string(kLog)}, ""};
}

std::string ScriptPath(const platform::ShellRunner& runner) {
  std::string dir;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. front() needs a non-empty string,
  // which Setting guarantees.
  if (const auto config = Setting(runner, "XDG_CONFIG_HOME"); config && config->front() == '/') {
    dir = *config;
  } else if (const auto home = Setting(runner, "HOME")) {
    dir = *home + "/.config";
  } else {
    dir = "~/.config";
  }
  return dir + "/veq/veqp2dos.sh";
}

}  // namespace

std::string ScriptShown(const platform::ShellRunner& runner) {
  std::string path = ScriptPath(runner);
  if (const auto home = Setting(runner, "HOME")) {
    const std::string prefix = *home + "/";
    // The slash in the prefix keeps a home of /home/u from matching /home/u2. With /home/u, the
    // path /home/u/.config/veq/veqp2dos.sh is shown as ~/.config/veq/veqp2dos.sh.
    if (*home != "/" && path.rfind(prefix, 0) == 0) path = "~/" + path.substr(prefix.size());
  }
  return path;
}

std::vector<PushChoice> PushChoices(const platform::ShellRunner& runner) {
  const std::string log(kLog);
  std::vector<PushChoice> choices;

  // SHELL is the whole argv, one program path, whereas PAGER, VISUAL and EDITOR are command lines
  // that may carry options.
  const std::string shell = Setting(runner, "SHELL").value_or("/bin/sh");
  choices.push_back({platform::F(1),
                     "     F1  - Go to the shell " + shell + ", return by typing exit",
                     {{shell}, "type exit to return to VEQ"}});

  platform::ShellCommand pager;
  std::string pagerName;
  if (const auto user = Setting(runner, "PAGER")) {
    pagerName = *user;
    pager = UserCommand(*user);
  } else {
    pagerName = runner.CanRun("less") ? "less" : "more";
    pager = {{pagerName, log}, ""};
  }
  choices.push_back(
      {platform::F(2), "     F2  - Browse " + log + " with " + pagerName, std::move(pager)});

  platform::ShellCommand editor{{"vi", log}, ""};
  std::string editorName = "vi";
  // An empty VISUAL counts as unset and lets EDITOR decide.
  std::optional<std::string> user = Setting(runner, "VISUAL");
  if (!user) user = Setting(runner, "EDITOR");
  if (user) {
    editorName = *user;
    editor = UserCommand(*user);
  }
  choices.push_back(
      {platform::F(3), "     F3  - Edit " + log + " with " + editorName, std::move(editor)});
  choices.push_back({platform::F(4), "     F4  - Edit " + log + " with nano", {{"nano", log}, ""}});
  choices.push_back({platform::F(5), "     F5  - Edit " + log + " with vi", {{"vi", log}, ""}});

  const std::string script = ScriptPath(runner);
  // A script that is not executable is still run, by the shell.
  platform::ShellCommand call{{script}, ""};
  if (!runner.CanRun(script)) call.argv = {"/bin/sh", script};
  choices.push_back({platform::F(9),
                     "     F9  - Call " + ScriptShown(runner) + ". Write your own script.",
                     std::move(call)});
  return choices;
}

void PushToDos::Run() {
  ui::TextScreen& screen = toolkit_.Screen();
  // Read before NormalColour changes it, as the attribute is put back by hand after the window and
  // the screen.
  const uint8_t callerAttr = screen.Attribute();
  const std::vector<PushChoice> choices = PushChoices(runner_);
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kDataWindow);
  toolkit_.NormalColour();
  DrawMenu(choices);
  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan);
    // Ordinary keys run nothing.
    if (ch != platform::kKeyEsc) continue;
    // Esc with scan code 0 is the key itself; with another scan code it introduces an extended
    // key.
    if (scan == 0) break;
    if (scan == platform::F(10)) {
      toolkit_.ShowHelp();
      continue;
    }
    for (const PushChoice& choice : choices) {
      if (choice.scan == scan) RunProgram(choice.command);
    }
  }
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
  screen.SetAttribute(callerAttr);
}

void PushToDos::DrawMenu(const std::vector<PushChoice>& choices) {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.ClearWindow();
  std::vector<std::string> lines = {"", "     PUSH TO DOS", "     -----------"};
  // Converted to one byte per glyph first, so the cut to kWindowColumns below counts columns and
  // cannot split a UTF-8 sequence.
  for (const PushChoice& choice : choices) lines.push_back(platform::Utf8ToCp437(choice.line));
  lines.insert(
      lines.end(),
      {"     Esc - Abort", "", "     If this does not work as expected make sure that:",
       "     - The editor/browser tool you are calling is in the current PATH",
       "     - The data file VEQ.LOG exists in the current directory",
       "     - " + platform::Utf8ToCp437(ScriptShown(runner_)) + " exists and is correct", ""});
  int row = 1;
  for (std::string& line : lines) {
    // Names from the environment can be long: each line stays on its row.
    if (line.size() > kWindowColumns) line.resize(kWindowColumns);
    screen.GotoXY(1, row++);
    screen.WriteGlyphs(line);
  }
  screen.GotoXY(1, row);
  screen.Write("     Choice: ");
}

void PushToDos::RunProgram(const platform::ShellCommand& command) {
  // The open logs are written out and closed, so that the program sees every line, and opened
  // anew afterwards, so that an editor that saves by renaming does not take the later lines
  // away with the old file.
  std::vector<logging::LogFile> reopen;
  for (const logging::LogFile log : {logging::LogFile::Ascii, logging::LogFile::Binary}) {
    if (!logs_.IsOpen(log)) continue;
    logs_.CloseLog(log);
    // Only logs that were open are noted, so a closed one stays closed.
    reopen.push_back(log);
  }
  runner_.Run(command);
  for (const logging::LogFile log : reopen) logs_.OpenLogForAppend(log);
  // The program may have written over the terminal, so the menu is brought back from the toolkit's
  // screen, without a new DrawMenu.
  toolkit_.Repaint();
}

}  // namespace veq::shell
