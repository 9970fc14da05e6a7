/*
 * Draws the state letters of screen row 2 from the settings as they stand at the call, blanking a
 * letter whose setting is off. The toggles flip their setting and then redraw its letter; the log
 * letters come from values the caller passes in, and the secondary one from the driver. No drawn
 * state is kept here, so a setting changed elsewhere shows only once its drawing method runs.
 */
#include "display/Indicators.h"

#include <string>

#include "display/NationalFilter.h"

namespace veq::display {
namespace {

constexpr int kRow = 2;
constexpr int kMuteColumn = 7;
constexpr int kIdentityColumn = 8;
constexpr int kNationalColumn = 26;
constexpr int kControlColumn = 71;
constexpr int kSecondaryColumn = 72;
constexpr int kChangesOnlyColumn = 73;

}  // namespace

void Indicators::Draw(int column, std::string_view text, bool on, Colour colour) {
  ui::TextScreen& screen = toolkit_.Screen();
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(column, kRow);
  if (!on) {
    toolkit_.NormalColour();
    // Blanks as wide as the text: switching "SV" off clears columns 26 and 27, so no letter stays
    // behind.
    screen.Write(std::string(text.size(), ' '));
  } else {
    switch (colour) {
      case Colour::Normal:
        toolkit_.NormalColour();
        break;
      case Colour::Highlight:
        toolkit_.HighlightColour();
        break;
      case Colour::HighlightBlink:
        toolkit_.HighlightBlinkColour();
        break;
    }
    screen.Write(text);
  }
  toolkit_.PopWindow();
  // Read before the window change and set last, so the colour picked above does not reach the
  // caller's next characters.
  screen.SetAttribute(callerAttr);
}

void Indicators::DrawMuteIndicator() {
  Draw(kMuteColumn, "M", display_.MuteOn, Colour::HighlightBlink);
}

void Indicators::DrawIdentityIndicator() {
  Draw(kIdentityColumn, "I", display_.ChannelIdentityOn, Colour::Highlight);
}

void Indicators::DrawNationalIndicator() {
  Draw(kNationalColumn, "SV", display_.NationalLanguage != kNationalNone, Colour::Normal);
}

void Indicators::DrawControlIndicator() {
  Draw(kControlColumn, "C", display_.ControlCharsOn, Colour::Normal);
}

void Indicators::DrawSecondaryIndicator() {
  Draw(kSecondaryColumn, "S", driver_.SecondaryOn(), Colour::Normal);
}

void Indicators::DrawLogIndicators(const LogIndicators& log) {
  int column = kChangesOnlyColumn;
  Draw(column++, "F", log.ChangesOnly, Colour::Highlight);
  Draw(column++, "T", log.TimestampsOn, Colour::Normal);
  // SplitFileOn only picks the colour: with FileLogOn false the L is blank whatever it holds.
  Draw(column++, "L", log.FileLogOn, log.SplitFileOn ? Colour::Highlight : Colour::Normal);
  Draw(column++, "B", log.BinaryLogOn, Colour::Normal);
  Draw(column, "P", log.PrinterLogOn, Colour::Normal);
}

void Indicators::ToggleMute() {
  display_.MuteOn = !display_.MuteOn;
  DrawMuteIndicator();
}

void Indicators::ToggleChannelIdentity() {
  display_.ChannelIdentityOn = !display_.ChannelIdentityOn;
  DrawIdentityIndicator();
}

void Indicators::ToggleControlChars() {
  display_.ControlCharsOn = !display_.ControlCharsOn;
  DrawControlIndicator();
}

void Indicators::ToggleNational() {
  display_.NationalLanguage =
      display_.NationalLanguage == kNationalNone ? kNationalSwedish : kNationalNone;
  DrawNationalIndicator();
}

}  // namespace veq::display
