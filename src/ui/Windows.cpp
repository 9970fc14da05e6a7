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
constexpr std::array<WindowPreset, 5> kPresets{{
    {true, 1, 1, 80, 25},
    {true, 2, 4, 78, 22},
    {false, 0, 0, 0, 0},
    {false, 0, 0, 0, 0},
    {true, 2, 15, 78, 22},
}};

// Double-line box glyphs of CP437.
constexpr uint8_t kBoxTopLeft = 0xC9;
constexpr uint8_t kBoxTopRight = 0xBB;
constexpr uint8_t kBoxBottomLeft = 0xC8;
constexpr uint8_t kBoxBottomRight = 0xBC;
constexpr uint8_t kBoxHorizontal = 0xCD;
constexpr uint8_t kBoxVertical = 0xBA;

}  // namespace

void Windows::SelectWindow(int preset) {
  if (preset < 0 || preset >= static_cast<int>(kPresets.size())) return;
  const WindowPreset& w = kPresets[static_cast<size_t>(preset)];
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
    screenStack_[static_cast<size_t>(screenDepth_++)] = std::as_const(screen_).Frame().cells;
  }
}

void Windows::RestoreScreen() {
  assert(screenDepth_ > 0);
  if (screenDepth_ > 0) screen_.Frame().cells = screenStack_[static_cast<size_t>(--screenDepth_)];
  PopCursor();
}

void Windows::UnwindDialogs() {
  screenDepth_ = std::min(screenDepth_, 1);
  cursorDepth_ = std::min(cursorDepth_, screenDepth_);
  windowDepth_ = 0;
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
        y2 <= platform::kScreenRows)) {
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
