#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/Keyboard.h"

namespace veq::platform {

// A keyboard that types what a test scripted, in order.
class SimKeyboard : public Keyboard {
 public:
  std::optional<KeyStroke> ReadKey() override;

  void Push(KeyStroke key) { keys_.push_back(key); }
  // Each byte as an ordinary key (CP437 character, scan code 0).
  void PushText(std::string_view cp437);
  // An extended key: character 0 and the scan code; with hexEntryHeld, Alt+Left Shift is held.
  void PushExtended(uint8_t scan, bool hexEntryHeld = false) {
    keys_.push_back(KeyStroke{0, scan, hexEntryHeld});
  }
  size_t Pending() const { return keys_.size(); }
  void Clear() { keys_.clear(); }

 private:
  std::deque<KeyStroke> keys_;
};

}  // namespace veq::platform
