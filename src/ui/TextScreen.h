#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Terminal.h"
#include "ui/History.h"

namespace veq::ui {

// The video memory (80 columns of cells, 25 rows unless set otherwise, and the cursor) with the
// text-window service every screen draws through: a window, a cursor relative to it, a current
// attribute, writing that wraps at the window's right edge and scrolls the window at its bottom.
class TextScreen {
 public:
  static constexpr uint8_t kBel = 0x07;
  static constexpr uint8_t kBs = 0x08;
  static constexpr uint8_t kLf = 0x0A;
  static constexpr uint8_t kCr = 0x0D;

  TextScreen();

  // Mutable access counts as a change: whoever writes cells directly is presented.
  platform::Frame& Frame() {
    Straighten();
    ++generation_;
    return frame_;
  }
  const platform::Frame& Frame() const {
    Straighten();
    return frame_;
  }
  // Bumps on every change, so that the presenter can skip idle frames.
  uint64_t Generation() const { return generation_; }

  int Rows() const { return frame_.rows; }
  // A new height: every cell blank, the window the whole screen, the cursor at its top left.
  void SetRows(int rows);

  // Whole-screen coordinates, 1-based and inclusive; an invalid window is ignored. The cursor
  // goes to the window's top left corner.
  void SetWindow(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return x1_; }
  int WindowTop() const { return y1_; }
  int WindowRight() const { return x2_; }
  int WindowBottom() const { return y2_; }
  int WindowWidth() const { return x2_ - x1_ + 1; }
  int WindowHeight() const { return y2_ - y1_ + 1; }

  // Window-relative and 1-based; a position outside the window is ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return frame_.cursorColumn - x1_ + 1; }
  int WhereY() const { return frame_.cursorRow - y1_ + 1; }

  void SetAttribute(uint8_t attr) { attr_ = attr; }
  uint8_t Attribute() const { return attr_; }

  // CR, LF (scrolls at the bottom), BS and BEL (rings, not shown) act; every other code is
  // stored as its glyph.
  void Write(std::string_view cp437) {
    for (const char c : cp437) WriteChar(static_cast<uint8_t>(c));
  }
  void WriteChar(uint8_t ch);
  // Stores every code as a glyph, control codes too: received data never acts on the screen.
  // Inline: the received-data displays store every byte through here.
  void PutGlyph(uint8_t ch) { Store(ch); }
  void WriteGlyphs(std::string_view cp437);
  // The cells of the cursor's row inside the window, from the window's first column
  // (WindowWidth of them), for a display that lays out its row itself; counts as a change.
  platform::Cell* CursorRowCells() {
    ++generation_;
    return &CellAt(x1_, frame_.cursorRow);
  }
  // Stores a glyph at a window-relative position in the current attribute without moving the
  // cursor and without wrapping or scrolling; positions outside the window are clipped.
  void PutAt(int column, int row, uint8_t ch);

  // Fills the window with spaces in the current attribute; cursor to (1,1).
  void ClearWindow();
  // From the cursor to the window's right edge; the cursor stays.
  void ClearToEndOfLine();
  void SetCursorShape(platform::CursorShape shape);
  platform::CursorShape CursorShape() const { return frame_.cursor; }

  // Reading back, whole-screen coordinates; outside the screen reads as 0.
  uint8_t CharAt(int column, int row) const {
    return OnScreen(column, row) ? CellAt(column, row).ch : 0;
  }
  uint8_t AttrAt(int column, int row) const {
    return OnScreen(column, row) ? CellAt(column, row).attr : 0;
  }
  // The raw CP437 bytes of a row between two columns, inclusive.
  std::string RowText(int row, int fromColumn = 1, int toColumn = platform::kScreenColumns) const;

  // The rows that scroll out of this window (the data window), or are cleared from it by
  // KeepWindowInHistory, go into the history as rows of the given kind.
  void SetHistoryWindow(int x1, int y1, int x2, int y2);
  void SetHistoryKind(History::Kind kind) { historyKind_ = kind; }
  History::Kind HistoryKind() const { return historyKind_; }
  History& KeptRows() { return history_; }
  const History& KeptRows() const { return history_; }
  // When the current window is the history's: its rows down to the last that is not blank go
  // into the history, as if they had scrolled out.
  void KeepWindowInHistory();

  // What the terminal is to show: the frame, or, while a view is set, the frame with the
  // history's window showing the view's rows (kWidth cells each) in its place.
  const platform::Frame& Shown();
  void SetView(std::vector<platform::Cell> rows);
  void ClearView();

  // Where BEL goes (the terminal's bell).
  void SetBell(std::function<void()> bell) { bell_ = std::move(bell); }

 private:
  bool OnScreen(int column, int row) const {
    return column >= 1 && column <= platform::kScreenColumns && row >= 1 && row <= frame_.rows;
  }
  // Scrolling turns the window's rows round instead of moving every cell of them: the window's
  // row r (whole screen) is kept in row y1 + (r - y1 + turn_) mod height, for the window's
  // columns only. Whoever takes the frame as a whole gets it straightened first; a new window
  // straightens it too.
  int StoredRow(int row) const {
    if (turn_ == 0 || row < y1_ || row > y2_) return row;
    const int stored = row + turn_;
    return stored > y2_ ? stored - (y2_ - y1_ + 1) : stored;
  }
  platform::Cell& CellAt(int column, int row) const {
    return frame_.At(column, column >= x1_ && column <= x2_ ? StoredRow(row) : row);
  }
  void Straighten() const;
  void Store(uint8_t ch) {
    CellAt(frame_.cursorColumn, frame_.cursorRow) = platform::Cell{ch, attr_};
    ++generation_;
    // Like the text-mode service: the cursor wraps as soon as the last column is written.
    if (frame_.cursorColumn < x2_) {
      ++frame_.cursorColumn;
      return;
    }
    Wrap();
  }
  void Wrap();
  void LineFeed();
  void ScrollUp();
  bool InHistoryWindow() const {
    return x1_ == historyX1_ && y1_ == historyY1_ && x2_ == historyX2_ && y2_ == historyY2_;
  }

  // Mutable so that a look at the frame may straighten the window's rows.
  mutable platform::Frame frame_;
  mutable int turn_ = 0;
  uint64_t generation_ = 0;
  int x1_ = 1;
  int y1_ = 1;
  int x2_ = platform::kScreenColumns;
  int y2_ = platform::kScreenRows;
  uint8_t attr_ = 0x07;
  std::function<void()> bell_;
  History history_;
  History::Kind historyKind_ = History::Kind::Text;
  // No window until one is set.
  int historyX1_ = 0;
  int historyY1_ = 0;
  int historyX2_ = 0;
  int historyY2_ = 0;
  std::vector<platform::Cell> view_;
  platform::Frame shown_;
};

}  // namespace veq::ui
