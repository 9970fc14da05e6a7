/*
 * Turns keystrokes into character and scan code pairs. Both ways of reading take held keys before
 * the keyboard's, which keeps the order of typing. PollKey adds hex entry, whose half-typed byte
 * is kept between calls, and WaitKey repeats PollKey, sleeping between tries.
 */
#include "ui/KeyInput.h"

#include <optional>

namespace veq::ui {

namespace {

// The digit a key gives during hex entry: Alt with a digit of the top row, or with A to F.
constexpr int HexDigitOfScan(uint8_t scan) {
  if (scan == platform::kScanAlt0) return 0;
  if (scan >= platform::kScanAlt1 && scan <= platform::kScanAlt9) {
    return scan - platform::kScanAlt1 + 1;
  }
  for (int digit = 10; digit < 16; ++digit) {
    if (scan == platform::LetterScan(static_cast<char>('A' + digit - 10))) return digit;
  }
  return -1;
}

}  // namespace

std::optional<platform::KeyStroke> KeyInput::NextKey() {
  if (held_.empty()) return keyboard_.ReadKey();
  const platform::KeyStroke key = held_.front();
  held_.pop_front();
  return key;
}

bool KeyInput::HoldKeys(bool (*drop)(const platform::KeyStroke&)) {
  bool dropped = false;
  while (const std::optional<platform::KeyStroke> key = keyboard_.ReadKey()) {
    if (drop != nullptr && drop(*key)) {
      dropped = true;
    } else {
      held_.push_back(*key);
    }
  }
  return dropped;
}

bool KeyInput::PollKey(uint8_t& ch, uint8_t& scan) {
  if (!ReadWithHexEntry(ch, scan)) return false;
  messages_.KeyTaken();
  return true;
}

bool KeyInput::ReadWithHexEntry(uint8_t& ch, uint8_t& scan) {
  scan = 0;
  const std::optional<platform::KeyStroke> key = NextKey();
  pollReadKey_ = key.has_value();
  if (!key) return false;  // a half-typed byte waits for its second digit
  // Any key outside hex entry discards a lone first digit.
  if (!key->hexEntryHeld) hexDigits_ = 0;
  composed_ = false;
  // A stroke with both values 0 is delivered as character 0, not as an extended key.
  if (key->ch != 0 || key->scan == 0) {
    ch = key->ch;
    return true;
  }
  if (!key->hexEntryHeld) {
    ch = platform::kKeyEsc;
    scan = key->scan;
    return true;
  }
  const int digit = HexDigitOfScan(key->scan);
  // A key that is no digit is swallowed, and a first digit already typed still counts.
  if (digit < 0) return false;
  // The old byte needs no reset, since two digits push it out: from 0x41, digit 1 gives 0x11 and
  // digit B then gives 0x1B.
  hexByte_ = static_cast<uint8_t>(hexByte_ * 16 + digit);
  if (++hexDigits_ < 2) return false;
  ch = hexByte_;
  hexDigits_ = 0;
  composed_ = true;
  return true;
}

bool KeyInput::GetKey(uint8_t& ch, uint8_t& scan) {
  scan = 0;
  const std::optional<platform::KeyStroke> key = NextKey();
  if (!key) return false;
  if (key->ch == 0 && key->scan != 0) {
    ch = platform::kKeyEsc;
    scan = key->scan;
  } else {
    ch = key->ch;
  }
  messages_.KeyTaken();
  return true;
}

void KeyInput::WaitKey(uint8_t& ch, uint8_t& scan) {
  while (!PollKey(ch, scan)) {
    // After the throw Idle would no longer end this loop, so Esc is returned to let the dialogs
    // close.
    if (idler_.StopThrown() && idler_.Stopping()) {
      ch = platform::kKeyEsc;
      scan = 0;
      return;
    }
    // If the poll took a key without delivering one, more may be buffered, so the loop polls again
    // before it sleeps.
    if (!pollReadKey_) idler_.Idle(-1);
  }
}

}  // namespace veq::ui
