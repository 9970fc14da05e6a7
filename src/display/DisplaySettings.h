#pragma once

#include <cstdint>

namespace veq::display {

// Display modes in the order Alt E steps through them.
enum class DisplayMode : uint8_t { Hex = 0, Tty = 1, Cnt = 2, CntTraces = 3, TtyNoNewline = 4 };

// The switches of the received-data displays, toggled on the main screen and saved with the
// configuration. Booleans are 0 or 1 there.
struct DisplaySettings {
  DisplayMode Mode = DisplayMode::Hex;
  bool MuteOn = false;
  bool TimestampsOn = false;
  bool ControlCharsOn = false;
  bool ChannelIdentityOn = false;
  uint16_t NationalLanguage = 0;  // 0 none, 1 Swedish
};

}  // namespace veq::display
