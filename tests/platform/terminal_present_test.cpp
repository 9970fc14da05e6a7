#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/Cp437.h"
#include "platform/linux/CursesTerminal.h"
#include "platform/sim/FakeClock.h"

// ncurses keeps one allocation per process for the terminal description it reads before a
// screen exists, and never frees it; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:new_prescr\n";
}

namespace veq::platform {
namespace {

using std::chrono::milliseconds;

// Just enough of an xterm to replay what curses sends: cursor addressing and movement, erasing,
// insert/delete character, repeat, SGR colours, cursor visibility and shape. Anything that
// could only come from a cell byte leaking through (a C0 control curses does not use for
// movement, a C1 character, broken UTF-8) is recorded as a problem.
class VirtualTerminal {
 public:
  struct Glyph {
    char32_t ch = U' ';
    int fg = -1;  // -1: the terminal's default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
  };

  VirtualTerminal(int rows, int columns) { Resize(rows, columns); }

  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    screen_.assign(static_cast<size_t>(rows * columns), Glyph{});
    row_ = column_ = 0;
    wrapPending_ = false;
  }

  void Feed(std::string_view bytes) {
    for (const char c : bytes) Byte(static_cast<uint8_t>(c));
  }

  const Glyph& At(int row, int column) const {
    return screen_[static_cast<size_t>(row * columns_ + column)];
  }
  std::u32string RowText(int row) const {
    std::u32string s;
    for (int c = 0; c < columns_; ++c) s += At(row, c).ch;
    return s;
  }

  std::vector<std::string> problems;
  bool cursorVisible = true;
  int cursorStyle = 0;
  bool alternateScreen = false;
  bool altSendsEscape = false;  // xterm's eight-bit input off
  int Row() const { return row_; }
  int Column() const { return column_; }

 private:
  enum class State { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

  Glyph& Here() { return screen_[static_cast<size_t>(row_ * columns_ + column_)]; }
  Glyph Blank() const {
    Glyph g;
    g.bg = pen_.bg;  // erasing fills with the current background (bce)
    return g;
  }

  void Problem(const std::string& what) { problems.push_back(what); }

  void Byte(uint8_t b) {
    switch (state_) {
      case State::Ground:
        return Ground(b);
      case State::Escape:
        return Escape(b);
      case State::EscapeIntermediate:
        if (b >= 0x30 && b <= 0x7E) state_ = State::Ground;
        return;
      case State::Csi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          return Csi(b);
        }
        if (b < 0x20 || b > 0x7E) {
          Problem("byte inside CSI");
          state_ = State::Ground;
          return;
        }
        csi_ += static_cast<char>(b);
        return;
      case State::String:
        if (b == 0x07) state_ = State::Ground;
        if (b == 0x1B) state_ = State::StringEscape;
        return;
      case State::StringEscape:
        state_ = b == '\\' ? State::Ground : State::String;
        return;
    }
  }

  void Ground(uint8_t b) {
    if (utf8Left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) Print(utf8_);
        return;
      }
      Problem("broken UTF-8");
      utf8Left_ = 0;
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b >= 0x20 && b < 0x7F) {
      Print(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
      utf8Left_ = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
      utf8_ = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
    } else if (b == '\r') {
      column_ = 0;
      wrapPending_ = false;
    } else if (b == '\n') {
      LineFeed();
    } else if (b == '\b') {
      if (column_ > 0) --column_;
      wrapPending_ = false;
    } else if (b == '\t') {
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      wrapPending_ = false;
    } else if (b == 0x07) {
      ++bells_;
    } else if (b == 0x0E || b == 0x0F) {
      shiftedOut_ = b == 0x0E;  // part of some terminals' attribute reset
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "stray byte %02X", b);
      Problem(buf);
    }
  }

  void Escape(uint8_t b) {
    state_ = State::Ground;
    switch (b) {
      case '[':
        state_ = State::Csi;
        csi_.clear();
        return;
      case ']':
      case 'P':
        state_ = State::String;
        return;
      case '7':
        saved_ = {row_, column_};
        return;
      case '8':
        row_ = saved_.first;
        column_ = saved_.second;
        return;
      case 'M':
        if (row_ > 0) --row_;
        return;
      case 'D':
        LineFeed();
        return;
      case 'E':
        column_ = 0;
        LineFeed();
        return;
      default:
        if (b >= 0x20 && b <= 0x2F) state_ = State::EscapeIntermediate;
        return;
    }
  }

  void Print(char32_t ch) {
    if (ch >= 0x80 && ch <= 0x9F) Problem("C1 character");
    if (shiftedOut_) Problem("drawn in the line-drawing set");
    if (wrapPending_) {
      column_ = 0;
      LineFeed();
    }
    if (insertMode_) {
      for (int c = columns_ - 1; c > column_; --c) {
        screen_[static_cast<size_t>(row_ * columns_ + c)] =
            screen_[static_cast<size_t>(row_ * columns_ + c - 1)];
      }
    }
    Glyph g = pen_;
    g.ch = ch;
    Here() = g;
    last_ = ch;
    if (column_ == columns_ - 1) {
      wrapPending_ = autoWrap_;
    } else {
      ++column_;
    }
  }

  void LineFeed() {
    wrapPending_ = false;
    if (row_ < rows_ - 1) {
      ++row_;
      return;
    }
    screen_.erase(screen_.begin(), screen_.begin() + columns_);
    screen_.insert(screen_.end(), static_cast<size_t>(columns_), Blank());
  }

  void Csi(uint8_t final) {
    std::string params;
    std::string intermediates;
    for (const char c : csi_) (c >= 0x30 ? params : intermediates) += c;
    const bool priv = !params.empty() && params[0] >= '<' && params[0] <= '?';
    std::vector<int> p;
    {
      int v = -1;
      for (const char c : params.substr(priv ? 1 : 0)) {
        if (c == ';') {
          p.push_back(v);
          v = -1;
        } else if (c >= '0' && c <= '9') {
          v = (v < 0 ? 0 : v * 10) + (c - '0');
        }
      }
      p.push_back(v);
    }
    auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    if (priv) {
      for (const int mode : p) {
        if (mode == 25) cursorVisible = final == 'h';
        if (mode == 7) autoWrap_ = final == 'h';
        if (mode == 1034) altSendsEscape = final == 'l';
        if (mode == 1049 || mode == 1047 || mode == 47) {
          alternateScreen = final == 'h';
          if (alternateScreen) std::fill(screen_.begin(), screen_.end(), Glyph{});
        }
      }
      return;
    }
    if (intermediates == " " && final == 'q') {
      cursorStyle = arg(0, 1);
      return;
    }
    if (!intermediates.empty()) return;
    if ((final == 'h' || final == 'l') && arg(0, 0) == 4) insertMode_ = final == 'h';
    if (final != 'm') wrapPending_ = false;
    const int n = arg(0, 1);
    switch (final) {
      case 'H':
      case 'f':
        row_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
        column_ = std::clamp(arg(1, 1) - 1, 0, columns_ - 1);
        break;
      case 'A':
        row_ = std::max(0, row_ - n);
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + n);
        break;
      case 'C':
        column_ = std::min(columns_ - 1, column_ + n);
        break;
      case 'D':
        column_ = std::max(0, column_ - n);
        break;
      case 'G':
      case '`':
        column_ = std::clamp(n - 1, 0, columns_ - 1);
        break;
      case 'd':
        row_ = std::clamp(n - 1, 0, rows_ - 1);
        break;
      case 'J': {
        const size_t here = static_cast<size_t>(row_ * columns_ + column_);
        const int mode = std::max(0, p[0]);
        const size_t from = mode == 0 ? here : 0;
        const size_t to = mode == 1 ? here + 1 : screen_.size();
        std::fill(screen_.begin() + from, screen_.begin() + to, Blank());
        break;
      }
      case 'K': {
        const int mode = std::max(0, p[0]);
        const int from = mode == 0 ? column_ : 0;
        const int to = mode == 1 ? column_ + 1 : columns_;
        for (int c = from; c < to; ++c) screen_[static_cast<size_t>(row_ * columns_ + c)] = Blank();
        break;
      }
      case 'X':
        for (int c = column_; c < std::min(columns_, column_ + n); ++c) {
          screen_[static_cast<size_t>(row_ * columns_ + c)] = Blank();
        }
        break;
      case 'b':
        for (int i = 0; i < n; ++i) Print(last_);
        break;
      case '@':
        for (int c = columns_ - 1; c >= column_; --c) {
          screen_[static_cast<size_t>(row_ * columns_ + c)] =
              c - n >= column_ ? screen_[static_cast<size_t>(row_ * columns_ + c - n)] : Blank();
        }
        break;
      case 'P':
        for (int c = column_; c < columns_; ++c) {
          screen_[static_cast<size_t>(row_ * columns_ + c)] =
              c + n < columns_ ? screen_[static_cast<size_t>(row_ * columns_ + c + n)] : Blank();
        }
        break;
      case 'm':
        Sgr(p);
        break;
      case 'r':
        row_ = column_ = 0;
        break;
      default:
        break;
    }
  }

  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      const int v = std::max(0, p[i]);
      if (v == 0) {
        pen_ = Glyph{};
      } else if (v == 1) {
        pen_.bold = true;
      } else if (v == 4) {
        pen_.underline = true;
      } else if (v == 24) {
        pen_.underline = false;
      } else if (v == 5) {
        pen_.blink = true;
      } else if (v == 7) {
        pen_.reverse = true;
      } else if (v == 22) {
        pen_.bold = false;
      } else if (v == 25) {
        pen_.blink = false;
      } else if (v == 27) {
        pen_.reverse = false;
      } else if (v >= 30 && v <= 37) {
        pen_.fg = v - 30;
      } else if (v == 39) {
        pen_.fg = -1;
      } else if (v >= 40 && v <= 47) {
        pen_.bg = v - 40;
      } else if (v == 49) {
        pen_.bg = -1;
      } else if (v >= 90 && v <= 97) {
        pen_.fg = v - 90 + 8;
      } else if (v >= 100 && v <= 107) {
        pen_.bg = v - 100 + 8;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? pen_.fg : pen_.bg) = p[i + 2];
        i += 2;
      }
    }
  }

  int rows_ = 0;
  int columns_ = 0;
  std::vector<Glyph> screen_;
  int row_ = 0;
  int column_ = 0;
  bool wrapPending_ = false;
  std::pair<int, int> saved_{0, 0};
  Glyph pen_;
  char32_t last_ = U' ';
  State state_ = State::Ground;
  std::string csi_;
  int utf8Left_ = 0;
  char32_t utf8_ = 0;
  int bells_ = 0;
  bool shiftedOut_ = false;
  bool insertMode_ = false;
  bool autoWrap_ = true;
};

// A pseudo-terminal whose master side is read all the time, so curses never blocks on a full
// buffer.
class Pty {
 public:
  Pty(int rows, int columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0);
    SetSize(rows, columns);
    drain_ = std::thread([this] { Drain(); });
  }
  ~Pty() {
    HangUp();
    close(slave_);
  }

  // Closes the master side, as a terminal emulator does when its window is closed.
  void HangUp() {
    if (master_ < 0) return;
    stop_ = true;
    drain_.join();
    close(master_);
    master_ = -1;
  }

  int Slave() const { return slave_; }
  void SetSize(int rows, int columns) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    EXPECT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }
  void Type(std::string_view keys) {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Everything written to the terminal since the last call. A marker written behind it on the
  // same side of the pty arrives after it, so no guessing from quiet periods is needed.
  std::string TakeOutput() {
    constexpr std::string_view kMarker = "\x1bP$end-of-output\x1b\\";
    EXPECT_EQ(write(slave_, kMarker.data(), kMarker.size()), static_cast<ssize_t>(kMarker.size()));
    std::unique_lock lock(mutex_);
    const bool arrived = arrived_.wait_for(
        lock, std::chrono::seconds(10), [&] { return output_.find(kMarker) != std::string::npos; });
    EXPECT_TRUE(arrived);
    const size_t at = output_.find(kMarker);
    if (at == std::string::npos) return std::exchange(output_, {});
    std::string before = output_.substr(0, at);
    output_.erase(0, at + kMarker.size());
    return before;
  }

 private:
  void Drain() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
};

// curses colour numbers of the text-mode colours 0-7.
constexpr int kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class Palette { Sixteen, EightWithBold, Mono };

struct TerminalType {
  const char* name;
  Palette palette;
  bool alternateScreen;  // the linux console has none
  bool blinks;           // xterm-mono's description has no blink: underlined instead
};

void PrintTo(const TerminalType& type, std::ostream* os) {
  *os << type.name;
}

// Checks one cell of the replayed screen against the frame: the glyph and how its attribute
// looks in the terminal's palette.
void ExpectCell(const VirtualTerminal& vt, const Frame& frame, int column, int row,
                Palette palette) {
  const Cell& cell = frame.At(column, row);
  const auto& g = vt.At(row - 1, column - 1);
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  const bool blink = (cell.attr & 0x80) != 0;
  const auto where = ::testing::Message() << "cell (" << column << "," << row << ") ch "
                                          << int{cell.ch} << " attr " << int{cell.attr};
  char32_t glyph = Cp437ToUnicode(cell.ch);
  switch (palette) {
    case Palette::Sixteen:
      EXPECT_EQ(g.bg, kCurses[bg]) << where;
      if (glyph != U' ') {
        EXPECT_EQ(g.fg, kCurses[fg & 7] + (fg & 8)) << where;
        EXPECT_EQ(g.blink, blink) << where;
      }
      break;
    case Palette::EightWithBold:
      if ((fg & 7) == 7 && bg == 7) {
        // One pair short: grey on grey is drawn as blanks on grey.
        EXPECT_EQ(g.bg, kCurses[7]) << where;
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
      if (fg == 0 && bg == 0) glyph = U' ';
      if (glyph != U' ') {
        EXPECT_EQ(g.reverse, bg != 0) << where;
        EXPECT_EQ(g.bold, (fg & 8) != 0) << where;
        EXPECT_EQ(g.blink || g.underline, blink) << where;
      }
      break;
  }
  EXPECT_EQ(g.ch, glyph) << where;
}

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
    f.cells[i].attr = i < 256 ? 0x07 : static_cast<uint8_t>(i * 7);
  }
  return f;
}

// A presenter on a pseudo-terminal, and a virtual terminal that replays what it sent.
struct PtyTerminalRig {
  std::unique_ptr<CursesTerminal> Open(const char* termName) {
    auto result = CursesTerminal::Open(clock, pty.Slave(), pty.Slave(), termName);
    EXPECT_EQ(result.error(), "");
    return result ? std::move(result).value() : nullptr;
  }
  void Replay() { vt.Feed(pty.TakeOutput()); }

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

TEST_P(TerminalPresent, ChangedCellsLeaveWhatAFullRedrawLeaves) {
  auto terminal = Open(GetParam().name);
  ASSERT_NE(terminal, nullptr);
  std::mt19937 rng(GetParam().palette == Palette::Mono ? 11 : 5);
  Frame frame = AllCodesFrame();
  terminal->Present(frame);
  Replay();
  for (int step = 0; step < 25; ++step) {
    const int changes = std::array{1, 3, 40, 400, 2000}[step % 5];
    for (int i = 0; i < changes; ++i) {
      Cell& c = frame.cells[rng() % frame.cells.size()];
      c.ch = static_cast<uint8_t>(rng());
      if (rng() % 2 == 0) c.attr = static_cast<uint8_t>(rng());
    }
    // Stretches of one character and attribute, which curses may send as repeats or erases.
    const int row = 1 + static_cast<int>(rng() % kScreenRows);
    const Cell fill{static_cast<uint8_t>(rng() % 2 == 0 ? ' ' : rng()),
                    static_cast<uint8_t>(rng())};
    for (int column = 5; column < 5 + static_cast<int>(rng() % 70); ++column) {
      frame.At(column, row) = fill;
    }
    terminal->Present(frame);
    Replay();
    ExpectScreen(vt, frame, GetParam().palette);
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
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

class CursesTerminalTest : public ::testing::Test, protected PtyTerminalRig {
 protected:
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
  EXPECT_GT(full, 4000u);
  EXPECT_LT(one, 64u) << ::testing::PrintToString(oneCell);
  EXPECT_LT(none, 10u);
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
  EXPECT_EQ(vt.cursorStyle, 1);

  frame.cursor = CursorShape::Hidden;
  terminal->Present(frame);
  Replay();
  EXPECT_FALSE(vt.cursorVisible);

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
  const std::u32string request = U"Please enlarge the terminal to 80x25 (now 60x20)";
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
    for (int column = row < kScreenRows ? kScreenColumns : 0; column < 100; ++column) {
      ASSERT_EQ(vt.At(row, column).ch, U' ') << row << "," << column;
    }
  }
}

TEST_F(CursesTerminalTest, KeysAreReadFromTheTerminal) {
  auto terminal = Open();
  pty.Type("\x1b[Aa\xc3\xa4");
  std::this_thread::sleep_for(milliseconds(20));
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{0, kScanUp}));
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{'a', 0}));
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{0x84, 0}));
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
  EXPECT_EQ(terminal->MsUntilKeyDue(), -1);
}

TEST_F(CursesTerminalTest, APasteIsReadOnWithoutWaitingForThePoll) {
  auto terminal = Open();
  const std::string paste(3000, 'p');
  pty.Type(paste);
  std::this_thread::sleep_for(milliseconds(20));
  terminal->MarkReadable();
  size_t keys = 0;
  while (terminal->ReadKey()) ++keys;  // the fake clock stands still: no time-driven polls
  EXPECT_EQ(keys, paste.size());
}

TEST_F(CursesTerminalTest, UnannouncedInputIsLookedForEveryTenMilliseconds) {
  auto terminal = Open();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);  // the first pass looks
  pty.Type("x");
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);  // no hint, too soon: not read
  clock.Advance(kKeyPollNs);
  EXPECT_EQ(terminal->ReadKey(), (KeyStroke{'x', 0}));
}

TEST_F(CursesTerminalTest, EscAloneIsDeliveredAfterTheWait) {
  auto terminal = Open();
  pty.Type("\x1b");
  std::this_thread::sleep_for(milliseconds(20));
  terminal->MarkReadable();
  EXPECT_EQ(terminal->ReadKey(), std::nullopt);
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
  terminal->Present(frame);
  Replay();
  EXPECT_TRUE(vt.alternateScreen);  // which the virtual terminal shows cleared
  ExpectScreen(vt, frame, Palette::Sixteen);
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
