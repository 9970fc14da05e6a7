#include "platform/linux/KeyDecoder.h"

#include <array>
#include <string_view>

#include "platform/Cp437.h"

namespace veq::platform {
namespace {

// The US layout's shifted top-row digits 1 ... 9, 0.
constexpr std::string_view kShiftedDigits = "!@#$%^&*()";

constexpr int kMaxCsiBytes = 32;

constexpr KeyStroke Extended(uint8_t scan) {
  return KeyStroke{0, scan, false};
}
constexpr KeyStroke Plain(uint8_t ch) {
  return KeyStroke{ch, 0, false};
}

uint8_t AltDigitScan(int digit) {
  return digit == 0 ? kScanAlt0 : static_cast<uint8_t>(kScanAlt1 + digit - 1);
}

int FunctionIndex(uint8_t scan, uint8_t first) {
  return scan >= first && scan < first + 10 ? scan - first : -1;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
KeyStroke ApplyModifier(KeyStroke key, int modifier) {
  if (modifier < 2) return key;
  const int bits = modifier - 1;
  const bool shift = (bits & 1) != 0;
  const bool alt = (bits & (2 | 8)) != 0;
  const bool ctrl = (bits & 4) != 0;
  if (key.ch == 0) {
    if (const int f = FunctionIndex(key.scan, kScanF1); f >= 0) {
      if (alt) return Extended(static_cast<uint8_t>(kScanAltF1 + f));
      if (ctrl) return Extended(static_cast<uint8_t>(kScanCtrlF1 + f));
      if (shift) return Extended(static_cast<uint8_t>(kScanShiftF1 + f));
      return key;
    }
  }
  return alt ? WithAlt(key) : key;
}

// The key numbers of "CSI n ~".
std::optional<KeyStroke> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Extended(kScanHome);
    case 2:
      return Extended(kScanIns);
    case 3:
      return Extended(kScanDel);
    case 4:
    case 8:
      return Extended(kScanEnd);
    case 5:
      return Extended(kScanPgUp);
    case 6:
      return Extended(kScanPgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Extended(static_cast<uint8_t>(kScanF1 + n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Extended(static_cast<uint8_t>(kScanF1 + 5 + n - 17));
    // F11 and F13-F20: what the linux console and rxvt send for Shift+F1-F10. F12 (24) stays
    // F12, the Alt prefix, although the linux console also sends it for Shift+F2.
    case 23:
      return Extended(kScanShiftF1);
    case 24:
      return Extended(kScanF12);
    case 25:
    case 26:
      return Extended(static_cast<uint8_t>(kScanShiftF1 + 2 + n - 25));
    case 28:
    case 29:
      return Extended(static_cast<uint8_t>(kScanShiftF1 + 4 + n - 28));
    case 31:
    case 32:
    case 33:
    case 34:
      return Extended(static_cast<uint8_t>(kScanShiftF1 + 6 + n - 31));
    default:
      return std::nullopt;
  }
}

std::optional<KeyStroke> CursorKey(uint8_t final) {
  switch (final) {
    case 'A':
    case 'a':
      return Extended(kScanUp);
    case 'B':
    case 'b':
      return Extended(kScanDown);
    case 'C':
    case 'c':
      return Extended(kScanRight);
    case 'D':
    case 'd':
      return Extended(kScanLeft);
    case 'H':
      return Extended(kScanHome);
    case 'F':
      return Extended(kScanEnd);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Extended(static_cast<uint8_t>(kScanF1 + final - 'P'));
    default:
      return std::nullopt;
  }
}

// Keypad keys in application mode: SS3 j ... y.
std::optional<KeyStroke> KeypadKey(uint8_t final) {
  constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final == 'M') return Plain(kKeyEnter);
  if (final == 'X') return Plain('=');
  if (final >= 'j' && final <= 'y') return Plain(static_cast<uint8_t>(kKeypad[final - 'j']));
  return std::nullopt;
}

// "1;5" -> {1, 5}; empty fields are 0; sub-parameters after ':' are ignored.
std::array<int, 2> FirstTwoParams(std::span<const uint8_t> params) {
  std::array<int, 2> out{0, 0};
  size_t field = 0;
  bool inSub = false;
  for (const uint8_t b : params) {
    if (b == ';') {
      ++field;
      inSub = false;
      if (field >= out.size()) break;
    } else if (b == ':') {
      inSub = true;
    } else if (b >= '0' && b <= '9' && !inSub && out[field] < 10000) {
      out[field] = out[field] * 10 + (b - '0');
    }
  }
  return out;
}

}  // namespace

KeyStroke WithAlt(KeyStroke key) {
  if (key.ch == 0) {
    for (const uint8_t first : {kScanF1, kScanShiftF1, kScanCtrlF1}) {
      if (const int f = FunctionIndex(key.scan, first); f >= 0) {
        return Extended(static_cast<uint8_t>(kScanAltF1 + f));
      }
    }
    return key;
  }
  const uint8_t c = key.ch;
  if (c >= 'a' && c <= 'z') return Extended(LetterScan(c));
  if (c >= 'A' && c <= 'Z') return KeyStroke{0, LetterScan(c), true};
  if (c >= '0' && c <= '9') return Extended(AltDigitScan(c - '0'));
  if (const size_t i = kShiftedDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return KeyStroke{0, AltDigitScan(static_cast<int>((i + 1) % 10)), true};
  }
  return key;
}

void KeyDecoder::Feed(std::span<const uint8_t> bytes, int64_t nowNs) {
  // A held Esc that was already due when more bytes came belongs to neither of them.
  if (!pending_.empty() && nowNs - lastByteNs_ >= kEscWaitNs) Decode(true);
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  lastByteNs_ = nowNs;
  Decode(false);
}

std::optional<KeyStroke> KeyDecoder::Next(int64_t nowNs) {
  if (keys_.empty() && !pending_.empty() && nowNs - lastByteNs_ >= kEscWaitNs) Decode(true);
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<int64_t> KeyDecoder::DueNs() const {
  if (pending_.empty()) return std::nullopt;
  return lastByteNs_ + kEscWaitNs;
}

void KeyDecoder::Decode(bool flush) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const Parse p = ParseOne(std::span(pending_).subspan(pos), flush);
    if (p.consumed == 0) break;
    if (p.key) Emit(*p.key);
    pos += p.consumed;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(pos));
}

void KeyDecoder::Emit(KeyStroke key) {
  if (key == Extended(kScanF12)) {
    altPrefix_ = !altPrefix_;
    return;
  }
  if (altPrefix_) {
    key = WithAlt(key);
    altPrefix_ = false;
  }
  keys_.push_back(key);
}

KeyDecoder::Parse KeyDecoder::ParseOne(std::span<const uint8_t> in, bool flush) const {
  const uint8_t b = in[0];
  if (b == kKeyEsc) {
    if (in.size() < 2) return flush ? Parse{1, Plain(kKeyEsc)} : Parse{};
    const uint8_t c = in[1];
    if (c == '[') {
      const auto rest = in.subspan(2);
      if (rest.empty()) return flush ? Parse{2, WithAlt(Plain(c))} : Parse{};
      if (rest[0] == '[') {  // linux console F1-F5: CSI [ A ... CSI [ E
        if (rest.size() < 2) return flush ? Parse{in.size(), std::nullopt} : Parse{};
        const uint8_t f = rest[1];
        if (f >= 'A' && f <= 'E') return {4, Extended(static_cast<uint8_t>(kScanF1 + f - 'A'))};
        return {4, std::nullopt};
      }
      const bool privateMarker = rest[0] >= '<' && rest[0] <= '?';
      size_t paramEnd = 0;
      for (size_t i = 0; i < rest.size(); ++i) {
        const uint8_t x = rest[i];
        if (i >= kMaxCsiBytes) return {2 + i, std::nullopt};
        if (x >= 0x30 && x <= 0x3F) {
          paramEnd = i + 1;
          continue;
        }
        const bool rxvtShift = x == '$' && !privateMarker;
        if (x >= 0x20 && x <= 0x2F && !rxvtShift) continue;      // intermediate bytes
        if (x < 0x20 || x > 0x7E) return {2 + i, std::nullopt};  // broken off: drop it
        const Parse dropped{3 + i, std::nullopt};
        if (privateMarker) return dropped;
        const auto [first, modifier] = FirstTwoParams(rest.subspan(0, paramEnd));
        std::optional<KeyStroke> key;
        int mod = modifier;
        switch (x) {
          case '~':
            key = TildeKey(first);
            break;
          case '^':  // rxvt: Ctrl
            key = TildeKey(first);
            mod = 5;
            break;
          case '$':  // rxvt: Shift
            key = TildeKey(first);
            mod = 2;
            break;
          case '@':  // rxvt: Ctrl+Shift
            key = TildeKey(first);
            mod = 6;
            break;
          case 'Z':
            key = Extended(kScanShiftTab);
            break;
          default:
            key = CursorKey(x);
            break;
        }
        if (!key) return dropped;
        return {3 + i, ApplyModifier(*key, mod)};
      }
      return flush ? Parse{in.size(), std::nullopt} : Parse{};
    }
    if (c == 'O') {
      const auto rest = in.subspan(2);
      if (rest.empty()) return flush ? Parse{2, WithAlt(Plain(c))} : Parse{};
      size_t i = 0;
      int modifier = 0;
      while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') {
        modifier = modifier * 10 + (rest[i] - '0');
        ++i;
      }
      if (i == rest.size()) return flush ? Parse{in.size(), std::nullopt} : Parse{};
      const uint8_t f = rest[i];
      if (f < 0x40 || f > 0x7E) return {2 + i, std::nullopt};
      std::optional<KeyStroke> key = CursorKey(f);
      if (!key) key = KeypadKey(f);
      if (!key) return {3 + i, std::nullopt};
      return {3 + i, ApplyModifier(*key, modifier)};
    }
    if (c == kKeyEsc) {
      // Esc Esc [ ... : a terminal that sends Alt as an Esc prefix, on an escape sequence.
      if (in.size() < 3) return flush ? Parse{1, Plain(kKeyEsc)} : Parse{};
      if (in[2] != '[' && in[2] != 'O') return {1, Plain(kKeyEsc)};
      const Parse inner = ParseOne(in.subspan(1), flush);
      if (inner.consumed == 0) return {};
      if (!inner.key) return {1 + inner.consumed, std::nullopt};
      return {1 + inner.consumed, WithAlt(*inner.key)};
    }
    if (c < 0x20 || c == 0x7F) return {1, Plain(kKeyEsc)};
    if (c < 0x80) return {2, WithAlt(Plain(c))};
    const Parse inner = ParseOne(in.subspan(1), flush);
    if (inner.consumed == 0) return {};
    return {1 + inner.consumed, inner.key ? std::optional(WithAlt(*inner.key)) : std::nullopt};
  }
  if (b == 0x7F || b == kKeyBackspace) return {1, Plain(kKeyBackspace)};
  if (b == 0) return {1, std::nullopt};
  if (b < 0x80) return {1, Plain(b)};

  // UTF-8
  size_t length = 0;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07;
  } else {
    return {1, std::nullopt};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= in.size()) return flush ? Parse{1, std::nullopt} : Parse{};
    if ((in[i] & 0xC0) != 0x80) return {1, std::nullopt};
    cp = (cp << 6) | (in[i] & 0x3F);
  }
  const std::optional<uint8_t> code = UnicodeToCp437(cp);
  if (!code) return {length, std::nullopt};
  return {length, Plain(*code)};
}

}  // namespace veq::platform
