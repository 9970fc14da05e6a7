#include "display/TtyDisplay.h"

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
          screen.PutGlyph(' ');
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
  if (screen.WhereX() == 1) {
    TakeClockTexts();
    if (display.ChannelIdentityOn) {
      toolkit_.NormalColour();
      // Written as stored, every byte as its glyph.
      screen.WriteGlyphs(in_.strings.IdentityText(secondary));
    }
  }
  if (c >= 0x20) {
    if (secondary) {
      c == ' ' ? toolkit_.InverseColour() : toolkit_.HighlightColour();
    } else {
      toolkit_.NormalColour();
    }
    screen.PutGlyph(NationalFilter(c, false, display.NationalLanguage));
    toolkit_.NormalColour();
    return;
  }
  if (c == kBel) screen.WriteChar(ui::TextScreen::kBel);  // rings, leaves the cursor
  if (!display.ControlCharsOn) return;
  if (secondary) toolkit_.HighlightColour();
  screen.PutGlyph('^');
  screen.PutGlyph(NationalFilter(static_cast<uint8_t>(c + 0x40), false, display.NationalLanguage));
  toolkit_.NormalColour();
}

void TtyDisplay::AppendLineTimestamp() {
  if (!in_.display.TimestampsOn) return;
  ui::TextScreen& screen = toolkit_.Screen();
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
