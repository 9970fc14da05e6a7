#include "ui/Windows.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>

namespace veq::ui {

namespace {

struct WindowPreset {
  bool defined;
  int x1, y1, x2, y2;
};

WindowPreset PresetOf(int preset, const TextScreen& screen) {
  switch (preset) {
    case kWholeScreen:
      return {true, 1, 1, platform::kScreenColumns, screen.Rows()};
    case kDataWindow:
      return {true, 2, kDataTopRow, 78, DataBottomRow(screen)};
    case kLowerDataWindow:
      return {true, 2, kLowerDataTopRow, 78, DataBottomRow(screen)};
    default:
      return {false, 0, 0, 0, 0};
  }
}

void SetHistoryWindow(TextScreen& screen) {
  const WindowPreset data = PresetOf(kDataWindow, screen);
  screen.SetHistoryWindow(data.x1, data.y1, data.x2, data.y2);
}

// Double-line box glyphs of CP437.
constexpr uint8_t kBoxTopLeft = 0xC9;
constexpr uint8_t kBoxTopRight = 0xBB;
constexpr uint8_t kBoxBottomLeft = 0xC8;
constexpr uint8_t kBoxBottomRight = 0xBC;
constexpr uint8_t kBoxHorizontal = 0xCD;
constexpr uint8_t kBoxVertical = 0xBA;

}  // namespace

Windows::Windows(TextScreen& screen) : screen_(screen) {
  SetHistoryWindow(screen_);
}

void Windows::SelectWindow(int preset) {
  const WindowPreset w = PresetOf(preset, screen_);
  if (!w.defined) return;
  screen_.SetWindow(w.x1, w.y1, w.x2, w.y2);
  preset_ = preset;
}

// The stacks are sized for what the callers push; an overflow or an unpaired pop is a caller's
// fault, caught in debug builds and kept harmless in release builds.
void Windows::PushWindow() {
  PushCursor();
  assert(windowDepth_ < kWindowStackSize);
  if (windowDepth_ < kWindowStackSize) windowStack_[static_cast<size_t>(windowDepth_++)] = preset_;
}

void Windows::PopWindow() {
  assert(windowDepth_ > 0);
  if (windowDepth_ > 0) SelectWindow(windowStack_[static_cast<size_t>(--windowDepth_)]);
  PopCursor();
}

void Windows::PushCursor() {
  assert(cursorDepth_ < kCursorStackSize);
  if (cursorDepth_ < kCursorStackSize) {
    cursorStack_[static_cast<size_t>(cursorDepth_++)] = {screen_.WhereX(), screen_.WhereY()};
  }
}

void Windows::PopCursor() {
  assert(cursorDepth_ > 0);
  if (cursorDepth_ == 0) return;
  const CursorPos& pos = cursorStack_[static_cast<size_t>(--cursorDepth_)];
  screen_.GotoXY(pos.column, pos.row);
}

void Windows::SaveScreen() {
  PushCursor();
  assert(screenDepth_ < kScreenStackSize);
  if (screenDepth_ < kScreenStackSize) {
    // Assigned into the page kept there, whose storage is reused.
    screenStack_[static_cast<size_t>(screenDepth_++)] = std::as_const(screen_).Frame().cells;
  }
}

void Windows::RestoreScreen() {
  assert(screenDepth_ > 0);
  if (screenDepth_ > 0) {
    const ScreenPage& page = screenStack_[static_cast<size_t>(--screenDepth_)];
    std::vector<platform::Cell>& cells = screen_.Frame().cells;
    if (page.size() == cells.size()) {
      cells = page;
    } else {
      // Saved at another height (the screen before the analyzer's): what fits.
      std::fill(cells.begin(), cells.end(), platform::Cell{});
      std::copy_n(page.begin(), std::min(page.size(), cells.size()), cells.begin());
    }
  }
  PopCursor();
}

void Windows::UnwindDialogs() {
  screenDepth_ = std::min(screenDepth_, 1);
  cursorDepth_ = std::min(cursorDepth_, screenDepth_);
  windowDepth_ = 0;
}

void Windows::Resize(int rows, uint8_t fill) {
  using platform::Cell;
  using platform::kScreenColumns;
  if (rows < platform::kMinScreenRows || rows == screen_.Rows()) return;
  const platform::Frame old = std::as_const(screen_).Frame();
  const int oldHeight = DataBottomRow(screen_) - kDataTopRow + 1;
  const int height = rows - 3 - kDataTopRow + 1;
  const int preset = preset_;
  const int column = screen_.WhereX();
  const int cursorLine = screen_.WhereY();
  const bool inData = preset == kDataWindow;
  // The line of text the displays write on; the rows under it are blank.
  const int line = inData ? cursorLine : oldHeight;
  const platform::CursorShape shape = old.cursor;
  History& history = screen_.KeptRows();
  const History::Kind kind = screen_.HistoryKind();

  screen_.SetRows(rows);
  SetHistoryWindow(screen_);
  platform::Frame& frame = screen_.Frame();
  frame.cursor = shape;
  const auto copyRow = [&](int from, int to) {
    std::copy_n(&old.At(1, from), kScreenColumns, &frame.At(1, to));
  };
  for (int row = 1; row < kDataTopRow; ++row) copyRow(row, row);
  for (int i = 0; i < 3; ++i) copyRow(old.rows - i, rows - i);
  // The frame's sides on every data row, blanks between.
  for (int i = 0; i < height; ++i) {
    const int row = kDataTopRow + i;
    copyRow(kDataTopRow, row);
    std::fill_n(&frame.At(2, row), History::kWidth, Cell{' ', fill});
  }

  int shift = 0;  // old data line shown on new data line 1, counted from 0
  if (height < oldHeight) {
    // As many rows go as keep the cursor's line in the window, and no more.
    shift = std::max(0, line - height);
    for (int i = 0; i < shift; ++i) history.Push(&old.At(2, kDataTopRow + i), kind);
  } else if (line == oldHeight) {
    const int back = std::min<int>(height - oldHeight, static_cast<int>(history.RowsAbove()));
    for (int i = back; i > 0; --i) history.PopNewest(&frame.At(2, kDataTopRow + i - 1));
    shift = -back;
  }
  for (int i = std::max(0, shift); i < oldHeight && i - shift < height; ++i) {
    copyRow(kDataTopRow + i, kDataTopRow + i - shift);
  }

  SelectWindow(preset);
  screen_.GotoXY(column, inData ? cursorLine - shift : std::min(cursorLine, screen_.WindowHeight()));
}

void Windows::SetCursor(bool shown, bool block) {
  if (!shown) {
    screen_.SetCursorShape(platform::CursorShape::Hidden);
  } else {
    screen_.SetCursorShape(block ? platform::CursorShape::Block : platform::CursorShape::Underline);
  }
}

void Windows::DrawBox(int x1, int y1, int x2, int y2) {
  if (!(x1 < x2 && y1 < y2 && x1 >= 1 && y1 >= 1 && x2 <= platform::kScreenColumns &&
        y2 <= screen_.Rows())) {
    return;
  }
  // Cells are placed without moving the cursor, so the corner at the window's bottom right
  // does not scroll the window.
  screen_.PutAt(x1, y1, kBoxTopLeft);
  screen_.PutAt(x1, y2, kBoxBottomLeft);
  for (int x = x1 + 1; x < x2; ++x) {
    screen_.PutAt(x, y1, kBoxHorizontal);
    screen_.PutAt(x, y2, kBoxHorizontal);
  }
  screen_.PutAt(x2, y1, kBoxTopRight);
  screen_.PutAt(x2, y2, kBoxBottomRight);
  for (int y = y1 + 1; y < y2; ++y) {
    screen_.PutAt(x2, y, kBoxVertical);
    screen_.PutAt(x1, y, kBoxVertical);
  }
}

}  // namespace veq::ui
