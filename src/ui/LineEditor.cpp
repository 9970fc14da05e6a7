/*
 * Edits one line of text in place on the screen. Each round redraws the field, places the cursor,
 * waits for a key and applies it to the caller's string. A field narrower than the permitted
 * length scrolls sideways to follow the cursor. Changes go straight into the string, so a caller
 * that wants the old text after Esc must keep a copy.
 */
#include "ui/LineEditor.h"

#include <algorithm>
#include <cstdint>

#include "platform/Keyboard.h"

namespace veq::ui {

bool LineEditor::EditLine(std::string& text, std::string_view allowed, int column, int row,
                          int maxLength, int width) {
  bool insert = true;
  size_t pos = text.size();  // zero-based: position - 1
  const auto maxLen = static_cast<size_t>(std::max(maxLength, 0));
  const bool scrolls = width > 0 && static_cast<size_t>(width) < maxLen;
  size_t first = 0;  // the first character in the field
  for (;;) {
    // The whole field is drawn each time, with blanks after the text, which wipes characters just
    // deleted. Text that arrives longer than the limit is still shown in full when the field does
    // not scroll.
    size_t fieldLength = std::max(text.size(), maxLen);
    if (scrolls) {
      // The cursor stays on one of the field's columns.
      fieldLength = static_cast<size_t>(width);
      if (pos < first) first = pos;
      // Shifts just far enough to put the cursor on the last column: width 10 and pos 12 give
      // first = 3, and 12 - 3 is column offset 9.
      if (pos >= first + fieldLength) first = pos - fieldLength + 1;
    }
    // Placed cell by cell, so a field that reaches the window's edge never scrolls it.
    for (size_t i = 0; i < fieldLength; ++i) {
      const size_t index = first + i;
      screen_.PutAt(column + static_cast<int>(i), row,
                    index < text.size() ? static_cast<uint8_t>(text[index]) : ' ');
    }
    screen_.GotoXY(column + static_cast<int>(pos - first), row);

    uint8_t ch = 0;
    uint8_t scan = 0;
    keys_.WaitKey(ch, scan);
    // Extended keys also arrive as Esc, and a scan code other than 0 tells them apart.
    if (ch == platform::kKeyEsc && scan != 0) {
      switch (scan) {
        case platform::kScanHome:
          pos = 0;
          break;
        case platform::kScanEnd:
          pos = text.size();
          break;
        case platform::kScanIns:
          insert = !insert;
          break;
        case platform::kScanLeft:
          if (pos > 0) --pos;
          break;
        case platform::kScanRight:
          if (pos < text.size()) ++pos;
          break;
        case platform::kScanDel:
          if (pos < text.size()) text.erase(pos, 1);
          break;
        case platform::kScanUp:
        case platform::kScanDown:
          return true;
        default:
          break;
      }
      continue;
    }
    if (ch == platform::kKeyEsc) return false;
    if (ch == platform::kKeyEnter) return true;
    if (ch == platform::kKeyBackspace) {
      if (pos > 0) text.erase(--pos, 1);
      continue;
    }
    const bool permitted =
        allowed.empty() || allowed.find(static_cast<char>(ch)) != std::string_view::npos;
    if (!permitted || ch < 32 || text.size() >= maxLen) continue;
    // Overwriting at the end has no character to replace, so it appends as inserting does.
    if (insert || pos >= text.size()) {
      text.insert(pos, 1, static_cast<char>(ch));
    } else {
      text[pos] = static_cast<char>(ch);
    }
    ++pos;
  }
}

}  // namespace veq::ui
