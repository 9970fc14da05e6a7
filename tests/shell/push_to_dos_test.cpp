/*
 * Checks the menu from which the user leaves the analyzer for a shell, pager, editor or script.
 * The first test asks PushChoices directly what each key runs under a given environment; the
 * others drive the whole analyzer with scripted keys and a simulated shell runner that records
 * commands instead of starting them. The script keeps the frame that each key found, so the effect
 * of one key is read from the frame of the next. A callback set with WhileRunning stands for what
 * happens while a program has the terminal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/PushToDos.h"
#include "support/shell_rig.h"

namespace veq::shell {
namespace {

using platform::ShellCommand;
using testing::DialogRig;
using testing::FrameRow;
using testing::ShellRig;

constexpr int64_t kMs = 1'000'000;
// These are PC keyboard scan codes: F1 to F10 run from 0x3B to 0x44, so F9 is 0x3B + 8 = 0x43. An
// Alt combination carries the scan code of its letter.
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF2 = 0x3C;
constexpr uint8_t kScanF3 = 0x3D;
constexpr uint8_t kScanF4 = 0x3E;
constexpr uint8_t kScanF5 = 0x3F;
constexpr uint8_t kScanF9 = 0x43;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanAltB = 0x30;
constexpr uint8_t kScanAltL = 0x26;
constexpr platform::KeyStroke kEsc{27, 0, false};

// A character of 0 marks a key that has no character, and the scan code alone tells which one it
// is.
platform::KeyStroke Extended(uint8_t scan) {
  return {0, scan, false};
}

// A scan code that no choice has gives an empty command, so an entry missing from the menu fails
// the comparison with the expected command instead of ending the test early.
ShellCommand Find(const std::vector<PushChoice>& choices, uint8_t scan) {
  for (const PushChoice& choice : choices) {
    if (choice.scan == scan) return choice.command;
  }
  return {};
}

std::string Line(const std::vector<PushChoice>& choices, uint8_t scan) {
  for (const PushChoice& choice : choices) {
    if (choice.scan == scan) return choice.line;
  }
  return {};
}

// A command line the user wrote, from PAGER, EDITOR or VISUAL, goes through /bin/sh -c because it
// may hold options. The argument "sh" becomes $0 and the log's name $1, so less -R "$@" runs less
// with -R and VEQ.LOG. Programs the menu picks itself are run directly with the name as an
// argument. F4 and F5 keep to nano and vi whatever the environment says.
TEST(PushToDos, EachKeyRunsWhatTheEnvironmentNamesAndTheMenuSaysSo) {
  const ShellCommand viLog{{"vi", "VEQ.LOG"}, ""};
  struct Case {
    const char* what;
    // Variables not listed are unset. An empty PAGER counts as unset, VISUAL wins over EDITOR, and
    // an XDG_CONFIG_HOME that is not an absolute path gives way to .config under HOME.
    std::vector<std::pair<std::string, std::string>> environment;
    // What the runner reports as present. It decides between less and more for F2, and for F9
    // whether the script is run by itself or handed to /bin/sh.
    std::vector<std::string> programs;
    uint8_t scan;
    // The menu shortens the home directory to ~ only where it matches a whole path component: with
    // HOME at /home/an, the path /home/ann/veq/veqp2dos.sh is spelled out in full.
    std::string line;
    ShellCommand command;
  } cases[] = {
      {"no shell set",
       {},
       {},
       kScanF1,
       "     F1  - Go to the shell /bin/sh, return by typing exit",
       {{"/bin/sh"}, "type exit to return to VEQ"}},
      {"the user's shell",
       {{"SHELL", "/usr/bin/zsh"}},
       {},
       kScanF1,
       "     F1  - Go to the shell /usr/bin/zsh, return by typing exit",
       {{"/usr/bin/zsh"}, "type exit to return to VEQ"}},
      {"less when there",
       {},
       {"less", "more"},
       kScanF2,
       "     F2  - Browse VEQ.LOG with less",
       {{"less", "VEQ.LOG"}, ""}},
      {"else more",
       {},
       {"more"},
       kScanF2,
       "     F2  - Browse VEQ.LOG with more",
       {{"more", "VEQ.LOG"}, ""}},
      // The log's name is an argument of the user's command line, never part of it.
      {"the user's pager",
       {{"PAGER", "less -R"}},
       {"less"},
       kScanF2,
       "     F2  - Browse VEQ.LOG with less -R",
       {{"/bin/sh", "-c", "less -R \"$@\"", "sh", "VEQ.LOG"}, ""}},
      {"an empty pager is none",
       {{"PAGER", ""}},
       {"less"},
       kScanF2,
       "     F2  - Browse VEQ.LOG with less",
       {{"less", "VEQ.LOG"}, ""}},
      {"vi without editor", {}, {}, kScanF3, "     F3  - Edit VEQ.LOG with vi", viLog},
      {"EDITOR",
       {{"EDITOR", "nano -w"}},
       {},
       kScanF3,
       "     F3  - Edit VEQ.LOG with nano -w",
       {{"/bin/sh", "-c", "nano -w \"$@\"", "sh", "VEQ.LOG"}, ""}},
      {"VISUAL before EDITOR",
       {{"EDITOR", "ed"}, {"VISUAL", "emacs"}},
       {},
       kScanF3,
       "     F3  - Edit VEQ.LOG with emacs",
       {{"/bin/sh", "-c", "emacs \"$@\"", "sh", "VEQ.LOG"}, ""}},
      {"nano",
       {{"EDITOR", "ed"}},
       {},
       kScanF4,
       "     F4  - Edit VEQ.LOG with nano",
       {{"nano", "VEQ.LOG"}, ""}},
      {"vi", {{"VISUAL", "emacs"}}, {}, kScanF5, "     F5  - Edit VEQ.LOG with vi", viLog},
      {"script under home",
       {{"HOME", "/home/ann"}},
       {},
       kScanF9,
       "     F9  - Call ~/.config/veq/veqp2dos.sh. Write your own script.",
       {{"/bin/sh", "/home/ann/.config/veq/veqp2dos.sh"}, ""}},
      {"executable script",
       {{"HOME", "/home/ann"}},
       {"/home/ann/.config/veq/veqp2dos.sh"},
       kScanF9,
       "     F9  - Call ~/.config/veq/veqp2dos.sh. Write your own script.",
       {{"/home/ann/.config/veq/veqp2dos.sh"}, ""}},
      {"XDG_CONFIG_HOME",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/srv/cfg"}},
       {},
       kScanF9,
       "     F9  - Call /srv/cfg/veq/veqp2dos.sh. Write your own script.",
       {{"/bin/sh", "/srv/cfg/veq/veqp2dos.sh"}, ""}},
      {"relative XDG_CONFIG_HOME is ignored",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
       {},
       kScanF9,
       "     F9  - Call ~/.config/veq/veqp2dos.sh. Write your own script.",
       {{"/bin/sh", "/home/ann/.config/veq/veqp2dos.sh"}, ""}},
      {"a home that only starts alike",
       {{"HOME", "/home/an"}, {"XDG_CONFIG_HOME", "/home/ann"}},
       {},
       kScanF9,
       "     F9  - Call /home/ann/veq/veqp2dos.sh. Write your own script.",
       {{"/bin/sh", "/home/ann/veq/veqp2dos.sh"}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new runner for each case, so no variable or program carries over from the case before.
    platform::SimShellRunner runner;
    for (const auto& [name, value] : c.environment) runner.SetEnvironment(name, value);
    for (const std::string& program : c.programs) runner.AddProgram(program);
    const std::vector<PushChoice> choices = PushChoices(runner);
    EXPECT_EQ(Line(choices, c.scan), c.line);
    EXPECT_EQ(Find(choices, c.scan), c.command);
  }
}

// The analyzer with less at hand and a home directory.
struct PushRig : DialogRig {
  // HOME makes the F9 entry read ~/.config, and less settles F2. SHELL, VISUAL and EDITOR are left
  // alone, so the tests below expect /bin/sh and vi.
  PushRig()
      : DialogRig([](ShellRig& rig) {
          rig.shell.SetEnvironment("HOME", "/home/ann");
          rig.shell.AddProgram("less");
        }) {}
};

// Row row of the data window as key number key found it.
std::string Seen(const PushRig& rig, size_t key, int row) {
  // The key index counts from 0 and the frame is the one before that key acts: with F9 as key 0,
  // the menu is first seen at index 1. Columns 2 to 78 are the 77 between the frame's sides.
  return FrameRow(rig.script.seen[key], row, 2, 78);
}

// The text must not be longer than 77 characters, since the subtraction is unsigned and would wrap
// round.
std::string Padded(const std::string& text) {
  return text + std::string(77 - text.size(), ' ');
}

TEST(PushToDos, TheMenuFillsTheDataWindowAndEscBringsTheScreenBackRunningNothing) {
  PushRig rig;
  rig.RunFor(10 * kMs);
  // Time has moved on since the rig was built, so the script's start is brought up to the clock
  // before keys are added.
  rig.script.at = rig.clock.MonotonicNs();
  // A copy, to be compared after the menu has been drawn and taken away again.
  const platform::Frame before = std::as_const(rig.app.Screen()).Frame();
  // Between F9 and Esc come a letter, Enter and Home (0x47), none of which is a choice; each must
  // leave the menu as it was.
  rig.script.Keys({Extended(kScanF9), {'x', 0, false}, {'\r', 0, false}, Extended(0x47), kEsc});
  rig.RunKeys();
  ASSERT_EQ(rig.script.seen.size(), 5u);
  const std::vector<std::string> menu = {
      "",
      "     PUSH TO DOS",
      "     -----------",
      "     F1  - Go to the shell /bin/sh, return by typing exit",
      "     F2  - Browse VEQ.LOG with less",
      "     F3  - Edit VEQ.LOG with vi",
      "     F4  - Edit VEQ.LOG with nano",
      "     F5  - Edit VEQ.LOG with vi",
      "     F9  - Call ~/.config/veq/veqp2dos.sh. Write your own script.",
      "     Esc - Abort",
      "",
      "     If this does not work as expected make sure that:",
      "     - The editor/browser tool you are calling is in the current PATH",
      "     - The data file VEQ.LOG exists in the current directory",
      "     - ~/.config/veq/veqp2dos.sh exists and is correct",
      "",
      "     Choice: ",
      "",
      "",
  };
  for (size_t key = 1; key < rig.script.seen.size(); ++key) {
    for (size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(Seen(rig, key, 4 + static_cast<int>(i)), Padded(menu[i])) << i;
    }
    // The cursor waits after the prompt.
    EXPECT_EQ(rig.script.seen[key].cursorColumn, 2 + 13);
    // The prompt is entry 16 of the list, and entry 0 stands on row 4, so the cursor is on row 20.
    // Its text is 13 characters long from column 2, which puts the cursor in column 15.
    EXPECT_EQ(rig.script.seen[key].cursorRow, 4 + 16);
  }
  EXPECT_TRUE(rig.shell.Commands().empty());
  // All but the clock, which went on.
  const platform::Frame& after = std::as_const(rig.app.Screen()).Frame();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Row 24, columns 58 to 65, holds the clock. Every other cell has to match.
      if (row == 24 && column >= 58 && column <= 65) continue;
      EXPECT_EQ(after.At(column, row), before.At(column, row)) << column << "," << row;
    }
  }
  // The letter was not sent either.
  EXPECT_TRUE(rig.com1.Sent().empty());
}

TEST(PushToDos, EachFunctionKeyRunsItsProgramAndTheMenuComesBack) {
  PushRig rig;
  std::vector<platform::Frame> during;
  // The callback returns 1 here and 0 in the later tests; the menu has to come back either way.
  rig.shell.WhileRunning([&](const ShellCommand&) {
    during.push_back(std::as_const(rig.app.Screen()).Frame());
    return 1;
  });
  // The first F9 opens the menu and the second, pressed inside it, runs the script. 0x40 is F6,
  // which has no entry, so nine keys lead to six commands.
  rig.script.Keys({Extended(kScanF9), Extended(kScanF1), Extended(kScanF2), Extended(kScanF3),
                   Extended(kScanF4), Extended(kScanF5), Extended(kScanF9), Extended(0x40), kEsc});
  const int presentsBefore = rig.terminal.PresentCount();
  rig.RunKeys();
  const std::vector<ShellCommand> expected = {
      {{"/bin/sh"}, "type exit to return to VEQ"},
      {{"less", "VEQ.LOG"}, ""},
      {{"vi", "VEQ.LOG"}, ""},
      {{"nano", "VEQ.LOG"}, ""},
      {{"vi", "VEQ.LOG"}, ""},
      {{"/bin/sh", "/home/ann/.config/veq/veqp2dos.sh"}, ""},
  };
  EXPECT_EQ(rig.shell.Commands(), expected);
  ASSERT_EQ(rig.script.seen.size(), 9u);
  // After each program the menu is drawn again in full on the terminal.
  for (size_t key = 2; key < rig.script.seen.size(); ++key) {
    EXPECT_EQ(Seen(rig, key, 5), Padded("     PUSH TO DOS")) << key;
  }
  // At least one redraw of the terminal for each of the six programs.
  EXPECT_GE(rig.terminal.PresentCount() - presentsBefore, 6);
}

TEST(PushToDos, F10OpensTheHelpAtThePageShownLast) {
  PushRig rig;
  // The first Esc leaves only the help and the second leaves the menu. Frame 2 is thus the page
  // F10 opened, frame 3 the page after PgDn, and frame 4 the menu again.
  rig.script.Keys({Extended(kScanF9), Extended(kScanF10), Extended(kScanPgDn), kEsc, kEsc});
  rig.RunKeys();
  ASSERT_EQ(rig.script.seen.size(), 5u);
  EXPECT_EQ(FrameRow(rig.script.seen[2], 21, 2, 11), " Help 1/21");
  EXPECT_EQ(FrameRow(rig.script.seen[3], 21, 2, 11), " Help 2/21");
  EXPECT_EQ(Seen(rig, 4, 5), Padded("     PUSH TO DOS"));
  EXPECT_TRUE(rig.shell.Commands().empty());
}

TEST(PushToDos, OpenLogsAreWrittenOutBeforeAProgramAndOpenedAnewAfterIt) {
  PushRig rig;
  // An editor that saves by writing a new file and renaming it over the log.
  std::string logSeen;
  // Starts at -1, so the 0 expected later also proves that the callback ran.
  int openDuring = -1;
  rig.shell.WhileRunning([&](const ShellCommand&) {
    logSeen = rig.files.Contents("VEQ.LOG").value_or("");
    openDuring = rig.files.OpenCount("VEQ.LOG") + rig.files.OpenCount("VEQ_BIN.LOG");
    // The rename puts a different file under the log's name. A log kept open across the program
    // would go on writing to the old one, and the second burst would be lacking from VEQ.LOG.
    rig.files.Put("VEQ.LOG.new", "edited\r\n");
    EXPECT_TRUE(rig.files.Rename("VEQ.LOG.new", "VEQ.LOG"));
    return 0;
  });
  rig.script.Keys({Extended(kScanAltL), Extended(kScanAltB)});
  rig.RunKeys();
  const std::string first = "0123456789ABCDEF";
  rig.com1.DeliverNow({reinterpret_cast<const uint8_t*>(first.data()), first.size()});
  // Lets the main loop take the bytes into both logs before the menu is opened.
  rig.RunFor(50 * kMs);
  rig.script.at = rig.clock.MonotonicNs();
  rig.script.Keys({Extended(kScanF9), Extended(kScanF5), kEsc});
  rig.RunKeys();
  EXPECT_EQ(openDuring, 0);
  EXPECT_NE(logSeen.find(first), std::string::npos) << logSeen;
  EXPECT_EQ(rig.files.OpenCount("VEQ.LOG"), 1);
  EXPECT_EQ(rig.files.OpenCount("VEQ_BIN.LOG"), 1);

  const std::string second = "GHIJKLMNOPQRSTUV";
  rig.com1.DeliverNow({reinterpret_cast<const uint8_t*>(second.data()), second.size()});
  rig.RunFor(50 * kMs);
  rig.script.at = rig.clock.MonotonicNs();
  rig.script.Keys({Extended(kScanAltL), Extended(kScanAltB)});
  rig.RunKeys();
  const std::string log = rig.files.Contents("VEQ.LOG").value_or("");
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // log begins with the edited text, with the new data after it.
  EXPECT_EQ(log.rfind("edited\r\n", 0), 0u) << log;
  EXPECT_NE(log.find(second), std::string::npos) << log;
  // The binary log was not replaced, so it must hold both bursts: opening it anew has to append
  // and not truncate.
  EXPECT_EQ(rig.files.Contents("VEQ_BIN.LOG"), first + second);
}

TEST(PushToDos, ReceptionGoesOnWhileAwayAndAnOverflowShowsAfterTheReturn) {
  PushRig rig;
  rig.shell.WhileRunning([&](const ShellCommand&) {
    // Delivered while the program runs, and more than the ring can hold, so the overflow arises
    // while the analyzer is away.
    const std::vector<uint8_t> flood(9000, 'y');
    rig.com1.DeliverNow(flood);
    return 0;
  });
  rig.script.Keys({Extended(kScanF9), Extended(kScanF1), kEsc});
  rig.RunKeys();
  // Longer than a second, so that the usage indicator is drawn anew and takes the overflow's
  // colour.
  rig.RunFor(1200 * kMs);
  EXPECT_EQ(rig.app.Screen().AttrAt(51, 24), rig.app.Toolkit().HighlightBlinkAttr());
  // The letter y is 79 in hex, and 16 entries of three columns fill columns 2 to 49.
  EXPECT_EQ(rig.app.Screen().RowText(4, 2, 49), " 79 79 79 79 79 79 79 79 79 79 79 79 79 79 79 79");
}

TEST(PushToDos, NamesFromTheEnvironmentStayOnTheirRowsAsGlyphs) {
  PushRig rig;
  // Set after the rig is built, so the menu must read the environment when it opens. The two bytes
  // C3 A5 are one UTF-8 letter and become the single glyph 0x86, and the carriage return takes a
  // cell like any other character. The line comes to 47 + 80 = 127 characters, of which the row
  // holds 77; the rest must not run into the F3 row.
  rig.shell.SetEnvironment("PAGER", "less --prompt=\xC3\xA5\r" + std::string(80, 'x'));
  rig.script.Keys({Extended(kScanF9), kEsc});
  rig.RunKeys();
  ASSERT_EQ(rig.script.seen.size(), 2u);
  const std::string row = Seen(rig, 1, 8);
  EXPECT_EQ(row.substr(0, 49),
            "     F2  - Browse VEQ.LOG with less --prompt=\x86\r"
            "xx");
  EXPECT_EQ(Seen(rig, 1, 9), Padded("     F3  - Edit VEQ.LOG with vi"));
}

}  // namespace
}  // namespace veq::shell
