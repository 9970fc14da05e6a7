#pragma once

#include <array>

#include "platform/Terminal.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// Window presets.
constexpr int kWholeScreen = 0;
constexpr int kDataWindow = 1;
constexpr int kLowerDataWindow = 4;

// The field on the status row, columns 2 to 55 of row 24, that dialogs ask and answer in.
constexpr int kPromptRow = 24;
constexpr int kPromptColumn = 2;
constexpr int kPromptWidth = 54;

// Stack capacities: limits the callers keep.
constexpr int kWindowStackSize = 100;
constexpr int kCursorStackSize = 20;
constexpr int kScreenStackSize = 7;

// The window presets and the three stacks every dialog brackets itself with (windows, cursor
// positions, saved screens), the cursor shape and the double-line box.
class Windows {
 public:
  explicit Windows(TextScreen& screen) : screen_(screen) {}

  void SelectWindow(int preset);  // a number without a preset changes nothing
  int CurrentPreset() const { return preset_; }
  void PushWindow();
  void PopWindow();
  void PushCursor();
  void PopCursor();
  void SaveScreen();
  void RestoreScreen();
  // After a dialog was left by a stop: drops what the dialogs left on the stacks, down to the
  // first saved screen (and its cursor), so that the last RestoreScreen brings back the first
  // page.
  void UnwindDialogs();

  void SetCursor(bool shown, bool block);
  // Double-line frame, window-relative; nothing unless x1 < x2, y1 < y2 and inside the screen.
  void DrawBox(int x1, int y1, int x2, int y2);

 private:
  struct CursorPos {
    int column;
    int row;
  };
  using ScreenPage = std::array<platform::Cell, platform::kScreenColumns * platform::kScreenRows>;

  TextScreen& screen_;
  int preset_ = kWholeScreen;
  std::array<int, kWindowStackSize> windowStack_{};
  int windowDepth_ = 0;
  std::array<CursorPos, kCursorStackSize> cursorStack_{};
  int cursorDepth_ = 0;
  std::array<ScreenPage, kScreenStackSize> screenStack_{};
  int screenDepth_ = 0;
};

}  // namespace veq::ui
