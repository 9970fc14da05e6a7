#include "ui/TextScreen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace veq::ui {

using platform::Cell;
using platform::kScreenColumns;

namespace {

// Blank cells: std::fill_n of a two-byte cell compiles to one store a cell, or to a copy
// through the stack that stalls, where a copy of its bytes becomes a few vector stores. A
// scroll blanks a row, in CNT mode for every event.
void FillCells(Cell* to, size_t count, Cell cell) {
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i, &cell, sizeof cell);
}

}  // namespace

TextScreen::TextScreen() = default;

void TextScreen::SetRows(int rows) {
  if (rows < 1) return;
  frame_.rows = rows;
  frame_.cells.assign(static_cast<size_t>(kScreenColumns * rows), Cell{});
  turn_ = 0;
  x1_ = 1;
  y1_ = 1;
  x2_ = kScreenColumns;
  y2_ = rows;
  frame_.cursorColumn = 1;
  frame_.cursorRow = 1;
  ++generation_;
}

void TextScreen::SetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > Rows() || x1 > x2 || y1 > y2) return;
  Straighten();
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  frame_.cursorColumn = x1;
  frame_.cursorRow = y1;
  ++generation_;
}

void TextScreen::GotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  frame_.cursorColumn = x1_ + column - 1;
  frame_.cursorRow = y1_ + row - 1;
  ++generation_;
}

void TextScreen::WriteChar(uint8_t ch) {
  switch (ch) {
    case kCr:
      frame_.cursorColumn = x1_;
      ++generation_;
      return;
    case kLf:
      LineFeed();
      return;
    case kBs:
      if (frame_.cursorColumn > x1_) {
        --frame_.cursorColumn;
        ++generation_;
      }
      return;
    case kBel:
      if (bell_) bell_();
      return;
    default:
      Store(ch);
      return;
  }
}

void TextScreen::WriteGlyphs(std::string_view cp437) {
  // A text that ends before the window's last column neither wraps nor scrolls: one run of cells.
  const int room = x2_ - frame_.cursorColumn;
  if (room >= 0 && cp437.size() <= static_cast<size_t>(room)) {
    Cell* cell = &CellAt(frame_.cursorColumn, frame_.cursorRow);
    for (const char c : cp437) *cell++ = Cell{static_cast<uint8_t>(c), attr_};
    frame_.cursorColumn += static_cast<int>(cp437.size());
    ++generation_;
    return;
  }
  for (const char c : cp437) Store(static_cast<uint8_t>(c));
}

void TextScreen::Wrap() {
  frame_.cursorColumn = x1_;
  LineFeed();
}

void TextScreen::LineFeed() {
  ++generation_;
  if (frame_.cursorRow < y2_) {
    ++frame_.cursorRow;
    return;
  }
  ScrollUp();
}

void TextScreen::ScrollUp() {
  // The top row goes (into the history) and its cells become the new bottom row.
  Cell* top = &CellAt(x1_, y1_);
  if (InHistoryWindow()) history_.Push(top, historyKind_);
  const Cell blank{' ', attr_};
  // The history's window at a length the compiler knows: a scroll for every CNT event.
  if (WindowWidth() == History::kWidth) {
    FillCells(top, History::kWidth, blank);
  } else {
    FillCells(top, static_cast<size_t>(WindowWidth()), blank);
  }
  // Without a division: a scroll for every CNT event.
  if (++turn_ == WindowHeight()) turn_ = 0;
}

void TextScreen::Straighten() const {
  if (turn_ == 0) return;
  const int height = y2_ - y1_ + 1;
  const auto width = static_cast<size_t>(x2_ - x1_ + 1);
  const auto row = [&](int i) { return &frame_.At(x1_, y1_ + i); };
  // Row i takes the cells kept in row (i + turn_) mod height, cycle by cycle through one spare
  // row.
  std::array<Cell, kScreenColumns> held;
  const int cycles = std::gcd(height, turn_);
  for (int start = 0; start < cycles; ++start) {
    std::copy_n(row(start), width, held.begin());
    int i = start;
    for (int from = (i + turn_) % height; from != start; from = (i + turn_) % height) {
      std::copy_n(row(from), width, row(i));
      i = from;
    }
    std::copy_n(held.begin(), width, row(i));
  }
  turn_ = 0;
}

void TextScreen::PutAt(int column, int row, uint8_t ch) {
  if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
  CellAt(x1_ + column - 1, y1_ + row - 1) = Cell{ch, attr_};
  ++generation_;
}

void TextScreen::ClearWindow() {
  if (InHistoryWindow()) history_.MarkCleared();
  const auto width = static_cast<size_t>(WindowWidth());
  for (int row = y1_; row <= y2_; ++row) FillCells(&frame_.At(x1_, row), width, Cell{' ', attr_});
  // Every row alike: nothing is turned any more.
  turn_ = 0;
  frame_.cursorColumn = x1_;
  frame_.cursorRow = y1_;
  ++generation_;
}

void TextScreen::ClearToEndOfLine() {
  const auto count = static_cast<size_t>(x2_ - frame_.cursorColumn + 1);
  FillCells(&CellAt(frame_.cursorColumn, frame_.cursorRow), count, Cell{' ', attr_});
  ++generation_;
}

void TextScreen::SetCursorShape(platform::CursorShape shape) {
  if (frame_.cursor == shape) return;
  frame_.cursor = shape;
  ++generation_;
}

std::string TextScreen::RowText(int row, int fromColumn, int toColumn) const {
  std::string text;
  fromColumn = std::max(fromColumn, 1);
  toColumn = std::min(toColumn, kScreenColumns);
  if (row < 1 || row > Rows() || fromColumn > toColumn) return text;
  text.reserve(static_cast<size_t>(toColumn - fromColumn + 1));
  for (int column = fromColumn; column <= toColumn; ++column) {
    text.push_back(static_cast<char>(CellAt(column, row).ch));
  }
  return text;
}

void TextScreen::SetHistoryWindow(int x1, int y1, int x2, int y2) {
  if (x2 - x1 + 1 != History::kWidth) return;
  historyX1_ = x1;
  historyY1_ = y1;
  historyX2_ = x2;
  historyY2_ = y2;
}

void TextScreen::KeepWindowInHistory() {
  if (!InHistoryWindow()) return;
  int last = y2_;
  const auto blank = [this](int row) {
    return std::all_of(&CellAt(x1_, row), &CellAt(x1_, row) + History::kWidth,
                       [](const Cell& cell) { return cell.ch == ' '; });
  };
  while (last >= y1_ && blank(last)) --last;
  for (int row = y1_; row <= last; ++row) history_.Push(&CellAt(x1_, row), historyKind_);
}

const platform::Frame& TextScreen::Shown() {
  Straighten();
  if (view_.empty()) return frame_;
  shown_ = frame_;
  const int rows = std::min(historyY2_ - historyY1_ + 1,
                            static_cast<int>(view_.size()) / History::kWidth);
  for (int row = 0; row < rows; ++row) {
    std::copy_n(view_.begin() + row * History::kWidth, History::kWidth,
                &shown_.At(historyX1_, historyY1_ + row));
  }
  return shown_;
}

void TextScreen::SetView(std::vector<platform::Cell> rows) {
  view_ = std::move(rows);
  ++generation_;
}

void TextScreen::ClearView() {
  if (view_.empty()) return;
  view_.clear();
  ++generation_;
}

}  // namespace veq::ui
