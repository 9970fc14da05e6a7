#pragma once

#include <array>
#include <vector>

#include "platform/Terminal.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// Window presets.
constexpr int kWholeScreen = 0;
constexpr int kDataWindow = 1;
constexpr int kLowerDataWindow = 4;

// The layout's rows follow the screen's height: the frame's top line, row 2 and the line under
// it at the top; the data window from row 4 down to DataBottomRow; under it a frame line, the
// status row (24 of 25) and the frame's bottom line.
constexpr int kDataTopRow = 4;
constexpr int kLowerDataTopRow = 15;
inline int DataBottomRow(const TextScreen& screen) { return screen.Rows() - 3; }
inline int StatusRow(const TextScreen& screen) { return screen.Rows() - 1; }

// The field on the status row, columns 2 to 55, that dialogs ask and answer in.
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
  explicit Windows(TextScreen& screen);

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

  // The screen takes a new height (at least kMinScreenRows): the top rows stay, the status rows
  // go to the new bottom, and the data window keeps what it showed with the cursor on the same
  // line of text. A smaller window puts the rows above the cursor that no longer fit into the
  // history; a larger one, while its text reached the bottom, takes the newest rows back from the
  // history above it. New cells are blanks in `fill`. Saved screens are left alone: called
  // from the main screen, between dialogs.
  void Resize(int rows, uint8_t fill);

  void SetCursor(bool shown, bool block);
  // Double-line frame, window-relative; nothing unless x1 < x2, y1 < y2 and inside the screen.
  void DrawBox(int x1, int y1, int x2, int y2);

 private:
  struct CursorPos {
    int column;
    int row;
  };
  // The cells of a saved screen; their count gives its height.
  using ScreenPage = std::vector<platform::Cell>;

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
