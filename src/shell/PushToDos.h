#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "logging/LogWriter.h"
#include "platform/ShellRunner.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// One key of the push menu: its line, naming what it runs on this machine (UTF-8, as the
// environment gave it), and the command.
struct PushChoice {
  uint8_t scan;
  std::string line;
  platform::ShellCommand command;
};

// What F1 (the shell), F2 (the pager), F3 (the user's editor), F4 (nano), F5 (vi) and F9 (the
// user's script) run, from the environment: $SHELL else /bin/sh; $PAGER else less else more;
// $VISUAL else $EDITOR else vi; ${XDG_CONFIG_HOME:-~/.config}/veq/veqp2dos.sh. A pager or
// editor from the environment is a command line for /bin/sh, with the log's name as its
// argument, never pasted into it.
std::vector<PushChoice> PushChoices(const platform::ShellRunner& runner);
// The user's script as the menu shows it, with ~ for the home directory.
std::string ScriptShown(const platform::ShellRunner& runner);

// F9: the menu from which another program gets the terminal, and the way back. While the menu
// waits no events are taken; the reader threads keep filling the ring meanwhile.
class PushToDos {
 public:
  PushToDos(ui::Toolkit& toolkit, platform::ShellRunner& runner, logging::LogWriter& logs)
      : toolkit_(toolkit), runner_(runner), logs_(logs) {}

  // Until Esc; the screen from before comes back.
  void Run();

 private:
  void DrawMenu(const std::vector<PushChoice>& choices);
  void RunProgram(const platform::ShellCommand& command);

  ui::Toolkit& toolkit_;
  platform::ShellRunner& runner_;
  logging::LogWriter& logs_;
};

}  // namespace veq::shell
