#include "ui/LineEditor.h"

#include <algorithm>
#include <cstdint>

#include "platform/Keyboard.h"

namespace veq::ui {

bool LineEditor::EditLine(std::string& text, std::string_view allowed, int column, int row,
                          int maxLength) {
  bool insert = true;
  size_t pos = text.size();  // zero-based: position - 1
  const auto maxLen = static_cast<size_t>(std::max(maxLength, 0));
  for (;;) {
    // Placed cell by cell, so a field that reaches the window's edge never scrolls it.
    const int fieldLength = static_cast<int>(std::max(text.size(), maxLen));
    for (int i = 0; i < fieldLength; ++i) {
      const auto index = static_cast<size_t>(i);
      screen_.PutAt(column + i, row, index < text.size() ? static_cast<uint8_t>(text[index]) : ' ');
    }
    screen_.GotoXY(column + static_cast<int>(pos), row);

    uint8_t ch = 0;
    uint8_t scan = 0;
    keys_.WaitKey(ch, scan);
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
    if (insert || pos >= text.size()) {
      text.insert(pos, 1, static_cast<char>(ch));
    } else {
      text[pos] = static_cast<char>(ch);
    }
    ++pos;
  }
}

}  // namespace veq::ui
