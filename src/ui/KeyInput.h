#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/Keyboard.h"
#include "ui/Idler.h"
#include "ui/Messages.h"

namespace veq::ui {

// Key reading as the BIOS delivers keys: extended keys as 27 with the scan code, Esc as 27
// with 0, others as the character with 0. PollKey also composes a byte from two hexadecimal
// digits typed with Alt and Left Shift held. A key delivered ends the status-line message.
class KeyInput {
 public:
  KeyInput(platform::Keyboard& keyboard, Idler& idler, Messages& messages)
      : keyboard_(keyboard), idler_(idler), messages_(messages) {}

  bool PollKey(uint8_t& ch, uint8_t& scan);  // non-blocking, with hex entry
  bool GetKey(uint8_t& ch, uint8_t& scan);   // non-blocking, without hex entry
  // Sleeps until PollKey delivers; Esc at once when a stop has been thrown.
  void WaitKey(uint8_t& ch, uint8_t& scan);
  // The last PollKey took a key from the keyboard (delivered, dropped, or a hex digit), so the
  // next may already be buffered where the waiter cannot see it.
  bool LastPollReadKey() const { return pollReadKey_; }
  // For a wait that takes no keys but must not leave them where the waiter sees them (it would
  // wake at once): reads every key typed by now and keeps it, in order, for the next reads,
  // except those drop (when given) takes out. True when drop took one.
  bool HoldKeys(bool (*drop)(const platform::KeyStroke&));
  // The last key PollKey delivered is a byte composed by hex entry: a character to send
  // whatever its value, so 1Bh is not the Esc key.
  bool LastKeyComposed() const { return composed_; }

 private:
  bool ReadWithHexEntry(uint8_t& ch, uint8_t& scan);
  std::optional<platform::KeyStroke> NextKey();

  platform::Keyboard& keyboard_;
  Idler& idler_;
  Messages& messages_;
  std::deque<platform::KeyStroke> held_;
  bool pollReadKey_ = false;
  bool composed_ = false;
  int hexDigits_ = 0;
  uint8_t hexByte_ = 0;
};

}  // namespace veq::ui
