#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Terminal.h"
#include "platform/Wakeup.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// Window presets.
constexpr int kWholeScreen = 0;
constexpr int kDataWindow = 1;
constexpr int kLowerDataWindow = 4;

// Stack capacities: limits the callers keep.
constexpr int kWindowStackSize = 100;
constexpr int kCursorStackSize = 20;
constexpr int kScreenStackSize = 7;

// Directory-search attribute bits.
constexpr int kAttrHidden = 0x02;
constexpr int kAttrDirectory = 0x10;

// FindEntry states.
constexpr int kFindFirst = 0;
constexpr int kFindNext = 1;
constexpr int kFindDone = 2;
constexpr int kFindInvalid = -1;

// Thrown out of a wait when the stop check says the analyzer is to end (a signal), so that a
// dialog deep in the call stack leaves the way a confirmed quit does. Not a std::exception, so
// that no handler of failures takes it for one.
struct StopRequested {};

// The screen and keyboard toolkit: window presets and stacks, colour roles, cursor, box, key
// reading with hex entry, the line editor, the status-line message and the file lister. Built
// once by the shell; holds references to the screen and the platform pieces.
class Toolkit {
 public:
  // Routes the screen's BEL to the terminal's bell and sets the start-up attribute.
  Toolkit(TextScreen& screen, platform::Keyboard& keyboard, platform::Terminal& terminal,
          platform::Waiter& waiter, platform::Clock& clock);
  ~Toolkit();
  // The screen's bell points here.
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  TextScreen& Screen() { return screen_; }

  // Windows
  void SelectWindow(int preset);  // a number without a preset changes nothing
  int CurrentPreset() const { return preset_; }
  void PushWindow();
  void PopWindow();
  void PushCursor();
  void PopCursor();
  void SaveScreen();
  void RestoreScreen();

  // Colours
  void ChooseColourSet(bool colour);
  bool IsColourMode() const { return terminal_.HasColours(); }
  void NormalColour() { screen_.SetAttribute(roles_.normal); }
  void NormalBlinkColour() { screen_.SetAttribute(roles_.normalBlink); }
  void HighlightColour() { screen_.SetAttribute(roles_.highlight); }
  void HighlightBlinkColour() { screen_.SetAttribute(roles_.highlightBlink); }
  void InverseColour() { screen_.SetAttribute(roles_.inverse); }
  void InverseColour2() { screen_.SetAttribute(roles_.inverse2); }
  uint8_t NormalAttr() const { return roles_.normal; }
  uint8_t NormalBlinkAttr() const { return roles_.normalBlink; }
  uint8_t HighlightAttr() const { return roles_.highlight; }
  uint8_t HighlightBlinkAttr() const { return roles_.highlightBlink; }
  uint8_t InverseAttr() const { return roles_.inverse; }
  uint8_t Inverse2Attr() const { return roles_.inverse2; }

  // Cursor
  void SetCursor(bool shown, bool block);
  bool CursorBlock = false;  // the shape the string editor asks for; underline at start

  // Double-line frame, window-relative; nothing unless x1 < x2, y1 < y2 and inside the screen.
  void DrawBox(int x1, int y1, int x2, int y2);

  // Keys: extended keys as 27 with the scan code, Esc as 27 with 0, others as char with 0.
  bool PollKey(uint8_t& ch, uint8_t& scan);  // non-blocking, with hex entry
  bool GetKey(uint8_t& ch, uint8_t& scan);   // non-blocking, without hex entry
  void WaitKey(uint8_t& ch, uint8_t& scan);  // sleeps until PollKey delivers
  // True when ended with Enter, Up or Down; false with Esc. The text keeps the edits.
  bool EditLine(std::string& text, std::string_view allowed, int column, int row, int maxLength);
  // Row 24, blinking highlight, until a key or about 3.9 s.
  void ShowMessage(std::string_view text);

  // Files in the current directory. Returns the new state.
  int FindEntry(std::string_view pattern, int attributes, int& state, std::string& name);
  void ListFiles(std::string_view pattern);
  // True when a file operation failed since the last call; clears it.
  bool IoFailed();
  void SetIoFailed(int error = 0);
  int LastIoError() const { return lastIoError_; }

  // Presenting and idling: loops that spun on the keyboard sleep instead.
  void Present();
  void PresentIfDue();  // at most every kPresentIntervalNs while busy
  // Present(), then waiter.Wait(timeoutMs). Throws StopRequested, once, when the stop check
  // holds before or after the wait.
  void Idle(int timeoutMs);

  // Asked at every Idle. Once StopRequested has been thrown, Idle no longer throws, WaitKey
  // delivers Esc at once and ShowMessage does not wait, so that whatever the way out shows
  // ends by itself.
  void SetStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
  bool Stopping() const { return stopCheck_ && stopCheck_(); }
  // After a StopRequested: drops what the dialogs left on the stacks, down to the first saved
  // screen (and its cursor), so that the last RestoreScreen brings back the first page.
  void UnwindDialogs();

  static constexpr int64_t kPresentIntervalNs = 16'000'000;
  static constexpr int kMessageLength = 54;
  static constexpr int kMessageColumn = 2;
  static constexpr int kMessageRow = 24;
  static constexpr int64_t kMessageNs = 3'900'000'000;
  static constexpr int kMessagePollMs = 100;
  static constexpr size_t kPatternLength = 80;
  static constexpr size_t kEntryNameLength = 15;
  static constexpr int kListRows = 19;
  static constexpr int kListColumnWidth = 15;
  static constexpr int kListMaxNames = 95;

 private:
  struct ColourRoles {
    uint8_t normal;
    uint8_t normalBlink;
    uint8_t highlight;
    uint8_t highlightBlink;
    uint8_t inverse;
    uint8_t inverse2;
  };
  struct CursorPos {
    int column;
    int row;
  };
  using ScreenPage = std::array<platform::Cell, platform::kScreenColumns * platform::kScreenRows>;

  bool FindNextEntry(std::string& name);
  void ThrowIfStopping();

  TextScreen& screen_;
  platform::Keyboard& keyboard_;
  platform::Terminal& terminal_;
  platform::Waiter& waiter_;
  platform::Clock& clock_;

  int preset_ = kWholeScreen;
  std::array<int, kWindowStackSize> windowStack_{};
  int windowDepth_ = 0;
  std::array<CursorPos, kCursorStackSize> cursorStack_{};
  int cursorDepth_ = 0;
  std::array<ScreenPage, kScreenStackSize> screenStack_{};
  int screenDepth_ = 0;

  ColourRoles roles_{};

  bool pollReadKey_ = false;  // the last PollKey took a key from the keyboard
  int hexDigits_ = 0;
  uint8_t hexByte_ = 0;

  std::vector<std::string> entries_;  // the private search area: matches, sorted
  size_t nextEntry_ = 0;

  bool ioFailed_ = false;
  int lastIoError_ = 0;

  std::function<bool()> stopCheck_;
  bool stopThrown_ = false;

  uint64_t presentedGeneration_ = 0;
  bool presentedOnce_ = false;
  int64_t lastPresentNs_ = 0;
};

}  // namespace veq::ui
