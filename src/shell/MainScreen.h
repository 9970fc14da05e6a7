#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "capture/EventRing.h"
#include "capture/TimeBase.h"
#include "display/CommSetup.h"
#include "platform/Clock.h"
#include "transmit/KeyboardTransmit.h"
#include "ui/Toolkit.h"

namespace veq::shell {

// The date and time as last read, for the clock and for time stamps elsewhere.
struct ClockTexts {
  capture::ClockText hour = "00", minute = "00", second = "00";
  capture::ClockText year = "00", month = "00", day = "00";
  // "AA" matches no time text, so the next refresh draws everything.
  capture::ClockText lastSecond = "AA";
};

// The main screen's frame and the indicators kept alive by the status refresh.
class MainScreen {
 public:
  // The refresh reads the parity code from the communication setup (nine-bit mode changes the
  // error indicator) and the XON/XOFF switch from the keyboard transmission.
  MainScreen(ui::Toolkit& toolkit, capture::EventRing& ring, capture::TimeBase& time,
             const platform::Clock& clock, const display::CommSetup& comm,
             const transmit::KeyboardTransmit& transmit);

  // Clears the screen and draws frame, title and help hint.
  void DrawMainScreen();
  // The configuration name (CP437, written as glyphs) centred in row 3, then the data window
  // selected for the displays to clear.
  void ShowConfigName(std::string_view configName);
  // What stands behind a port (0 COM1, 1 COM2), set into its half of the top frame line, so a
  // created pseudo-terminal's path, or a port without a device, stays in sight. CP437, written
  // as glyphs.
  void ShowDeviceName(int port, std::string_view label);
  // Clock, ring usage, XON/XOFF and error indicator: cheap unless a refresh is due, and then
  // drawn at most once a second.
  void RefreshStatus();
  void ForceStatusRefresh();
  // The same fields drawn again as last read, without waiting for the next second: after a
  // restored page brought back older cells. Nothing once the screen is closed.
  void RedrawStatus();
  // Whole screen cleared in the normal colour, cursor shown.
  void CloseScreen();

  // Called after every refresh that drew a new second, wherever the refresh was called from (the
  // main loop or a dialog).
  void OnSecondShown(std::function<void()> action) { onSecondShown_ = std::move(action); }

  const ClockTexts& Clock() const { return clock_; }
  // True once per second, after a refresh drew a new time: the moment for slow checks.
  bool TakeSecondPassed();

 private:
  void DrawStatusFields();

  ui::Toolkit& toolkit_;
  capture::EventRing& ring_;
  capture::TimeBase& time_;
  const platform::Clock& wallClock_;
  const display::CommSetup& comm_;
  const transmit::KeyboardTransmit& transmit_;
  ClockTexts clock_;
  bool drawn_ = false;  // between DrawMainScreen and CloseScreen
  bool usageShown_ = false;
  uint16_t lastShownUsage_ = 0;
  bool lastShownOverflow_ = false;
  bool secondPassed_ = false;
  std::function<void()> onSecondShown_;
};

}  // namespace veq::shell
