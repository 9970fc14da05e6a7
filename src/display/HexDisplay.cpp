#include "display/HexDisplay.h"

#include "display/HexText.h"
#include "display/NationalFilter.h"
#include "platform/SerialPort.h"

namespace veq::display {
namespace {

constexpr uint8_t kErrorBits =
    platform::kLsrBreak | platform::kLsrParity | platform::kLsrOverrun | platform::kLsrFraming;

}  // namespace

void HexDisplay::ShowHexChar(uint8_t c, bool secondary, uint8_t lineStatus) {
  ui::TextScreen& screen = toolkit_.Screen();
  // The character of a streaming line, primary and without a mark: its text cell and its three
  // hex cells stored at once, in the colour in use, the cursor to the next text column.
  const int textColumn = screen.WhereX();
  if (!secondary && (lineStatus & kErrorBits) == 0 && c != comm_.NewlineChar &&
      !(display_.ControlCharsOn && c < 0x20) && textColumn >= kHexTextColumn &&
      textColumn <= kHexTextLastColumn && screen.WindowWidth() > kHexTextLastColumn) {
    const uint8_t attr = screen.Attribute();
    platform::Cell* cells = screen.CursorRowCells();
    const uint8_t glyph = c < 0x20 ? uint8_t{'.'} : NationalFilter(c, false, display_.NationalLanguage);
    cells[textColumn - 1] = {glyph, attr};
    platform::Cell* hex = cells + 3 * (textColumn - kHexTextColumn) + 1;
    hex[0] = {static_cast<uint8_t>(kHexDigits[c >> 4]), attr};
    hex[1] = {static_cast<uint8_t>(kHexDigits[c & 0x0F]), attr};
    hex[2] = {' ', attr};
    screen.GotoXY(textColumn + 1, screen.WhereY());
    if (textColumn == kHexTextLastColumn) HexNewLine();
    return;
  }
  const bool nineBit = comm_.codes.ParityCode == capture::kParityNineBit;
  if (comm_.NewlineBefore && c == comm_.NewlineChar) HexNewLine();
  // In nine-bit multidrop mode the parity error bit marks a character sent with the ninth bit
  // set (an address), shown inverse.
  if (nineBit && (lineStatus & platform::kLsrParity) != 0) toolkit_.InverseColour();
  if (secondary) {
    // A secondary space would be invisible in the highlight colour.
    c == ' ' ? toolkit_.InverseColour() : toolkit_.HighlightColour();
  }
  screen.PutGlyph(c < 0x20 ? '.' : NationalFilter(c, false, display_.NationalLanguage));
  if (secondary) toolkit_.NormalColour();

  // The hex entry of the character just written; the cursor comes back after it.
  const int nextColumn = screen.WhereX();
  const int row = screen.WhereY();
  screen.GotoXY(3 * (nextColumn - kHexTextColumn - 1) + 2, row);
  if ((lineStatus & kErrorBits) != 0) {
    secondary ? toolkit_.HighlightBlinkColour() : toolkit_.NormalBlinkColour();
    if ((lineStatus & platform::kLsrBreak) != 0) {
      screen.WriteGlyphs("BK ");
    } else if ((lineStatus & platform::kLsrParity) != 0) {
      if (nineBit) {
        toolkit_.InverseColour();
        screen.PutGlyph(static_cast<uint8_t>(kHexDigits[c >> 4]));
        screen.PutGlyph(static_cast<uint8_t>(kHexDigits[c & 0x0F]));
        toolkit_.NormalColour();
        screen.PutGlyph(' ');
      } else {
        screen.WriteGlyphs("PE ");
      }
    } else if ((lineStatus & platform::kLsrOverrun) != 0) {
      screen.WriteGlyphs("OE ");
    } else {
      screen.WriteGlyphs("FE ");
    }
    toolkit_.NormalColour();
  } else {
    if (secondary) toolkit_.HighlightColour();
    if (display_.ControlCharsOn && c < 0x20) {
      screen.PutGlyph('^');
      screen.PutGlyph(
          NationalFilter(static_cast<uint8_t>(c + 0x40), false, display_.NationalLanguage));
    } else {
      screen.PutGlyph(static_cast<uint8_t>(kHexDigits[c >> 4]));
      screen.PutGlyph(static_cast<uint8_t>(kHexDigits[c & 0x0F]));
    }
    if (secondary) toolkit_.NormalColour();
    screen.PutGlyph(' ');
  }
  screen.GotoXY(nextColumn, row);

  if (screen.WhereX() > kHexTextLastColumn || (!comm_.NewlineBefore && c == comm_.NewlineChar)) {
    HexNewLine();
  }
}

void HexDisplay::HexNewLine() {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.WriteChar(ui::TextScreen::kLf);
  screen.GotoXY(kHexTextColumn, screen.WhereY());
}

bool HexDisplay::AtLineStart() const {
  return toolkit_.Screen().WhereX() == kHexTextColumn;
}

}  // namespace veq::display
