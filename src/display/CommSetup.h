#pragma once

#include <cstdint>
#include <string_view>

#include "capture/CommParams.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "ui/Toolkit.h"

namespace veq::display {

// The settings shown and edited on status row 24, columns 3 to 35.
struct CommSettings {
  capture::CommParams codes;
  bool NewlineBefore = false;
  uint8_t NewlineChar = 0x0A;
  uint8_t ModemControlBits = capture::kMcrDtr | capture::kMcrRts;
  bool RtsCtsMode = false;
  uint8_t SetupField = 0;
};

// 9600 baud: what users of serial equipment expect when nothing else is said.
constexpr uint8_t kDefaultBaudCode = capture::kBaud9600;

// The status-line text of a parameter code; empty for a code outside the table.
std::string_view CommFieldText(uint8_t code);
// The same for a code of one of the line-parameter fields (0 port, 1 baud rate, 2 data bits,
// 3 parity, 4 stop bits); empty for a code that belongs to another field or to none.
std::string_view CommFieldText(int field, uint8_t code);

// The communication parameters on row 24 and their defaults.
class CommSetup {
 public:
  CommSetup(ui::Toolkit& toolkit, capture::PortDriver& driver, capture::LineEvent& event)
      : toolkit_(toolkit), driver_(driver), event_(event) {}

  CommSettings& Settings() { return settings_; }
  const CommSettings& Settings() const { return settings_; }

  // Defaults, then the ports reprogrammed and reopened, then the row drawn.
  void ResetCommParams();
  // Columns 3 to 35 of row 24; with blink the selected field blinks.
  void DrawCommLine(bool blink);
  // The text of one field's code at the cursor (fields 0 port to 4 stop bits); a code that is
  // not one of the field's writes nothing.
  void DrawCommField(int field, uint8_t code);

 private:
  void DrawOutput(std::string_view text, bool on, bool blink);

  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  capture::LineEvent& event_;
  CommSettings settings_;
};

}  // namespace veq::display
