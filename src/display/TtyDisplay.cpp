#include "display/TtyDisplay.h"

#include <algorithm>
#include <string>

#include "display/NationalFilter.h"

namespace veq::display {
namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr int kTabWidth = 8;

// A clock text that is not two characters long (never expected) still gives two.
void CopyTwo(const std::string& from, std::array<char, 2>& to) {
  to = {from.size() > 0 ? from[0] : '0', from.size() > 1 ? from[1] : '0'};
}

}  // namespace

void TtyDisplay::ShowTtyChar(uint8_t c, bool secondary) {
  ui::TextScreen& screen = toolkit_.Screen();
  const CommSettings& comm = in_.comm;
  const bool newline = c == comm.NewlineChar && TtyMode();
  if (newline && comm.NewlineBefore) {
    if (screen.WhereX() == 1) TakeClockTexts();
    AppendLineTimestamp();
    TtyNewLine();
  }
  if (in_.display.ControlCharsOn) {
    // Control characters lose their function and are only shown.
    PutTtyChar(c, secondary);
  } else {
    switch (c) {
      case kBs:
        if (screen.WhereX() > 1) {
          screen.GotoXY(screen.WhereX() - 1, screen.WhereY());
          screen.PutGlyph(' ');
          screen.GotoXY(screen.WhereX() - 1, screen.WhereY());
        }
        break;
      case kTab:
        // At least one space; from column 73 on the spaces run on to the next row's column 1.
        do {
          PutText(' ');
        } while ((screen.WhereX() - 1) % kTabWidth != 0);
        break;
      case kLf:
        TtyLineFeed();
        break;
      case kCr:
        if (!newline) {
          AppendLineTimestamp();
          screen.GotoXY(1, screen.WhereY());
        }
        break;
      default:
        PutTtyChar(c, secondary);
        break;
    }
  }
  if (newline && !comm.NewlineBefore) {
    AppendLineTimestamp();
    TtyNewLine();
  }
}

void TtyDisplay::PutTtyChar(uint8_t c, bool secondary) {
  ui::TextScreen& screen = toolkit_.Screen();
  const DisplaySettings& display = in_.display;
  // A row may begin elsewhere than in column 1 (the file transmission's window starts in 2).
  if (screen.WhereX() == 1 || textEnd_ == 0) TakeClockTexts();
  if (screen.WhereX() == 1 && display.ChannelIdentityOn) {
    toolkit_.NormalColour();
    // Written as stored, every byte as its glyph.
    for (const char glyph : in_.strings.IdentityText(secondary)) {
      PutText(static_cast<uint8_t>(glyph));
    }
  }
  // Even a control character that is not shown begins the row.
  textEnd_ = std::max(textEnd_, screen.WhereX());
  if (c >= 0x20) {
    if (secondary) {
      c == ' ' ? toolkit_.InverseColour() : toolkit_.HighlightColour();
    } else {
      toolkit_.NormalColour();
    }
    PutText(NationalFilter(c, false, display.NationalLanguage));
    toolkit_.NormalColour();
    return;
  }
  if (c == kBel) screen.WriteChar(ui::TextScreen::kBel);  // rings, leaves the cursor
  if (!display.ControlCharsOn) return;
  if (secondary) toolkit_.HighlightColour();
  PutText('^');
  PutText(NationalFilter(static_cast<uint8_t>(c + 0x40), false, display.NationalLanguage));
  toolkit_.NormalColour();
}

void TtyDisplay::PutText(uint8_t glyph) {
  ui::TextScreen& screen = toolkit_.Screen();
  if (screen.WhereX() < screen.WindowWidth()) {
    screen.PutGlyph(glyph);
    textEnd_ = std::max(textEnd_, screen.WhereX());
    return;
  }
  // The last column: the row a wrap scrolls in is blank in the normal colour, whatever colour
  // this glyph has.
  const uint8_t attr = screen.Attribute();
  screen.PutAt(screen.WhereX(), screen.WhereY(), glyph);
  toolkit_.NormalColour();
  screen.WriteChar(ui::TextScreen::kCr);
  screen.WriteChar(ui::TextScreen::kLf);
  screen.SetAttribute(attr);
  textEnd_ = 0;
}

void TtyDisplay::AppendLineTimestamp() {
  if (!in_.display.TimestampsOn) return;
  ui::TextScreen& screen = toolkit_.Screen();
  // After a carriage return the cursor stands in the row's text; the padding starts behind it.
  if (textEnd_ > screen.WhereX()) screen.GotoXY(textEnd_, screen.WhereY());
  while (screen.WhereX() < kDateColumn) screen.PutGlyph(' ');
  if (screen.WhereX() == kDateColumn) {
    for (const auto& two : {timestamp_.year, timestamp_.month, timestamp_.day}) {
      screen.PutGlyph(static_cast<uint8_t>(two[0]));
      screen.PutGlyph(static_cast<uint8_t>(two[1]));
    }
    screen.PutGlyph(' ');
  }
  while (screen.WhereX() < kTimeColumn) screen.PutGlyph(' ');
  if (screen.WhereX() == kTimeColumn) {
    const std::array<char, 2>* parts[] = {&timestamp_.hour, &timestamp_.minute, &timestamp_.second};
    for (size_t i = 0; i < 3; ++i) {
      if (i > 0) screen.PutGlyph(':');
      screen.PutGlyph(static_cast<uint8_t>((*parts[i])[0]));
      screen.PutGlyph(static_cast<uint8_t>((*parts[i])[1]));
    }
  }
}

void TtyDisplay::TtyLineFeed() {
  // The screen's line feed keeps the column and scrolls at the bottom.
  toolkit_.Screen().WriteChar(ui::TextScreen::kLf);
  textEnd_ = 0;
}

void TtyDisplay::TtyNewLine() {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(1, screen.WhereY());
  TtyLineFeed();
}

void TtyDisplay::TakeClockTexts() {
  const ClockView& clock = in_.clock;
  CopyTwo(clock.year, timestamp_.year);
  CopyTwo(clock.month, timestamp_.month);
  CopyTwo(clock.day, timestamp_.day);
  CopyTwo(clock.hour, timestamp_.hour);
  CopyTwo(clock.minute, timestamp_.minute);
  CopyTwo(clock.second, timestamp_.second);
}

}  // namespace veq::display
