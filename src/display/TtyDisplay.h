#pragma once

#include <array>
#include <cstdint>

#include "display/DisplayInputs.h"
#include "ui/Toolkit.h"

namespace veq::display {

// Time stamps go at these window columns: YYMMDD from 62, HH:MM:SS from 69.
constexpr int kDateColumn = 62;
constexpr int kTimeColumn = 69;

// The date and time of a text line's first character, two digits each.
struct LineTimestamp {
  std::array<char, 2> year{'0', '0'}, month{'0', '0'}, day{'0', '0'};
  std::array<char, 2> hour{'0', '0'}, minute{'0', '0'}, second{'0', '0'};
};

// The TTY and tty displays: received characters as text across the data window, with channel
// identities, time stamps and visible control characters on request. TTY breaks lines at the
// newline character, tty only at CR, LF and the right edge.
class TtyDisplay {
 public:
  TtyDisplay(ui::Toolkit& toolkit, const DisplayInputs& inputs) : toolkit_(toolkit), in_(inputs) {}

  void ShowTtyChar(uint8_t c, bool secondary);
  // One character as a visible glyph; a line's first also takes the time and its identity.
  void PutTtyChar(uint8_t c, bool secondary);
  // Pads the current row and writes the line's time stamp where it still fits.
  void AppendLineTimestamp();
  // One row down in the same column, scrolling at the bottom.
  void TtyLineFeed();
  void TtyNewLine();
  // The window was cleared or the cursor placed afresh: the current row holds no text.
  void StartRow() { textEnd_ = 0; }

 private:
  void TakeClockTexts();
  // One glyph of a row's text in the current colour, wrapping at the right edge.
  void PutText(uint8_t glyph);
  bool TtyMode() const { return in_.display.Mode == DisplayMode::Tty; }

  ui::Toolkit& toolkit_;
  DisplayInputs in_;
  LineTimestamp timestamp_;
  // The column after the current row's text, 0 while nothing has been put on the row: a time
  // stamp goes after the text and never over it, and the row's first character takes the time
  // wherever it stands.
  int textEnd_ = 0;
};

}  // namespace veq::display
