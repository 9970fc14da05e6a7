/*
 * Drives a curses presenter on a pseudo-terminal and judges it by what a user would see. A frame
 * goes in through Present, the bytes it causes are taken from the pty and fed to a virtual
 * terminal, and that terminal's cells, cursor and modes are compared with the frame. The virtual
 * terminal keeps its state between feeds, so output must be replayed in the order it was sent, and
 * the pty and the virtual terminal must be resized together. The parameterised tests repeat the
 * drawing checks for four terminal types; the others cover output size, input, resizing and giving
 * the terminal back.
 */
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/Cp437.h"
#include "platform/linux/CursesTerminal.h"
#include "platform/sim/FakeClock.h"
#include "support/pty_rig.h"
#include "support/virtual_terminal.h"

// ncurses keeps one allocation per process for the terminal description it reads before a
// screen exists, and never frees it; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  // The pattern is matched against the functions in a leak's allocation stack, so leaks from
  // elsewhere are still reported.
  return "leak:new_prescr\n";
}

namespace veq::platform {
namespace {

using testing::Pty;
using testing::VirtualTerminal;

// curses colour numbers of the text-mode colours 0-7.
constexpr int kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a bright foreground shows: as colour number plus 8, as bold over eight colours, or as bold
// with no colours at all, where a background can only be told by reverse video.
enum class Palette { Sixteen, EightWithBold, Mono };

struct TerminalType {
  const char* name;
  Palette palette;
  bool alternateScreen;  // the linux console has none
  bool blinks;           // xterm-mono's description has no blink: underlined instead
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TerminalType; otherwise failures would show the parameter as raw bytes.
void PrintTo(const TerminalType& type, std::ostream* os) {
  *os << type.name;
}

// Checks one cell of the replayed screen against the frame: the glyph and how its attribute
// looks in the terminal's palette.
void ExpectCell(const VirtualTerminal& vt, const Frame& frame, int column, int row,
                Palette palette) {
  const Cell& cell = frame.At(column, row);
  // Frames count from 1 and take the column first, the virtual terminal counts from 0 and takes
  // the row first: frame cell (1,1) is At(0, 0).
  const auto& g = vt.At(row - 1, column - 1);
  // Example: 0x9E splits into foreground 14, background 1 and blink. With sixteen colours that is
  // expected as foreground kCurses[6] + 8 = 11 on background kCurses[1] = 4.
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  const bool blink = (cell.attr & 0x80) != 0;
  const auto where = ::testing::Message() << "cell (" << column << "," << row << ") ch "
                                          << int{cell.ch} << " attr " << int{cell.attr};
  char32_t glyph = Cp437ToUnicode(cell.ch);
  switch (palette) {
    case Palette::Sixteen:
      EXPECT_EQ(g.bg, kCurses[bg]) << where;
      // A blank shows nothing but its background, so its foreground and blink may differ from the
      // frame's without being seen.
      if (glyph != U' ') {
        EXPECT_EQ(g.fg, kCurses[fg & 7] + (fg & 8)) << where;
        EXPECT_EQ(g.blink, blink) << where;
      }
      break;
    case Palette::EightWithBold:
      if ((fg & 7) == 7 && bg == 7) {
        // One pair short: grey on grey is drawn as blanks on grey.
        EXPECT_EQ(g.bg, kCurses[7]) << where;
        // 0x77 would be invisible anyway, so a blank is as good. 0x7F, bright on grey, must still
        // show its glyph, though its look is not compared.
        if ((fg & 8) == 0) glyph = U' ';
        break;
      }
      EXPECT_EQ(g.bg, kCurses[bg]) << where;
      if (glyph != U' ') {
        EXPECT_EQ(g.fg, kCurses[fg & 7]) << where;
        EXPECT_EQ(g.bold, (fg & 8) != 0) << where;
        EXPECT_EQ(g.blink, blink) << where;
      }
      break;
    case Palette::Mono:
      // Black on black hides its text in colour; a terminal without colours would show it as plain
      // text, so a blank must be sent instead.
      if (fg == 0 && bg == 0) glyph = U' ';
      if (glyph != U' ') {
        // Every background but black looks the same here: 0x1F and 0x4F are both expected as
        // reverse and bold.
        EXPECT_EQ(g.reverse, bg != 0) << where;
        EXPECT_EQ(g.bold, (fg & 8) != 0) << where;
        EXPECT_EQ(g.blink || g.underline, blink) << where;
      }
      break;
  }
  // Compared last because the palette cases above may have replaced the glyph by a blank.
  EXPECT_EQ(g.ch, glyph) << where;
}

// Looks only at the area of a standard frame; a test with a larger terminal has to check the rest
// itself. Trouble the virtual terminal noted in the byte stream fails the test even where the
// cells match.
void ExpectScreen(const VirtualTerminal& vt, const Frame& frame, Palette palette) {
  EXPECT_EQ(vt.problems, std::vector<std::string>{});
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ExpectCell(vt, frame, column, row, palette);
    }
  }
}

// Every code in a cell, the first 256 cells in order, the rest with changing attributes.
Frame AllCodesFrame() {
  Frame f;
  for (size_t i = 0; i < f.cells.size(); ++i) {
    f.cells[i].ch = static_cast<uint8_t>(i);
    // 7 and 256 share no factor, so any 256 cells in a row from here on run through all
    // attributes: cell 256 gets 0, cell 257 gets 7, cell 258 gets 14.
    f.cells[i].attr = i < 256 ? 0x07 : static_cast<uint8_t>(i * 7);
  }
  return f;
}

// A presenter on a pseudo-terminal, and a virtual terminal that replays what it sent.
struct PtyTerminalRig {
  // A function that returns a value cannot use ASSERT, so a failed opening is recorded here and
  // handed on as null for the caller to stop at.
  std::unique_ptr<CursesTerminal> Open(const char* termName) {
    auto result = CursesTerminal::Open(clock, pty.Slave(), pty.Slave(), termName);
    EXPECT_EQ(result.error(), "");
    return result ? std::move(result).value() : nullptr;
  }
  // Feeds only what was sent since the last TakeOutput. Bytes a test takes for itself are missing
  // from vt unless it feeds them.
  void Replay() { vt.Feed(pty.TakeOutput()); }

  // Counts in nanoseconds and moves only when a test advances it. The terminal is a local of the
  // test body, so it is destroyed before these members, whose clock and descriptor it was given.
  FakeClock clock{1'000'000'000};
  Pty pty{kScreenRows, kScreenColumns};
  VirtualTerminal vt{kScreenRows, kScreenColumns};
};

class TerminalPresent : public ::testing::TestWithParam<TerminalType>, protected PtyTerminalRig {};

TEST_P(TerminalPresent, EveryCodeReachesTheTerminalAsItsGlyph) {
  auto terminal = Open(GetParam().name);
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->HasColours(), GetParam().palette != Palette::Mono);
  const Frame frame = AllCodesFrame();
  terminal->Present(frame);
  Replay();
  EXPECT_EQ(vt.alternateScreen, GetParam().alternateScreen);
  ExpectScreen(vt, frame, GetParam().palette);
}

// One frame and one terminal are carried through all steps, so a cell that an update missed stays
// wrong on the replayed screen and is caught by the comparison of the whole screen.
TEST_P(TerminalPresent, ChangedCellsLeaveWhatAFullRedrawLeaves) {
  auto terminal = Open(GetParam().name);
  ASSERT_NE(terminal, nullptr);
  // The seeds are fixed so that a failing sequence comes again on the next run.
  std::mt19937 rng(GetParam().palette == Palette::Mono ? 11 : 5);
  Frame frame = AllCodesFrame();
  terminal->Present(frame);
  Replay();
  for (int step = 0; step < 25; ++step) {
    // The sizes take turns, five rounds of each. They are upper limits, as the same cell can be
    // drawn twice.
    const int changes = std::array{1, 3, 40, 400, 2000}[step % 5];
    for (int i = 0; i < changes; ++i) {
      Cell& c = frame.cells[rng() % frame.cells.size()];
      c.ch = static_cast<uint8_t>(rng());
      // About half of the changes keep the attribute, so that glyph and attribute also change
      // separately.
      if (rng() % 2 == 0) c.attr = static_cast<uint8_t>(rng());
    }
    // Stretches of one character and attribute, which curses may send as repeats or erases.
    const int row = 1 + static_cast<int>(rng() % kScreenRows);
    // Braces evaluate their parts from left to right, which keeps the order of the random draws,
    // and so the sequence, the same everywhere.
    const Cell fill{static_cast<uint8_t>(rng() % 2 == 0 ? ' ' : rng()),
                    static_cast<uint8_t>(rng())};
    // The limit is drawn anew on each pass, so the length varies and short stretches are common;
    // column 73 is the furthest one reached.
    for (int column = 5; column < 5 + static_cast<int>(rng() % 70); ++column) {
      frame.At(column, row) = fill;
    }
    terminal->Present(frame);
    Replay();
    ExpectScreen(vt, frame, GetParam().palette);
    // A wrong cell would be reported again in each later step, so the first bad step ends the
    // test.
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalPresent,
    ::testing::Values(TerminalType{"xterm-256color", Palette::Sixteen, true, true},
                      TerminalType{"linux", Palette::EightWithBold, false, true},
                      TerminalType{"screen", Palette::EightWithBold, true, true},
                      TerminalType{"xterm-mono", Palette::Mono, true, false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores: xterm-256color becomes
      // xterm_256color.
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

class CursesTerminalTest : public ::testing::Test, protected PtyTerminalRig {
 protected:
  // Hides the rig's Open, so a test that wants another terminal type has to write
  // PtyTerminalRig::Open.
  std::unique_ptr<CursesTerminal> Open() { return PtyTerminalRig::Open("xterm-256color"); }
};

TEST_F(CursesTerminalTest, OnlyChangedCellsAreSent) {
  auto terminal = Open();
  Frame frame = AllCodesFrame();
  terminal->Present(frame);
  const size_t full = pty.TakeOutput().size();
  frame.At(40, 12).ch = 'x';
  terminal->Present(frame);
  const std::string oneCell = pty.TakeOutput();
  const size_t one = oneCell.size();
  terminal->Present(frame);
  const size_t none = pty.TakeOutput().size();
  // The limits are loose on purpose of the check: a full frame costs thousands of bytes, one cell
  // a movement, an attribute and a glyph, and an unchanged frame next to nothing.
  EXPECT_GT(full, 4000u);
  EXPECT_LT(one, 64u) << ::testing::PrintToString(oneCell);
  EXPECT_LT(none, 10u);
}

// Write system calls this process has made so far.
long WritesSoFar() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscw:") return value;
  }
  // Reached when the file cannot be read or has no such entry.
  return -1;
}

// A streaming screen changes runs of cells all over the window at once; each costs a cursor
// movement, none a write of its own.
TEST_F(CursesTerminalTest, AFrameOfManyChangedRunsGoesOutInOneWrite) {
  auto terminal = Open();
  Frame frame;
  terminal->Present(frame);
  pty.TakeOutput();
  // 19 rows with changes at columns 2, 10 and so on to 74, ten in each, make 190 separate runs.
  for (int row = 2; row <= 20; ++row) {
    for (int column = 2; column <= 77; column += 8) frame.At(column, row).ch = 'x';
  }
  const long before = WritesSoFar();
  terminal->Present(frame);
  const long writes = WritesSoFar() - before;
  // Checked only after the second reading, so that nothing comes between the two but Present.
  // Without a count, the difference would say nothing.
  ASSERT_GE(before, 0);
  const std::string out = pty.TakeOutput();
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 19 * 10);
  EXPECT_EQ(writes, 1);
}

TEST_F(CursesTerminalTest, CursorPositionAndShape) {
  auto terminal = Open();
  Frame frame;
  frame.cursorColumn = 10;
  frame.cursorRow = 5;
  frame.cursor = CursorShape::Block;
  terminal->Present(frame);
  Replay();
  EXPECT_EQ(vt.Row(), 4);
  EXPECT_EQ(vt.Column(), 9);
  EXPECT_TRUE(vt.cursorVisible);
  // Cursor styles are those of the DECSCUSR sequence: 1 is a blinking block, 3 below a blinking
  // underline, 2 a steady block.
  EXPECT_EQ(vt.cursorStyle, 1);

  frame.cursor = CursorShape::Hidden;
  terminal->Present(frame);
  Replay();
  EXPECT_FALSE(vt.cursorVisible);

  // Shape and position change together with the return from hidden, and the position is the
  // frame's last cell.
  frame.cursor = CursorShape::Underline;
  frame.cursorColumn = 80;
  frame.cursorRow = 25;
  terminal->Present(frame);
  Replay();
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.cursorStyle, 3);
  EXPECT_EQ(vt.Row(), 24);
  EXPECT_EQ(vt.Column(), 79);
}

TEST_F(CursesTerminalTest, SmallTerminalAsksToBeEnlargedAndTheFrameComesBack) {
  auto terminal = Open();
  const Frame frame = AllCodesFrame();
  terminal->Present(frame);
  Replay();

  pty.SetSize(20, 60);
  vt.Resize(20, 60);
  terminal->NoteResize();
  terminal->Present(frame);
  Replay();
  // The text gives columns before rows, the reverse of SetSize. It is 48 characters long, so the
  // row is filled up with 12 blanks, which shows that the old frame was cleared away.
  const std::u32string request = U"Please enlarge the terminal to 80x24 (now 60x20)";
  EXPECT_EQ(vt.RowText(0), request + std::u32string(60 - request.size(), U' '));
  for (int row = 1; row < 20; ++row) EXPECT_EQ(vt.RowText(row), std::u32string(60, U' '));
  EXPECT_FALSE(vt.cursorVisible);

  // Growing without a resize notice is noticed too.
  pty.SetSize(30, 100);
  vt.Resize(30, 100);
  terminal->Present(frame);
  Replay();
  ExpectScreen(vt, frame, Palette::Sixteen);
  for (int row = 0; row < 30; ++row) {
    // Everything outside the frame must be blank: from the frame's right edge on in its own rows,
    // the full width in the rows below it.
    for (int column = row < kScreenRows ? kScreenColumns : 0; column < 100; ++column) {
      ASSERT_EQ(vt.At(row, column).ch, U' ') << row << "," << column;
    }
  }
}

TEST_F(CursesTerminalTest, AFrameTakesTheTerminalsHeightAndATallerOneAsksForRoom) {
  auto terminal = Open();
  pty.SetSize(50, 80);
  vt.Resize(50, 80);
  terminal->NoteResize();
  terminal->Present(Frame{});
  Replay();
  EXPECT_EQ(terminal->Rows(), 50);
  Frame tall(50);
  // A mark in the last row shows that the whole height is drawn, not just the standard part.
  tall.At(1, 50).ch = 'Z';
  tall.cursorRow = 49;
  terminal->Present(tall);
  Replay();
  EXPECT_EQ(vt.At(49, 0).ch, U'Z');
  EXPECT_EQ(vt.Row(), 48);

  // Shrunk under a frame drawn for 50 rows (a dialog was open): the rows it needs are asked for.
  pty.SetSize(30, 80);
  vt.Resize(30, 80);
  terminal->NoteResize();
  terminal->Present(tall);
  Replay();
  const std::u32string request = U"Please enlarge the terminal to 80x50 (now 80x30)";
  EXPECT_EQ(vt.RowText(0), request + std::u32string(80 - request.size(), U' '));
  // The height reported is the terminal's, even while the frame presented is taller.
  EXPECT_EQ(terminal->Rows(), 30);
}

TEST_F(CursesTerminalTest, KeysAreReadFromTheTerminal) {
  auto terminal = Open();
  // An arrow key sequence, a plain letter, and the two UTF-8 bytes of U+00E4, which come back as
  // the single code page 437 code 0x84.
  pty.Type("\x1b[Aa\xc3\xa4");
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{0, kScanUp}));
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{'a', 0}));
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{0x84, 0}));
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  // -1 says that no key is held back, so there is no deadline to wake for.
  EXPECT_EQ(terminal->MsUntilKeyDue(), -1);
}

TEST_F(CursesTerminalTest, FunctionKeysAreWhatTheTerminalsDescriptionSays) {
  struct Case {
    const char* term;
    std::string typed;
    std::optional<KeyStroke> key;
  } cases[] = {
      {"xterm-256color", "\x1b[23~", KeyStroke{0, kScanF11}},
      {"xterm-256color", "\x1b[25~", std::nullopt},
      {"linux", "\x1b[23~", KeyStroke{0, kScanShiftF1}},
      {"linux", "\x1b[25~", KeyStroke{0, kScanShiftF1 + 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + ::testing::PrintToString(c.typed));
    auto terminal = PtyTerminalRig::Open(c.term);
    // The z shows that the sequence was consumed whole: an unknown one must yield no key and leave
    // none of its bytes behind as typed text.
    pty.Type(c.typed + "z");
    terminal->MarkReadable();
    if (c.key) {
      EXPECT_EQ(terminal->ReadKey(), c.key);
    }
    EXPECT_EQ(terminal->ReadKey(), (KeyStroke{'z', 0}));
  }
}

TEST_F(CursesTerminalTest, APasteIsReadOnWithoutWaitingForThePoll) {
  auto terminal = Open();
  const std::string paste(3000, 'p');
  pty.Type(paste);
  // This one hint has to last until the input is used up.
  terminal->MarkReadable();
  size_t keys = 0;
  while (terminal->ReadKey()) ++keys;  // the fake clock stands still: no time-driven polls
  EXPECT_EQ(keys, paste.size());
}

TEST_F(CursesTerminalTest, UnannouncedInputIsLookedForEveryTenMilliseconds) {
  auto terminal = Open();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);  // the first pass looks
  pty.Type("x");
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);  // no hint, too soon: not read
  clock.Advance(kKeyPollNs);
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{'x', 0}));
}

TEST_F(CursesTerminalTest, EscAloneIsDeliveredAfterTheWait) {
  auto terminal = Open();
  pty.Type("\x1b");
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  // An Esc byte may also begin a sequence, so it is held for 50 ms. After 30 ms 20 remain, and at
  // 0 it counts as the key itself.
  EXPECT_EQ(terminal->MsUntilKeyDue(), 50);
  clock.Advance(30'000'000);
  EXPECT_EQ(terminal->MsUntilKeyDue(), 20);
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  clock.Advance(20'000'000);
  EXPECT_EQ(terminal->MsUntilKeyDue(), 0);
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{kKeyEsc, 0}));
}

termios Modes(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

void ExpectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  // The length is given because control characters may be zero, which would end a plain string
  // comparison early.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(a.c_cc), NCCS),
            std::string_view(reinterpret_cast<const char*>(b.c_cc), NCCS));
}

TEST_F(CursesTerminalTest, TheUsersTerminalComesBack) {
  const termios before = Modes(pty.Slave());
  {
    auto terminal = Open();
    terminal->Present(AllCodesFrame());
    EXPECT_EQ(Modes(pty.Slave()).c_lflag & ICANON, 0u);
    Replay();
    EXPECT_TRUE(vt.altSendsEscape);
    terminal->Restore();
    ExpectSameModes(Modes(pty.Slave()), before);
    terminal->Restore();                 // idempotent
    terminal->Present(AllCodesFrame());  // nothing is drawn after the end
  }
  ExpectSameModes(Modes(pty.Slave()), before);
  Replay();
  EXPECT_FALSE(vt.alternateScreen);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.cursorStyle, 2);  // the terminal's own shape again, not the blinking underline
  EXPECT_FALSE(vt.altSendsEscape);
}

TEST_F(CursesTerminalTest, EmergencyRestoreUsesOnlyPreparedBytes) {
  const termios before = Modes(pty.Slave());
  auto terminal = Open();
  terminal->Present(AllCodesFrame());
  // Dropped so that the bytes taken below begin with those of the emergency path.
  pty.TakeOutput();
  terminal->EmergencyRestore();
  const std::string out = pty.TakeOutput();
  EXPECT_EQ(out.substr(0, 1), "\x18");  // cancels a sequence cut off by the failure
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  ExpectSameModes(Modes(pty.Slave()), before);
  vt.Feed(out);
  EXPECT_TRUE(vt.cursorVisible);
}

TEST_F(CursesTerminalTest, SuspendHandsTheTerminalOverAndResumeRedraws) {
  const termios before = Modes(pty.Slave());
  auto terminal = Open();
  const Frame frame = AllCodesFrame();
  terminal->Present(frame);
  terminal->Suspend();
  ExpectSameModes(Modes(pty.Slave()), before);
  Replay();
  EXPECT_FALSE(vt.alternateScreen);

  terminal->Resume();
  // The frame is the same as before, so sending only differences would leave the cleared screen
  // empty.
  terminal->Present(frame);
  Replay();
  EXPECT_TRUE(vt.alternateScreen);  // which the virtual terminal shows cleared
  ExpectScreen(vt, frame, Palette::Sixteen);
}

// Stopped from outside and continued with fg: the shell left the terminal cooked and drew on it.
TEST_F(CursesTerminalTest, AfterAStopTheModesAreAppliedAgainAndAllIsRedrawn) {
  const termios before = Modes(pty.Slave());
  auto terminal = Open();
  const Frame frame = AllCodesFrame();
  terminal->Present(frame);
  const termios raw = Modes(pty.Slave());
  ASSERT_EQ(::tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  // Replayed before the shell's text is fed, to keep the order in which a real terminal would have
  // received both.
  Replay();
  vt.Feed("\x1b[H\x1b[2J[1]+  Stopped                 veq\r\n$ fg\r\n");
  terminal->Continued();
  ExpectSameModes(Modes(pty.Slave()), raw);
  terminal->Present(frame);
  Replay();
  ExpectScreen(vt, frame, Palette::Sixteen);
  // Not while another program has it.
  terminal->Suspend();
  terminal->Continued();
  ExpectSameModes(Modes(pty.Slave()), before);
}

TEST_F(CursesTerminalTest, AHungUpTerminalIsNoLongerWatched) {
  auto terminal = Open();
  EXPECT_EQ(terminal->InputFd(), pty.Slave());
  pty.HangUp();
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  // Watching it further would make every poll return at once: a busy loop.
  EXPECT_EQ(terminal->InputFd(), -1);
}

TEST_F(CursesTerminalTest, AHungUpTerminalIsReportedOnce) {
  auto terminal = Open();
  int hangUps = 0;
  terminal->OnHangUp([&] { ++hangUps; });
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  EXPECT_EQ(hangUps, 0);  // a terminal with nothing typed is still there
  pty.HangUp();
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  EXPECT_EQ(hangUps, 1);
  // Without SIGHUP nothing else would end the analyzer; once is enough.
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  EXPECT_EQ(hangUps, 1);
}

TEST(CursesTerminalOpen, RefusesWhatIsNotATerminal) {
  FakeClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The terminal type is a common one, so the refusal has to come from the descriptors. The second
  // half turns this round: a real terminal with an unknown type, which the error must name.
  auto result = CursesTerminal::Open(clock, fds[0], fds[1], "xterm");
  EXPECT_FALSE(result);
  EXPECT_NE(result.error(), "");
  close(fds[0]);
  close(fds[1]);

  Pty pty(kScreenRows, kScreenColumns);
  result = CursesTerminal::Open(clock, pty.Slave(), pty.Slave(), "no-such-terminal-type");
  EXPECT_FALSE(result);
  EXPECT_NE(result.error().find("no-such-terminal-type"), std::string::npos);
}

}  // namespace
}  // namespace veq::platform
