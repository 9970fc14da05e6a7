#pragma once

#include <cstdint>

#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::config {

// The delay ladder of "+" and "-": steps of 1 ms up to 100, of 10 ms above, within 0 to 1000.
// A value outside 0 to 1000 is left alone; one off the steps never passes 1000.
int16_t RaiseCharDelay(int16_t delayMs);
int16_t LowerCharDelay(int16_t delayMs);

// F3: the setup screen of miscellaneous settings, so far the transmission delay per character.
// Modal: while it is shown no events are taken from the ring.
class SetupScreen {
 public:
  // The toolkit's dialog context keeps the status line alive and opens the help on F10.
  SetupScreen(ui::Toolkit& toolkit, transmit::KeyboardTransmit& transmit)
      : toolkit_(toolkit), transmit_(transmit) {}

  // Runs until Esc.
  void Run();

 private:
  void DrawParameterLine();

  ui::Toolkit& toolkit_;
  transmit::KeyboardTransmit& transmit_;
  int selected_ = 0;
};

}  // namespace veq::config
