/*
 * Runs two modal dialogs, one that sets up the split-file rule and one that empties the log files.
 * In the setup each key works on the shared LogSettings at once, so leaving with ESC keeps what
 * was changed. After a key the log indicators and both fields are redrawn from those settings. The
 * clearing dialog reads a single key and wraps each truncation in log toggles, because
 * LogWriter::TruncateLog needs the file not to be open.
 */
#include "logging/LogScreens.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/Keyboard.h"

namespace veq::logging {
namespace {

constexpr std::array<std::string_view, 17> kSplitSetupRows = {
    "",
    "                           SPLIT FILE LOG",
    "",
    " With split file logging turned on the log file is not allowed to grow",
    " larger than the programmed limit. This is to avoid filling the disk.",
    " Split file log works as follows:",
    " - If VEQ.LOG > Maximum size then VEQ.LOG is copied to VEQ_BAK.LOG.",
    "   After copying VEQ.LOG is cleared and logging proceeds.",
    "   When VEQ.LOG exceeds the limit again the process repeats itself.",
    " Split file log is indicated by highlighting the L indicator.",
    " Max file size is programmable between 10 KB and 30 MB.",
    "",
    "    Split file log on:      ",
    "    Max log file size: ",
    "",
    "    Arrows  Parameter selection        +/- Parameter setting",
    "    ESC     Previous screen",
};
// Rows and columns count from 1, so row 13 is kSplitSetupRows[12]. A row added above the fields
// must move this number too, and a changed label must move its value column.
constexpr int kFirstFieldRow = 13;
constexpr int kMarkerColumn = 2;
// The value of each field stands right after its label.
constexpr std::array<int, 2> kValueColumns = {29, 24};

// Blanks columns 2 to 55, which covers the 51-character prompt starting at column 3.
constexpr int kClearBlankLength = 54;

bool InLadder(int16_t limitKb) {
  return limitKb >= kSplitLimitMinKb && limitKb <= kSplitLimitMaxKb;
}

}  // namespace

// The step is that of the decade the limit starts in, so 90 goes to 100 and 100 to 200. The top
// value 30000 matches no range and comes back unchanged.
int16_t IncreaseSplitLimit(int16_t limitKb) {
  if (!InLadder(limitKb)) return limitKb;
  if (limitKb >= 10000 && limitKb < 30000) return static_cast<int16_t>(limitKb + 10000);
  if (limitKb >= 1000 && limitKb < 10000) return static_cast<int16_t>(limitKb + 1000);
  if (limitKb >= 100 && limitKb < 1000) return static_cast<int16_t>(limitKb + 100);
  if (limitKb >= 10 && limitKb < 100) return static_cast<int16_t>(limitKb + 10);
  return limitKb;
}

// The bounds are shifted against IncreaseSplitLimit: a decade's lower end is excluded and its
// upper end included, so that a step down undoes a step up. 200 goes to 100, but 100 goes to 90.
// The bottom value 10 stays.
int16_t DecreaseSplitLimit(int16_t limitKb) {
  if (!InLadder(limitKb)) return limitKb;
  if (limitKb > 10 && limitKb <= 100) return static_cast<int16_t>(limitKb - 10);
  if (limitKb > 100 && limitKb <= 1000) return static_cast<int16_t>(limitKb - 100);
  if (limitKb > 1000 && limitKb <= 10000) return static_cast<int16_t>(limitKb - 1000);
  if (limitKb > 10000 && limitKb <= 30000) return static_cast<int16_t>(limitKb - 10000);
  return limitKb;
}

// One MB counts as 1000 KB here, so 2000 gives "2 MB". The trailing blanks wipe what a longer text
// left on the screen, as when "100 KB" becomes "90 KB".
std::string SplitLimitText(int16_t limitKb) {
  if (limitKb < 1000) return std::to_string(limitKb) + " KB   ";
  return std::to_string(limitKb / 1000) + " MB   ";
}

LogScreens::LogScreens(ui::Toolkit& toolkit, LogSettings& settings, LogWriter& writer,
                       AsciiLog& ascii, TransactionLog& transactions, LogScreenHooks hooks)
    : toolkit_(toolkit),
      settings_(settings),
      writer_(writer),
      ascii_(ascii),
      transactions_(transactions),
      hooks_(std::move(hooks)) {}

void LogScreens::IncreaseSplit(int line) {
  if (line == 0) {
    settings_.SplitFileOn = !settings_.SplitFileOn;
  } else {
    settings_.SplitLimitKb = IncreaseSplitLimit(settings_.SplitLimitKb);
  }
}

void LogScreens::DecreaseSplit(int line) {
  if (line == 0) {
    settings_.SplitFileOn = !settings_.SplitFileOn;
  } else {
    settings_.SplitLimitKb = DecreaseSplitLimit(settings_.SplitLimitKb);
  }
}

// Safe to repeat at any time, since the marker cell of the unselected line is overwritten with
// blanks. The caller's colour is put back after each marker, so that only the arrow is highlighted
// and the values are not.
void LogScreens::DrawSplitFields(int selected) {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  for (int line = 0; line < 2; ++line) {
    const int row = kFirstFieldRow + line;
    screen.GotoXY(kMarkerColumn, row);
    if (line == selected) {
      toolkit_.HighlightColour();
      screen.WriteGlyphs("->");
    } else {
      screen.WriteGlyphs("  ");
    }
    screen.SetAttribute(callerAttr);
    screen.GotoXY(kValueColumns[static_cast<size_t>(line)], row);
    // The blank in "NO " covers the last letter of an earlier "YES".
    screen.WriteGlyphs(line == 0 ? (settings_.SplitFileOn ? "YES" : "NO ")
                                 : SplitLimitText(settings_.SplitLimitKb));
  }
}

void LogScreens::SplitFileSetup() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SetCursor(false, toolkit_.CursorBlock);
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kDataWindow);
  screen.ClearWindow();
  for (const std::string_view row : kSplitSetupRows) {
    screen.WriteGlyphs(row);
    screen.Write("\r\n");
  }
  int selected = 0;
  DrawSplitFields(selected);
  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan, [this] { toolkit_.SetCursor(false, toolkit_.CursorBlock); });
    // A plain ESC has scan code 0. The same character with another scan code stands for an
    // extended key such as an arrow, so this test must look at both.
    if (ch == platform::kKeyEsc && scan == 0) break;
    if (ch == platform::kKeyEsc) {
      if (scan == platform::kScanUp || scan == platform::kScanDown) {
        // With two lines, up and down both lead to the other one.
        selected = 1 - selected;
      } else if (scan == platform::F(10)) {
        toolkit_.ShowHelp();
      }
    } else if (ch == '+') {
      IncreaseSplit(selected);
    } else if (ch == '-') {
      DecreaseSplit(selected);
    }
    // The hook may be empty, and calling an empty std::function throws.
    if (hooks_.DrawLogIndicators) hooks_.DrawLogIndicators();
    DrawSplitFields(selected);
  }
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
  // The restored screen shows the indicators as they were before the dialog, so they are drawn
  // again after the restore.
  if (hooks_.DrawLogIndicators) hooks_.DrawLogIndicators();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

// A key other than A, B or ENTER clears nothing and just restores the screen.
void LogScreens::ClearLogFiles() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SaveScreen();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(2, ui::StatusRow(screen));
  for (int i = 0; i < kClearBlankLength; ++i) screen.PutGlyph(' ');
  screen.GotoXY(3, ui::StatusRow(screen));
  screen.WriteGlyphs("Clear (A)scii or (B)inary logfile, ENTER for both: ");
  uint8_t ch = 0;
  uint8_t scan = 0;
  toolkit_.WaitKey(ch, scan);
  const bool both = ch == platform::kKeyEnter;
  // The binary file first.
  if (both || ch == 'B' || ch == 'b') {
    // A running log is toggled before the truncation and again after it, so that it carries on
    // into the emptied file. When the file cannot be opened, TruncateLog shows a message and
    // returns, so the second toggle still runs.
    if (settings_.BinaryLogOn) {
      ascii_.ToggleBinaryLog();
      writer_.TruncateLog(LogFile::Binary);
      ascii_.ToggleBinaryLog();
    } else {
      ascii_.ToggleBinaryLog();
      ascii_.ToggleBinaryLog();
      writer_.TruncateLog(LogFile::Binary);
    }
  }
  if (both || ch == 'A' || ch == 'a') {
    if (settings_.FileLogOn) {
      transactions_.ToggleFileLog();
      writer_.TruncateLog(LogFile::Ascii);
      transactions_.ToggleFileLog();
    } else {
      // Both toggles come before the truncation here, so that the switch is back where it was when
      // the file is emptied.
      transactions_.ToggleFileLog();
      transactions_.ToggleFileLog();
      writer_.TruncateLog(LogFile::Ascii);
    }
  }
  toolkit_.PopWindow();
  toolkit_.RestoreScreen();
}

}  // namespace veq::logging
