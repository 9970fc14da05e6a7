#pragma once

#include <cstdint>

#include "display/CommSettings.h"
#include "display/DisplaySettings.h"
#include "ui/Toolkit.h"

namespace veq::display {

// Where the 16 characters of a HEX line stand as text, window columns 61 to 76; the hex entry of
// text column 61 + k is at columns 2 + 3k to 4 + 3k.
constexpr int kHexTextColumn = 61;
constexpr int kHexTextLastColumn = 76;

// The HEX display: 16 characters a line as hexadecimal codes and as text, with line-error marks.
// Its only state is the data window's cursor, which stands in the text column while HEX mode is
// on.
class HexDisplay {
 public:
  HexDisplay(ui::Toolkit& toolkit, const DisplaySettings& display, const CommSettings& comm)
      : toolkit_(toolkit), display_(display), comm_(comm) {}

  // One character with the line status of its event.
  void ShowHexChar(uint8_t c, bool secondary, uint8_t lineStatus);
  // The next row's text column, scrolling at the bottom of the window.
  void HexNewLine();
  // The cursor stands at the start of a line.
  bool AtLineStart() const;

 private:
  ui::Toolkit& toolkit_;
  const DisplaySettings& display_;
  const CommSettings& comm_;
};

}  // namespace veq::display
