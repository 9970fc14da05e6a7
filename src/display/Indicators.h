#pragma once

#include <cstdint>
#include <string_view>

#include "capture/PortDriver.h"
#include "display/DisplaySettings.h"
#include "ui/Toolkit.h"

namespace veq::display {

// The letters F T L B P at columns 73 to 77 of row 2. Their settings belong to the logs and
// the displays; whoever changes one hands them all over to be drawn.
struct LogIndicators {
  bool ChangesOnly = false;
  bool TimestampsOn = false;
  bool FileLogOn = false;
  bool SplitFileOn = false;
  bool BinaryLogOn = false;
  bool PrinterLogOn = false;
};

// The one-letter indicators of row 2 and the display toggles behind the Alt keys. Each drawing
// keeps the caller's window, cursor and colour.
class Indicators {
 public:
  Indicators(ui::Toolkit& toolkit, DisplaySettings& display, const capture::PortDriver& driver)
      : toolkit_(toolkit), display_(display), driver_(driver) {}

  void DrawMuteIndicator();
  void DrawIdentityIndicator();
  void DrawNationalIndicator();
  void DrawControlIndicator();
  // S while the driver has the secondary channel switched on.
  void DrawSecondaryIndicator();
  void DrawLogIndicators(const LogIndicators& log);

  void ToggleMute();
  void ToggleChannelIdentity();
  void ToggleControlChars();
  // Any language other than none becomes none, so a damaged value never sticks.
  void ToggleNational();

 private:
  enum class Colour { Normal, Highlight, HighlightBlink };
  // Writes text at (column, 2) of the screen in the colour when on, spaces of its width when off.
  void Draw(int column, std::string_view text, bool on, Colour colour);

  ui::Toolkit& toolkit_;
  DisplaySettings& display_;
  const capture::PortDriver& driver_;
};

}  // namespace veq::display
