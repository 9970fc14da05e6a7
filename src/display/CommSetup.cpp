#include "display/CommSetup.h"

#include <string>

#include "display/HexText.h"

namespace veq::display {
namespace {

constexpr std::string_view kCodeTexts[] = {
    "COM1 ", "COM2 ", " 110 ", " 150 ", " 300 ", " 600 ", "1200 ", "2400 ", "4800 ",
    "9600 ", "7 ",    "8 ",    "E ",    "O ",    "N ",    "2 ",    "1 ",    "M ",
    "S ",    "9 ",    "19K2 ", "38K4 ", "57K6 ", "115K ", "14K4 ", "10K5 ",
};

// Field of each code of the table: 0 port, 1 baud rate, 2 data bits, 3 parity, 4 stop bits.
constexpr int kFieldOfCode[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3,
                                3, 3, 4, 4, 3, 3, 3, 1, 1, 1, 1, 1, 1};
// Columns each line-parameter field takes on row 24.
constexpr int kFieldWidths[] = {5, 5, 2, 2, 2};
static_assert(std::size(kFieldOfCode) == std::size(kCodeTexts));

constexpr int kFieldNewlineBefore = 5;
constexpr int kFieldNewlineChar = 6;
constexpr int kFieldRts = 7;
constexpr int kFieldDtr = 8;

}  // namespace

std::string_view CommFieldText(uint8_t code) {
  return code < std::size(kCodeTexts) ? kCodeTexts[code] : std::string_view();
}

std::string_view CommFieldText(int field, uint8_t code) {
  return code < std::size(kFieldOfCode) && kFieldOfCode[code] == field ? kCodeTexts[code]
                                                                       : std::string_view();
}

void CommSetup::ResetCommParams() {
  settings_ = CommSettings{};
  settings_.codes.BaudCode = kDefaultBaudCode;
  driver_.ReprogramPorts(settings_.codes, settings_.ModemControlBits, event_);
  DrawCommLine(false);
}

void CommSetup::DrawCommField(int field, uint8_t code) {
  toolkit_.Screen().Write(CommFieldText(field, code));
}

void CommSetup::DrawCommLine(bool blink) {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SetCursor(false, false);
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(3, 24);
  const auto selected = [&](int field) { return blink && settings_.SetupField == field; };
  const capture::CommParams& c = settings_.codes;
  const uint8_t lineCodes[] = {c.PortCode, c.BaudCode, c.DataBitsCode, c.ParityCode,
                               c.StopBitsCode};
  for (int field = 0; field < 5; ++field) {
    if (selected(field)) {
      toolkit_.NormalBlinkColour();
    } else {
      toolkit_.NormalColour();
    }
    // A code from a damaged configuration shows as an empty field, and the fields after it
    // keep their columns.
    if (CommFieldText(field, lineCodes[field]).empty()) {
      screen.Write(std::string(static_cast<size_t>(kFieldWidths[field]), ' '));
    } else {
      DrawCommField(field, lineCodes[field]);
    }
  }
  toolkit_.NormalColour();
  screen.Write(" NL");
  if (selected(kFieldNewlineBefore)) toolkit_.NormalBlinkColour();
  screen.Write(settings_.NewlineBefore ? "<" : ">");
  toolkit_.NormalColour();
  if (selected(kFieldNewlineChar)) toolkit_.NormalBlinkColour();
  screen.Write(HexText(settings_.NewlineChar));
  toolkit_.NormalColour();
  screen.Write("H  ");
  DrawOutput(settings_.RtsCtsMode ? "rts " : "RTS ",
             (settings_.ModemControlBits & capture::kMcrRts) != 0, selected(kFieldRts));
  DrawOutput("DTR ", (settings_.ModemControlBits & capture::kMcrDtr) != 0, selected(kFieldDtr));
  toolkit_.NormalColour();
  toolkit_.PopWindow();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void CommSetup::DrawOutput(std::string_view text, bool on, bool blink) {
  if (blink) {
    on ? toolkit_.HighlightBlinkColour() : toolkit_.NormalBlinkColour();
  } else {
    on ? toolkit_.HighlightColour() : toolkit_.NormalColour();
  }
  toolkit_.Screen().Write(text);
}

}  // namespace veq::display
