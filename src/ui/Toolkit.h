#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Keyboard.h"
#include "platform/Terminal.h"
#include "platform/Wakeup.h"
#include "ui/Colours.h"
#include "ui/FileLister.h"
#include "ui/Help.h"
#include "ui/Idler.h"
#include "ui/KeyInput.h"
#include "ui/LineEditor.h"
#include "ui/Messages.h"
#include "ui/TextScreen.h"
#include "ui/Windows.h"

namespace veq::ui {

// The window, by its corners, and the cursor in it as they stand, put back when the scope ends:
// the window stack keeps presets only, and a caller may have a window of its own.
class KeptWindow {
 public:
  explicit KeptWindow(TextScreen& screen)
      : screen_(screen),
        left_(screen.WindowLeft()),
        top_(screen.WindowTop()),
        right_(screen.WindowRight()),
        bottom_(screen.WindowBottom()),
        column_(screen.WhereX()),
        row_(screen.WhereY()) {}
  ~KeptWindow() {
    screen_.SetWindow(left_, top_, right_, bottom_);
    screen_.GotoXY(column_, row_);
  }
  KeptWindow(const KeptWindow&) = delete;
  KeptWindow& operator=(const KeptWindow&) = delete;

 private:
  TextScreen& screen_;
  int left_, top_, right_, bottom_, column_, row_;
};

// What every dialog asks of the screen it opens over: the status line kept alive between its
// keys, the wait for the next key, the help, and the status fields drawn again on a page brought
// back. The shell gives it to the toolkit once; without it (a screen tried on its own) the
// status line is not kept, the wait is the toolkit's own and there is no help.
struct DialogContext {
  std::function<void()> refreshStatus;
  std::function<void()> redrawStatus;
  std::function<void()> idle;
  Help* help = nullptr;
};

// The screen and keyboard toolkit as the rest of the analyzer uses it: one object over the
// window presets and stacks, colour roles, cursor and box (Windows, Colours), key reading with
// hex entry (KeyInput), the line editor (LineEditor), the status-line message (Messages), the
// file lister (FileLister) and presenting and idling (Idler). Built once by the shell; holds
// references to the screen and the platform pieces.
class Toolkit {
 public:
  // Routes the screen's BEL to the terminal's bell and sets the start-up attribute.
  Toolkit(TextScreen& screen, platform::Keyboard& keyboard, platform::Terminal& terminal,
          platform::Waiter& waiter, platform::Clock& clock, platform::Files& files);
  ~Toolkit();
  // The screen's bell points here.
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  TextScreen& Screen() { return screen_; }

  // Windows
  void SelectWindow(int preset) { windows_.SelectWindow(preset); }
  int CurrentPreset() const { return windows_.CurrentPreset(); }
  void PushWindow() { windows_.PushWindow(); }
  void PopWindow() { windows_.PopWindow(); }
  void PushCursor() { windows_.PushCursor(); }
  void PopCursor() { windows_.PopCursor(); }
  void SaveScreen() { windows_.SaveScreen(); }
  // The main screen at the terminal's new height (Windows::Resize), new cells in the normal
  // colour.
  void Resize(int rows) { windows_.Resize(rows, colours_.NormalAttr()); }
  // The page brought back is as old as its saving: what keeps changing on it (the status
  // fields) is drawn again by whoever owns it.
  void RestoreScreen() {
    windows_.RestoreScreen();
    if (dialog_.redrawStatus) dialog_.redrawStatus();
  }
  // A page of its own over a window (the data window unless told): the screen and the window
  // saved and the window selected. Gives the caller's attribute, which ClosePage puts back with
  // the window and the screen.
  uint8_t OpenPage(int preset = kDataWindow) {
    const uint8_t callerAttr = screen_.Attribute();
    SaveScreen();
    PushWindow();
    SelectWindow(preset);
    return callerAttr;
  }
  void ClosePage(uint8_t callerAttr) {
    PopWindow();
    RestoreScreen();
    screen_.SetAttribute(callerAttr);
  }

  // Colours
  void ChooseColourSet(bool colour) { colours_.ChooseColourSet(colour); }
  bool IsColourMode() const { return terminal_.HasColours(); }
  void NormalColour() { colours_.NormalColour(); }
  void NormalBlinkColour() { colours_.NormalBlinkColour(); }
  void HighlightColour() { colours_.HighlightColour(); }
  void HighlightBlinkColour() { colours_.HighlightBlinkColour(); }
  void InverseColour() { colours_.InverseColour(); }
  void InverseColour2() { colours_.InverseColour2(); }
  uint8_t NormalAttr() const { return colours_.NormalAttr(); }
  uint8_t NormalBlinkAttr() const { return colours_.NormalBlinkAttr(); }
  uint8_t HighlightAttr() const { return colours_.HighlightAttr(); }
  uint8_t HighlightBlinkAttr() const { return colours_.HighlightBlinkAttr(); }
  uint8_t InverseAttr() const { return colours_.InverseAttr(); }
  uint8_t Inverse2Attr() const { return colours_.Inverse2Attr(); }

  // Cursor
  void SetCursor(bool shown, bool block) { windows_.SetCursor(shown, block); }
  bool CursorBlock = false;  // the shape the string editor asks for; underline at start

  void DrawBox(int x1, int y1, int x2, int y2) { windows_.DrawBox(x1, y1, x2, y2); }

  // Keys
  bool PollKey(uint8_t& ch, uint8_t& scan) { return keys_.PollKey(ch, scan); }
  bool LastKeyComposed() const { return keys_.LastKeyComposed(); }
  bool GetKey(uint8_t& ch, uint8_t& scan) { return keys_.GetKey(ch, scan); }
  void WaitKey(uint8_t& ch, uint8_t& scan) { keys_.WaitKey(ch, scan); }
  bool HoldKeys(bool (*drop)(const platform::KeyStroke&) = nullptr) { return keys_.HoldKeys(drop); }
  bool EditLine(std::string& text, std::string_view allowed, int column, int row, int maxLength,
                int width = 0) {
    return editor_.EditLine(text, allowed, column, row, maxLength, width);
  }
  // Shown without waiting: keys, reception and the clock go on beneath it.
  void ShowMessage(std::string_view text) { messages_.ShowMessage(text); }
  // The last words before VEQ ends: shown at once and waited for until a key, its time or a stop.
  void ShowMessageAndWait(std::string_view text);
  // Nothing shown or waiting any more (the screen is being closed).
  void ClearMessages() { messages_.Clear(); }

  // Dialogs
  void SetDialogContext(DialogContext context) { dialog_ = std::move(context); }
  void RefreshStatus() {
    if (dialog_.refreshStatus) dialog_.refreshStatus();
  }
  // The key loop of every dialog: before each look at the keyboard the status is refreshed and
  // eachPass (what the dialog keeps up to date, or re-selects after the refresh) is run; between
  // looks the dialog idles. Gives the next key.
  void NextDialogKey(uint8_t& ch, uint8_t& scan, const std::function<void()>& eachPass = {});
  void ShowHelp() {
    if (dialog_.help != nullptr) dialog_.help->ShowHelp();
  }
  void ShowHelpAt(int page) {
    if (dialog_.help != nullptr) dialog_.help->ShowHelpAt(page);
  }

  // Files
  int FindEntry(std::string_view pattern, int attributes, int& state, std::string& name) {
    return lister_.FindEntry(pattern, attributes, state, name);
  }
  void ListFiles(std::string_view pattern) { lister_.ListFiles(pattern); }
  bool IoFailed() { return lister_.IoFailed(); }
  void SetIoFailed(int error = 0) { lister_.SetIoFailed(error); }
  int LastIoError() const { return lister_.LastIoError(); }

  // Presenting and idling
  void Present() { idler_.Present(); }
  void Repaint() { idler_.Repaint(); }
  void PresentIfDue() { idler_.PresentIfDue(); }
  void Idle(int timeoutMs) { idler_.Idle(timeoutMs); }
  void IdleSparingTheTerminal(int timeoutMs) { idler_.IdleSparingTheTerminal(timeoutMs); }
  void LookAround() { idler_.LookAround(); }
  void SetStopCheck(std::function<bool()> check) { idler_.SetStopCheck(std::move(check)); }
  void UnwindDialogs() { windows_.UnwindDialogs(); }

 private:
  TextScreen& screen_;
  platform::Terminal& terminal_;
  Windows windows_;
  Colours colours_;
  Messages messages_;
  Idler idler_;
  KeyInput keys_;
  LineEditor editor_;
  FileLister lister_;
  DialogContext dialog_;
};

}  // namespace veq::ui
