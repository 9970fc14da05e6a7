#pragma once

#include <cstdint>
#include <optional>

namespace veq::platform {

// One key as the PC BIOS reports it: an ordinary key as its CP437 character with scan code 0,
// an extended key as character 0 and its scan code (F1 3Bh ... Alt+F10 71h, Alt+letter with
// the letter key's scan code, Alt+digit 78h-81h). hexEntryHeld stands for Alt with Left Shift
// held; a terminal reports it as Esc followed by the shifted key.
struct KeyStroke {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool hexEntryHeld = false;
  bool operator==(const KeyStroke&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Non-blocking: the next key, if one is complete. Costs no system call when the terminal
  // has not signalled input.
  virtual std::optional<KeyStroke> ReadKey() = 0;
};

}  // namespace veq::platform
