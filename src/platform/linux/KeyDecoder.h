#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/Keyboard.h"

namespace veq::platform {

// How long an Esc byte waits for the rest of an Alt combination or an escape sequence.
constexpr int64_t kEscWaitNs = 50'000'000;

// The Alt form of a key: Alt+letter (upper case: Alt+Shift, hexEntryHeld), Alt+digit (the US
// shifted digit symbols "!@#$%^&*()": Alt+Shift+digit), Alt+F1-F10 for any F1-F10 form. Keys
// without an Alt form come back unchanged.
KeyStroke WithAlt(KeyStroke key);

// Turns the bytes a terminal sends for keys into BIOS-style keystrokes. Pure: the caller feeds
// bytes with the time they were read and asks for keys with the current time.
//
// - xterm, rxvt, the linux console, tmux and screen escape sequences (CSI and SS3 forms) for
//   the cursor keys, Ins/Del/Home/End/PgUp/PgDn and F1-F12, with xterm modifiers (;2 Shift,
//   ;3 Alt, ;5 Ctrl) and rxvt's ^ $ @ endings. CSI 23~ (F11 on xterm, Shift+F1 on the linux
//   console and rxvt) and 25~-34~ are Shift+F1-F10. Unknown sequences are dropped whole.
// - Esc followed within kEscWaitNs by a key is Alt with that key (see WithAlt); Esc alone is
//   delivered once kEscWaitNs have passed since the last byte arrived. Esc followed by a control
//   character is Esc and then that character.
// - F12 followed by any key acts as Alt with that key (window managers keep several Alt+F keys
//   for themselves). F12 twice cancels the prefix and delivers nothing; F12 is never delivered.
// - DEL (7Fh) and ^H are Backspace 08h; other control bytes are their own characters; NUL is
//   dropped. UTF-8 sequences, also when split between reads, become CP437 codes; characters
//   CP437 lacks are dropped.
class KeyDecoder {
 public:
  void Feed(std::span<const uint8_t> bytes, int64_t nowNs);
  // The next complete key, if any; an Esc or a partial sequence that has waited long enough is
  // resolved first.
  std::optional<KeyStroke> Next(int64_t nowNs);
  // When a held partial input resolves by itself (Esc delivered), if something is held.
  std::optional<int64_t> DueNs() const;
  // True when Next would return a key without waiting.
  bool HasKey() const { return !keys_.empty(); }

 private:
  struct Parse {
    size_t consumed = 0;  // 0: incomplete, wait for more bytes
    std::optional<KeyStroke> key;
  };
  void Decode(bool flush);
  Parse ParseOne(std::span<const uint8_t> in, bool flush) const;
  void Emit(KeyStroke key);

  std::vector<uint8_t> pending_;
  std::deque<KeyStroke> keys_;
  int64_t lastByteNs_ = 0;
  bool altPrefix_ = false;
};

}  // namespace veq::platform
