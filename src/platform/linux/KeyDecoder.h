#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Keyboard.h"

namespace veq::platform {

// How long an Esc byte waits for the rest of an Alt combination or an escape sequence.
constexpr int64_t kEscWaitNs = 50'000'000;
// Terminal descriptions name the function keys kf1 to kf63.
constexpr size_t kFunctionKeyNames = 63;

// The Alt form of a key: Alt+letter (upper case: Alt+Shift, hexEntryHeld), Alt+digit (the US
// shifted digit symbols "!@#$%^&*()": Alt+Shift+digit), Alt+F1-F10 for any F1-F10 form; an Alt
// key stays itself. Empty for keys without one (Alt with punctuation, Alt+Up, Alt+F11): on the
// PC those are extended keys that nothing answers.
std::optional<KeyStroke> WithAlt(KeyStroke key);

// Turns the bytes a terminal sends for keys into BIOS-style keystrokes. Pure: the caller feeds
// bytes with the time they were read and asks for keys with the current time.
//
// - xterm, rxvt, the linux console, tmux and screen escape sequences (CSI and SS3 forms) for
//   the cursor keys, Ins/Del/Home/End/PgUp/PgDn and F1-F12, with xterm modifiers (;2 Shift,
//   ;3 Alt, ;5 Ctrl) and rxvt's ^ $ @ endings. The function keys of the terminal's description
//   (SetFunctionKeys) mean what it says: CSI 23~ is F11 on xterm's kind and Shift+F1 on the
//   linux console and rxvt. Unknown sequences are dropped whole; keys the PC keyboard lacks
//   (F13 on xterm, Alt with punctuation) give nothing.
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
  // The terminal's function keys: kf[n - 1] is the sequence of its description's kf<n>, empty
  // where it lists none. Without them the decoder takes xterm's sequences.
  void SetFunctionKeys(const std::vector<std::string>& kf);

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
  struct FunctionKey {
    std::string sequence;
    std::optional<KeyStroke> key;  // empty: a key the PC keyboard lacks
  };
  void Decode(bool flush);
  // One key from the start of in; in[0] is Esc for ParseEsc and "Esc [" or "Esc O" start a
  // CSI or an SS3 sequence.
  Parse ParseOne(std::span<const uint8_t> in, bool flush) const;
  Parse ParseEsc(std::span<const uint8_t> in, bool flush) const;
  static Parse ParseCsi(std::span<const uint8_t> in, bool flush);
  static Parse ParseSs3(std::span<const uint8_t> in, bool flush);
  static Parse ParseUtf8(std::span<const uint8_t> in, bool flush);
  // The key after an Esc prefix, as Alt with that key.
  static Parse WithAltPrefix(Parse inner);
  void Emit(KeyStroke key);

  std::vector<FunctionKey> functionKeys_;
  std::vector<uint8_t> pending_;
  std::deque<KeyStroke> keys_;
  int64_t lastByteNs_ = 0;
  bool altPrefix_ = false;
};

}  // namespace veq::platform
