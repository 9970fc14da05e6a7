#pragma once

#include <cstdint>
#include <optional>

namespace veq::platform {

// BIOS scan codes of the keys the analyzer reads.
// F1-F10, Shift+F1-F10, Ctrl+F1-F10 and Alt+F1-F10 are four runs of ten.
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF10 = 0x44;
constexpr uint8_t kScanShiftF1 = 0x54;
constexpr uint8_t kScanShiftF10 = 0x5D;
constexpr uint8_t kScanCtrlF1 = 0x5E;
constexpr uint8_t kScanCtrlF10 = 0x67;
constexpr uint8_t kScanAltF1 = 0x68;
constexpr uint8_t kScanAltF10 = 0x71;
// Alt with the digits of the top row: 1-9 are a run, 0 follows them.
constexpr uint8_t kScanAlt1 = 0x78;
constexpr uint8_t kScanAlt9 = 0x80;
constexpr uint8_t kScanAlt0 = 0x81;
constexpr uint8_t kScanF11 = 0x85;
constexpr uint8_t kScanF12 = 0x86;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanIns = 0x52;
constexpr uint8_t kScanDel = 0x53;
constexpr uint8_t kScanShiftTab = 0x0F;

// F1-F10, Shift+F1-F10, Ctrl+F1-F10 and Alt+F1-F10 by their number, 1 to 10.
constexpr uint8_t F(int n) {
  return static_cast<uint8_t>(kScanF1 + n - 1);
}
constexpr uint8_t ShiftF(int n) {
  return static_cast<uint8_t>(kScanShiftF1 + n - 1);
}
constexpr uint8_t CtrlF(int n) {
  return static_cast<uint8_t>(kScanCtrlF1 + n - 1);
}
constexpr uint8_t AltF(int n) {
  return static_cast<uint8_t>(kScanAltF1 + n - 1);
}

// The scan code of a letter key, which Alt with that letter reports (either case).
constexpr uint8_t LetterScan(char letter) {
  constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (letter >= 'a' && letter <= 'z') return kLetterScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kLetterScan[letter - 'A'];
  return 0;
}

// Characters of keys as the toolkit delivers them; Esc with a scan code marks an extended key.
constexpr uint8_t kKeyEsc = 0x1B;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyBackspace = 0x08;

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
