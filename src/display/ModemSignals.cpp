/*
 * Shows four modem input signals on the status row, highlighted when set and in the normal colour
 * when not. Polling redraws only when the status byte differs from LastModemStatus, which each
 * drawing sets, so a direct draw also counts for the next poll.
 */
#include "display/ModemSignals.h"

#include <string_view>

#include "platform/SerialPort.h"

namespace veq::display {

void ModemSignals::DrawModemSignals(uint8_t status) {
  transmit_.LastModemStatus = status;
  struct Signal {
    uint8_t bit;
    std::string_view name;
  };
  // Both spellings of CTS are four wide, so the names after it keep their columns.
  const Signal signals[] = {
      {platform::kMsrCts, transmit_.RtsCtsMode ? "cts " : "CTS "},
      {platform::kMsrDsr, "DSR "},
      {platform::kMsrDcd, "DCD "},
      {platform::kMsrRi, "RI "},
  };
  toolkit_.SetCursor(false, false);
  const uint8_t callerAttr = toolkit_.Screen().Attribute();
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.Screen().GotoXY(37, ui::StatusRow(toolkit_.Screen()));
  for (const Signal& s : signals) {
    (status & s.bit) != 0 ? toolkit_.HighlightColour() : toolkit_.NormalColour();
    toolkit_.Screen().Write(s.name);
  }
  toolkit_.PopWindow();
  toolkit_.Screen().SetAttribute(callerAttr);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void ModemSignals::PollModemSignals() {
  const uint8_t msr = driver_.ReadModemStatus();
  if (msr != transmit_.LastModemStatus) DrawModemSignals(msr);
}

}  // namespace veq::display
