#include "display/HexDisplay.h"

#include "display/HexText.h"
#include "display/NationalFilter.h"
#include "platform/SerialPort.h"

namespace veq::display {
namespace {

// The text cell of a plain entry and its three hex cells.
void PutPlainEntry(platform::Cell* row, int textColumn, uint8_t glyph, uint8_t c, uint8_t textAttr,
                   uint8_t digitAttr, uint8_t spaceAttr) {
  row[textColumn - 1] = {glyph, textAttr};
  platform::Cell* hex = row + 3 * (textColumn - kHexTextColumn) + 1;
  hex[0] = {static_cast<uint8_t>(kHexDigits[c >> 4]), digitAttr};
  hex[1] = {static_cast<uint8_t>(kHexDigits[c & 0x0F]), digitAttr};
  hex[2] = {' ', spaceAttr};
}

// One character as LayOutPlain reads characters.
struct OneChar {
  uint8_t c;
  uint8_t channel;
  size_t Length() const { return 1; }
  uint8_t Char(size_t) const { return c; }
  uint8_t Channel(size_t) const { return channel; }
};

}  // namespace

void HexDisplay::ShowPlainChars(const ReceivedChars& chars) {
  if (LaysOutRow()) {
    LayOutPlain(chars);
    return;
  }
  for (size_t i = 0; i < chars.Length(); ++i) {
    ShowHexChar(chars.Char(i), chars.Channel(i) == kChannelLetterSecondary, chars.Status(i));
  }
}

template <class Chars>
void HexDisplay::LayOutPlain(const Chars& chars) {
  const size_t n = chars.Length();
  ui::TextScreen& screen = toolkit_.Screen();
  const std::array<uint8_t, 256>& glyphs = Glyphs();
  const uint8_t normal = toolkit_.NormalAttr();
  const uint8_t highlight = toolkit_.HighlightAttr();
  const uint8_t inverse = toolkit_.InverseAttr();
  // A primary entry is in the colour in use; a secondary one in the highlight colour (its space
  // inverse, which would be invisible else) and leaves the normal colour in use.
  uint8_t attr = screen.Attribute();
  const uint8_t newline = comm_.NewlineChar;
  const bool before = comm_.NewlineBefore;
  for (size_t i = 0; i < n;) {
    if (before && chars.Char(i) == newline) HexNewLine();
    // The entries of one row: up to its end or the newline character.
    platform::Cell* cells = screen.CursorRowCells();
    int column = screen.WhereX();
    bool ended = false;
    do {
      const uint8_t c = chars.Char(i);
      if (chars.Channel(i) == kChannelLetterSecondary) {
        PutPlainEntry(cells, column, glyphs[c], c, c == ' ' ? inverse : highlight, highlight,
                      normal);
        attr = normal;
      } else {
        PutPlainEntry(cells, column, glyphs[c], c, attr, attr, attr);
      }
      ++i;
      ++column;
      ended = column > kHexTextLastColumn || (!before && c == newline);
    } while (!ended && i < n && !(before && chars.Char(i) == newline));
    // The next row takes the colour in use.
    screen.SetAttribute(attr);
    if (ended) {
      HexNewLine();
    } else {
      screen.GotoXY(column, screen.WhereY());
    }
  }
}

bool HexDisplay::LaysOutRow() const {
  const ui::TextScreen& screen = toolkit_.Screen();
  const int textColumn = screen.WhereX();
  return textColumn >= kHexTextColumn && textColumn <= kHexTextLastColumn &&
         screen.WindowWidth() > kHexTextLastColumn;
}

const std::array<uint8_t, 256>& HexDisplay::Glyphs() {
  if (glyphsLanguage_ != display_.NationalLanguage) {
    glyphsLanguage_ = display_.NationalLanguage;
    for (int c = 0; c < 256; ++c) {
      glyphs_[c] = c < 0x20
                       ? uint8_t{'.'}
                       : NationalFilter(static_cast<uint8_t>(c), false, display_.NationalLanguage);
    }
  }
  return glyphs_;
}

void HexDisplay::ShowHexChar(uint8_t c, bool secondary, uint8_t lineStatus) {
  ui::TextScreen& screen = toolkit_.Screen();
  if (ShowsPlain(c, lineStatus) && LaysOutRow()) {
    LayOutPlain(OneChar{c, secondary ? kChannelLetterSecondary : kChannelLetterPrimary});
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
