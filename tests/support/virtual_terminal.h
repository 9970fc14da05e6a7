/*
 * Rebuilds the screen that a stream of terminal output would leave, so that a test can compare its
 * cells, colours and cursor with what it expects. Feed passes bytes one at a time through a state
 * machine that either prints a character or gathers an escape sequence. A complete control
 * sequence goes to Csi, which moves the cursor, edits the grid, switches a mode or hands colours
 * to Sgr. The parser keeps its state between calls, so a sequence or a UTF-8 character may be
 * split across two feeds.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq::platform::testing {

// Just enough of an xterm to replay what curses sends: cursor addressing and movement, erasing,
// insert/delete character, repeat, SGR colours, cursor visibility and shape. Anything that
// could only come from a cell byte leaking through (a C0 control curses does not use for
// movement, a C1 character, broken UTF-8) is recorded as a problem.
class VirtualTerminal {
 public:
  struct Glyph {
    char32_t ch = U' ';
    // 0 to 7 are the basic colours and 8 to 15 the bright ones; the 38;5 and 48;5 forms store
    // their palette index as it comes.
    int fg = -1;  // -1: the terminal's default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
  };

  VirtualTerminal(int rows, int columns) { Resize(rows, columns); }

  // The contents are lost and the cursor goes home, but the pen, the modes and a half-read
  // sequence stay.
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

  // Row and column count from 0 and are not checked. Cells lie row by row: on 80 columns, row 2
  // column 5 is cell 165.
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
  // Only the background comes from the pen, so an erased cell is not underlined or reversed even
  // while the pen is.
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
        // Swallows the final byte of sequences such as ESC ( B, whose B would otherwise be
        // printed.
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
        // The text of the string is dropped. It ends at BEL or at ESC followed by a backslash;
        // after any other byte StringEscape goes back to skipping.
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
        // Each continuation byte adds six bits. For E2 94 80 the lead leaves 2, then 94 makes it
        // 0x94 and 80 makes it 0x2500, which is printed.
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8Left_ == 0) Print(utf8_);
        return;
      }
      Problem("broken UTF-8");
      // The byte that broke the character is then handled afresh below, so an ESC here still
      // starts its sequence.
      utf8Left_ = 0;
    }
    if (b == 0x1B) {
      state_ = State::Escape;
    } else if (b >= 0x20 && b < 0x7F) {
      Print(b);
    } else if (b >= 0xC2 && b <= 0xF4) {
      // The lead byte tells how many bytes follow. C0, C1 and F5 upwards never start valid UTF-8,
      // so they end up as stray bytes.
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
      // Stops lie at every eighth column: from 10 to 16. On 80 columns a tab from 78 would reach
      // 80 and is held at 79.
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
    // Most sequences end with this byte; the cases that start a longer one set their own state
    // after this.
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
    // A character in the last column leaves the cursor there, and the line breaks only when
    // another one is printed. Without this delay, filling the bottom right cell would scroll the
    // screen.
    if (wrapPending_) {
      column_ = 0;
      LineFeed();
    }
    if (insertMode_) {
      // Works from the right so that each cell is copied before it is overwritten; the last one
      // falls off the row.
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
      // With wrapping off the cursor stays in the last column, and further characters overwrite
      // that cell.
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
    // Dropping the first columns_ cells moves each row up by one. The cursor stays on the bottom
    // row, which is now blank.
    screen_.erase(screen_.begin(), screen_.begin() + columns_);
    screen_.insert(screen_.end(), static_cast<size_t>(columns_), Blank());
  }

  void Csi(uint8_t final) {
    std::string params;
    std::string intermediates;
    // Bytes from 0x30 up are parameters, those below are intermediates: "2 q" arrives here as "2 "
    // and splits into "2" and a space.
    for (const char c : csi_) (c >= 0x30 ? params : intermediates) += c;
    const bool priv = !params.empty() && params[0] >= '<' && params[0] <= '?';
    std::vector<int> p;
    {
      // -1 marks an omitted number, so ";5" gives {-1, 5}. The push after the loop means p has at
      // least one entry, which the p[0] reads below need.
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
    // Zero counts as omitted too, so a movement by 0 goes one step.
    auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    if (priv) {
      for (const int mode : p) {
        if (mode == 25) cursorVisible = final == 'h';
        if (mode == 7) autoWrap_ = final == 'h';
        if (mode == 1034) altSendsEscape = final == 'l';
        if (mode == 1049 || mode == 1047 || mode == 47) {
          alternateScreen = final == 'h';
          // Both screens share one grid: entering the alternate screen clears it, and leaving
          // keeps what was drawn.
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
    // A colour change between the last column and the next character must not lose the pending
    // wrap.
    if (final != 'm') wrapPending_ = false;
    const int n = arg(0, 1);
    switch (final) {
      case 'H':
      case 'f':
        // Positions arrive counted from 1: "5;10" means row 4, column 9 here.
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
        // Mode 0 erases from the cursor to the end, 1 from the start up to and including the
        // cursor, anything else the whole screen. With the cursor at cell 85, mode 1 fills cells 0
        // to 85.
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
        // Going through Print makes the repeats wrap and take the current pen.
        for (int i = 0; i < n; ++i) Print(last_);
        break;
      case '@':
        // Runs from the right so that no source is overwritten early. Inserting 2 at column 5
        // moves column 5 to 7 and blanks 5 and 6.
        for (int c = columns_ - 1; c >= column_; --c) {
          screen_[static_cast<size_t>(row_ * columns_ + c)] =
              c - n >= column_ ? screen_[static_cast<size_t>(row_ * columns_ + c - n)] : Blank();
        }
        break;
      case 'P':
        // Runs from the left, because here the sources lie to the right.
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
      // An omitted number counts as 0, so a bare "m" resets the pen.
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
        // Skips the 5 and the index, which would otherwise be read as attributes of their own: the
        // 5 as blink.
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

}  // namespace veq::platform::testing
