#include "display/ModemSignals.h"

#include <string_view>

#include "platform/SerialPort.h"

namespace veq::display {

void ModemSignals::DrawModemSignals(uint8_t status, bool rtsCtsMode) {
  LastModemStatus = status;
  struct Signal {
    uint8_t bit;
    std::string_view name;
  };
  const Signal signals[] = {
      {platform::kMsrCts, rtsCtsMode ? "cts " : "CTS "},
      {platform::kMsrDsr, "DSR "},
      {platform::kMsrDcd, "DCD "},
      {platform::kMsrRi, "RI "},
  };
  toolkit_.SetCursor(false, false);
  toolkit_.PushWindow();
  toolkit_.SelectWindow(ui::kWholeScreen);
  toolkit_.Screen().GotoXY(37, 24);
  for (const Signal& s : signals) {
    (status & s.bit) != 0 ? toolkit_.HighlightColour() : toolkit_.NormalColour();
    toolkit_.Screen().Write(s.name);
  }
  toolkit_.NormalColour();
  toolkit_.PopWindow();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

}  // namespace veq::display
