#include "display/CommSetup.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "display/HexText.h"
#include "display/Indicators.h"
#include "display/ModemSignals.h"
#include "platform/Keyboard.h"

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

// The codes of each line-parameter field in the order of the up arrow.
constexpr std::array<uint8_t, 2> kPortCycle = {0, 1};
constexpr std::array<uint8_t, 14> kBaudCycle = {2, 3, 4, 5, 6, 7, 8, 9, 25, 24, 20, 21, 22, 23};
constexpr std::array<uint8_t, 2> kDataBitsCycle = {10, 11};
constexpr std::array<uint8_t, 6> kParityCycle = {12, 13, 14, 17, 18, 19};
constexpr std::array<uint8_t, 2> kStopBitsCycle = {16, 15};
constexpr uint8_t kLastField = kFieldDtr;
// "FUNCTION KEYS 1/2", where F10 in the setup opens the help.
constexpr int kHelpPageFunctionKeys = 2;

std::span<const uint8_t> CycleOf(int field) {
  switch (field) {
    case kFieldPort:
      return kPortCycle;
    case kFieldBaud:
      return kBaudCycle;
    case kFieldDataBits:
      return kDataBitsCycle;
    case kFieldParity:
      return kParityCycle;
    case kFieldStopBits:
      return kStopBitsCycle;
    default:
      return {};
  }
}

}  // namespace

std::string_view CommFieldText(uint8_t code) {
  return code < std::size(kCodeTexts) ? kCodeTexts[code] : std::string_view();
}

std::string_view CommFieldText(int field, uint8_t code) {
  return code < std::size(kFieldOfCode) && kFieldOfCode[code] == field ? kCodeTexts[code]
                                                                       : std::string_view();
}

uint8_t StepFieldCode(int field, uint8_t code, bool up) {
  const std::span<const uint8_t> cycle = CycleOf(field);
  const auto at = std::find(cycle.begin(), cycle.end(), code);
  if (at == cycle.end()) return code;
  const size_t index = static_cast<size_t>(at - cycle.begin());
  const size_t n = cycle.size();
  return cycle[up ? (index + 1) % n : (index + n - 1) % n];
}

void CommSetup::ResetCommParams() {
  settings_ = CommSettings{};
  settings_.codes.BaudCode = kDefaultBaudCode;
  const transmit::TransmitSettings defaults;
  transmit_.ModemControlBits = defaults.ModemControlBits;
  transmit_.RtsCtsMode = defaults.RtsCtsMode;
  ReprogramPorts();
  DrawCommLine(false);
}

void CommSetup::ReprogramPorts(bool applyParams) {
  if (applyParams) {
    driver_.ReprogramPorts(settings_.codes, transmit_.ModemControlBits);
    return;
  }
  driver_.ClosePorts();
  driver_.OpenPorts(settings_.codes.PortCode, transmit_.ModemControlBits);
}

void CommSetup::SetSecondary(bool on) {
  driver_.ClosePorts();
  driver_.SetSecondaryOn(on);
  // Closed already: the reopening is the same as after any change, and switched off the
  // primary keeps its parameters untouched.
  ReprogramPorts(on);
  indicators_.DrawSecondaryIndicator();
}

void CommSetup::DrawCommField(int field, uint8_t code) {
  toolkit_.Screen().Write(CommFieldText(field, code));
}

void CommSetup::DrawCommLine(bool blink) {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SetCursor(false, false);
  const uint8_t callerAttr = screen.Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  screen.GotoXY(3, ui::StatusRow(screen));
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
  DrawOutput(transmit_.RtsCtsMode ? "rts " : "RTS ",
             (transmit_.ModemControlBits & capture::kMcrRts) != 0, selected(kFieldRts));
  DrawOutput("DTR ", (transmit_.ModemControlBits & capture::kMcrDtr) != 0, selected(kFieldDtr));
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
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

void CommSetup::NextSetupField() {
  // A damaged selection starts again from the first field.
  settings_.SetupField = settings_.SetupField >= kLastField ? 0 : settings_.SetupField + 1;
  DrawCommLine(true);
}

void CommSetup::PrevSetupField() {
  settings_.SetupField = settings_.SetupField == 0 || settings_.SetupField > kLastField
                             ? kLastField
                             : settings_.SetupField - 1;
  DrawCommLine(true);
}

void CommSetup::StepSetupField(bool up) {
  capture::CommParams& c = settings_.codes;
  const uint8_t field = settings_.SetupField;
  switch (field) {
    case kFieldPort:
      c.PortCode = StepFieldCode(field, c.PortCode, up);
      break;
    case kFieldBaud:
      c.BaudCode = StepFieldCode(field, c.BaudCode, up);
      break;
    case kFieldDataBits:
      c.DataBitsCode = StepFieldCode(field, c.DataBitsCode, up);
      break;
    case kFieldParity:
      c.ParityCode = StepFieldCode(field, c.ParityCode, up);
      break;
    case kFieldStopBits:
      c.StopBitsCode = StepFieldCode(field, c.StopBitsCode, up);
      break;
    case kFieldNewlineBefore:
      settings_.NewlineBefore = !settings_.NewlineBefore;
      break;
    case kFieldNewlineChar:
      settings_.NewlineChar = static_cast<uint8_t>(settings_.NewlineChar + (up ? 1 : -1));
      break;
    case kFieldRts:
      // RTS off, RTS on, handshake (RTS low until a character is sent), and round again.
      if (transmit_.RtsCtsMode) {
        transmit_.RtsCtsMode = false;
      } else if ((transmit_.ModemControlBits & capture::kMcrRts) != 0) {
        transmit_.ModemControlBits &= static_cast<uint8_t>(~capture::kMcrRts);
        transmit_.RtsCtsMode = true;
      } else {
        transmit_.ModemControlBits |= capture::kMcrRts;
      }
      break;
    case kFieldDtr:
      transmit_.ModemControlBits ^= capture::kMcrDtr;
      break;
    default:
      return;
  }
  DrawCommLine(true);
  if (field == kFieldRts && (transmit_.ModemControlBits & capture::kMcrRts) == 0) {
    // Entering or leaving the handshake: the CTS field changes its form at once.
    signals_.DrawModemSignals(transmit_.LastModemStatus);
  }
  // The newline setting is read at every character and the outputs follow at the next event,
  // so only the line parameters need the ports reopened.
  if (field <= kFieldStopBits) ReprogramPorts();
}

void CommSetup::Run(const SetupHooks& hooks) {
  DrawCommLine(true);
  for (;;) {
    // Events are taken here between the keys, so the toolkit's dialog key loop, which only waits,
    // is not the one; the status line and the help are the dialog context's all the same.
    toolkit_.RefreshStatus();
    event_.ModemControl = transmit_.ModemControlBits;
    driver_.NextEvent(event_);
    if (event_.ModemStatus != transmit_.LastModemStatus) {
      signals_.DrawModemSignals(event_.ModemStatus);
    }
    const bool present = event_.Present != 0;
    if (present) {
      hooks.DispatchEvent(event_);
      toolkit_.PresentIfDue();
    } else if (hooks.ContinuousStep && hooks.ContinuousStep()) {
      DrawCommLine(true);
    }

    uint8_t ch = 0;
    uint8_t scan = 0;
    if (!toolkit_.PollKey(ch, scan)) {
      if (!present) hooks.Idle();
      continue;
    }
    if (ch != platform::kKeyEsc) {
      hooks.TransmitChar(ch);
      continue;
    }
    if (scan == platform::kScanUp) {
      StepSetupField(true);
    } else if (scan == platform::kScanDown) {
      StepSetupField(false);
    } else if (scan == platform::kScanRight) {
      NextSetupField();
    } else if (scan == platform::kScanLeft) {
      PrevSetupField();
    } else if (scan == platform::F(10)) {
      toolkit_.ShowHelpAt(kHelpPageFunctionKeys);
    } else {
      break;
    }
  }
  DrawCommLine(false);
}

}  // namespace veq::display
