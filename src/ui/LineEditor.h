#pragma once

#include <string>
#include <string_view>

#include "ui/KeyInput.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// The one-line text editor of every prompt.
class LineEditor {
 public:
  LineEditor(TextScreen& screen, KeyInput& keys) : screen_(screen), keys_(keys) {}

  // Edits text in a field at (column, row) of the current window, at most maxLength
  // characters, accepting only the characters in allowed (any from 32 up when empty). True
  // when ended with Enter, Up or Down; false with Esc. The text keeps the edits either way.
  // A width below maxLength makes the field that many columns wide: a longer text scrolls
  // within it, so that the field never runs over what stands beside it.
  bool EditLine(std::string& text, std::string_view allowed, int column, int row, int maxLength,
                int width = 0);

 private:
  TextScreen& screen_;
  KeyInput& keys_;
};

}  // namespace veq::ui
