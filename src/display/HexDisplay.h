#pragma once

#include <array>
#include <cstdint>

#include "display/CommSettings.h"
#include "display/DispatchHooks.h"
#include "display/DisplaySettings.h"
#include "platform/SerialPort.h"
#include "ui/Toolkit.h"

namespace veq::display {

// Where the 16 characters of a HEX line stand as text, window columns 61 to 76; the hex entry of
// text column 61 + k is at columns 2 + 3k to 4 + 3k.
constexpr int kHexTextColumn = 61;
constexpr int kHexTextLastColumn = 76;
// The line-status bits that mark an entry.
constexpr uint8_t kErrorBits =
    platform::kLsrBreak | platform::kLsrParity | platform::kLsrOverrun | platform::kLsrFraming;

// The HEX display: 16 characters a line as hexadecimal codes and as text, with line-error marks.
// Its only state is the data window's cursor, which stands in the text column while HEX mode is
// on.
class HexDisplay {
 public:
  HexDisplay(ui::Toolkit& toolkit, const DisplaySettings& display, const CommSettings& comm)
      : toolkit_(toolkit), display_(display), comm_(comm) {}

  // One character with the line status of its event.
  void ShowHexChar(uint8_t c, bool secondary, uint8_t lineStatus);
  // A character that shows as a plain entry: no error mark and no control-character form.
  bool ShowsPlain(uint8_t c, uint8_t lineStatus) const {
    return (lineStatus & kErrorBits) == 0 && !(display_.ControlCharsOn && c < 0x20);
  }
  // Characters that each show as a plain entry, in the cells, colours and cursor place that
  // ShowHexChar leaves for each in turn, laid out a row at a time.
  void ShowPlainChars(const ReceivedChars& chars);
  // The next row's text column, scrolling at the bottom of the window.
  void HexNewLine();
  // The cursor stands at the start of a line.
  bool AtLineStart() const;

 private:
  // The cursor stands in the text columns of a window wide enough for the row's layout.
  bool LaysOutRow() const;
  // ShowPlainChars once LaysOutRow holds, for ReceivedChars or a single character.
  template <class Chars>
  void LayOutPlain(const Chars& chars);
  // The text glyphs of the 256 codes for the national language in use.
  const std::array<uint8_t, 256>& Glyphs();

  ui::Toolkit& toolkit_;
  const DisplaySettings& display_;
  const CommSettings& comm_;
  std::array<uint8_t, 256> glyphs_{};
  int glyphsLanguage_ = -1;  // none built yet
};

}  // namespace veq::display
