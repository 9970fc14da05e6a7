#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "display/CommSettings.h"
#include "transmit/settings/TransmitSettings.h"
#include "ui/Toolkit.h"

namespace veq::display {

class Indicators;
class ModemSignals;

// 9600 baud: what users of serial equipment expect when nothing else is said.
constexpr uint8_t kDefaultBaudCode = capture::kBaud9600;

// The fields of the setup, in the order Right selects them.
constexpr uint8_t kFieldPort = 0;
constexpr uint8_t kFieldBaud = 1;
constexpr uint8_t kFieldDataBits = 2;
constexpr uint8_t kFieldParity = 3;
constexpr uint8_t kFieldStopBits = 4;
constexpr uint8_t kFieldNewlineBefore = 5;
constexpr uint8_t kFieldNewlineChar = 6;
constexpr uint8_t kFieldRts = 7;
constexpr uint8_t kFieldDtr = 8;

// The status-line text of a parameter code; empty for a code outside the table.
std::string_view CommFieldText(uint8_t code);
// The same for a code of one of the line-parameter fields (0 port, 1 baud rate, 2 data bits,
// 3 parity, 4 stop bits); empty for a code that belongs to another field or to none.
std::string_view CommFieldText(int field, uint8_t code);
// The next code of a line-parameter field in the order of the up arrow (up) or the reverse;
// a code that is not one of the field's stays as it is.
uint8_t StepFieldCode(int field, uint8_t code, bool up);

// What the setup loop hands on while it owns the keyboard, so that reception, display and
// transmission go on.
struct SetupHooks {
  std::function<void(const capture::LineEvent&)> DispatchEvent;
  // A typed character as the keyboard gave it; the shell filters and sends it with the setup
  // field kept marked.
  std::function<void(uint8_t)> TransmitChar;
  // Sleeps until a key, new data or the next status refresh.
  std::function<void()> Idle;
  // Optional: continuous string transmission's turn; true when it has just sent a string.
  std::function<bool()> ContinuousStep;
};

// The communication parameters on row 24: their defaults, their interactive setup (F1) and the
// reprogramming of the ports when they change. The modem outputs and the handshake selection it
// shows and edits are the transmission's.
class CommSetup {
 public:
  CommSetup(ui::Toolkit& toolkit, capture::PortDriver& driver, capture::LineEvent& event,
            transmit::TransmitSettings& transmit, ModemSignals& signals, Indicators& indicators)
      : toolkit_(toolkit),
        driver_(driver),
        event_(event),
        transmit_(transmit),
        signals_(signals),
        indicators_(indicators) {}

  CommSettings& Settings() { return settings_; }
  const CommSettings& Settings() const { return settings_; }

  // Defaults, then the ports reprogrammed and reopened, then the row drawn.
  void ResetCommParams();
  // Columns 3 to 35 of row 24; with blink the selected field blinks.
  void DrawCommLine(bool blink);
  // The text of one field's code at the cursor (fields 0 port to 4 stop bits); a code that is
  // not one of the field's writes nothing.
  void DrawCommField(int field, uint8_t code);

  // The interactive setup: arrows select and change the fields, every line parameter is applied
  // at once, typed characters are sent, any other special key ends it.
  void Run(const SetupHooks& hooks);
  void NextSetupField();
  void PrevSetupField();
  void StepSetupField(bool up);

  // Closes both ports, gives both the current parameters (unless applyParams is false), sets
  // the primary's modem outputs and opens them again, which empties the ring and clears the
  // error and overflow indicators. Every change of the line or of the channels goes through
  // here.
  void ReprogramPorts(bool applyParams = true);
  // Switches the secondary channel; switched on, it gets the primary's parameters.
  void SetSecondary(bool on);

 private:
  void DrawOutput(std::string_view text, bool on, bool blink);

  ui::Toolkit& toolkit_;
  capture::PortDriver& driver_;
  capture::LineEvent& event_;
  transmit::TransmitSettings& transmit_;
  ModemSignals& signals_;
  Indicators& indicators_;
  CommSettings settings_;
};

}  // namespace veq::display
