#pragma once

#include <cstdint>
#include <string>

#include "display/ModemSignals.h"
#include "platform/Clock.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "transmit/KeyboardTransmit.h"
#include "transmit/StringTransmit.h"
#include "ui/Toolkit.h"

namespace veq::strings {

constexpr std::string_view kMaxDelayText = "Max transmission delay is 10 000 000 mS";

// F7 and F9 of the editor and the menu: one string sent again and again with the repetition
// delay between, or a string's text run as a script of other strings, until Esc. Both draw in
// the current window, which they clear, and give the caller's screen back as it was.
class RepeatedTransmission {
 public:
  RepeatedTransmission(ui::Toolkit& toolkit, transmit::StringTransmit& sender,
                       transmit::KeyboardTransmit& keyboard, StringTable& table, RepeatDelay& delay,
                       display::ModemSignals& signals, platform::Clock& clock)
      : toolkit_(toolkit),
        sender_(sender),
        keyboard_(keyboard),
        table_(table),
        delay_(delay),
        signals_(signals),
        clock_(clock) {}

  // String n (1 to 76) until Esc; F1 sets the delay.
  void RepeatString(int n);
  // The text of string n as a script: Xnn sends string nn, W sets the delay to 500 ms and waits
  // it, S stops; without S the script starts over until Esc.
  void RunScript(int n);
  // The delay entry on row 24; refuses more than 10 000 000 ms.
  void SetRepeatDelay();

 private:
  enum class Screen { Repetition, Script };
  void Begin();
  void End();
  // One look at the status, the modem signals and the keyboard.
  void Poll();
  // Waits ms through the toolkit, looking at the keys meanwhile; ends early once Esc was pressed
  // or (repetition) a new delay was entered.
  void Wait(int ms);
  bool Interrupted() const;
  void ShowDelayField(int32_t remainingMs);
  void ShowCount(int column, int row);
  void Put(int column, int row, std::string_view text);

  ui::Toolkit& toolkit_;
  transmit::StringTransmit& sender_;
  transmit::KeyboardTransmit& keyboard_;
  StringTable& table_;
  RepeatDelay& delay_;
  display::ModemSignals& signals_;
  platform::Clock& clock_;

  Screen screen_ = Screen::Repetition;
  uint8_t callerAttr_ = 0;
  bool stop_ = false;
  uint32_t count_ = 0;
  int32_t remainingMs_ = 0;
  // The delay the current countdown started from.
  int32_t countdownMs_ = 0;
};

}  // namespace veq::strings
