#include "platform/linux/KeyDecoder.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/Cp437.h"

namespace veq::platform {
namespace {

// The US layout's shifted top-row digits 1 ... 9, 0.
constexpr std::string_view kShiftedDigits = "!@#$%^&*()";

constexpr int kMaxCsiBytes = 32;
constexpr size_t kVt220LastListed = 20;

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
std::optional<KeyStroke> ApplyModifier(KeyStroke key, int modifier) {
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
  if (alt) return WithAlt(key);
  return key;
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
    // F11 and F12 as xterm and its kind send them. F13-F20 (25-34), which the VT220's kind
    // sends for Shift+F3-F10, mean that only where the terminal's description says so.
    case 23:
      return Extended(kScanF11);
    case 24:
      return Extended(kScanF12);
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

// The key of a CSI sequence by its final byte and first two parameters.
std::optional<KeyStroke> CsiKey(uint8_t final, int first, int modifier) {
  std::optional<KeyStroke> key;
  switch (final) {
    case '~':
      key = TildeKey(first);
      break;
    case '^':  // rxvt: Ctrl
      key = TildeKey(first);
      modifier = 5;
      break;
    case '$':  // rxvt: Shift
      key = TildeKey(first);
      modifier = 2;
      break;
    case '@':  // rxvt: Ctrl+Shift
      key = TildeKey(first);
      modifier = 6;
      break;
    case 'Z':
      key = Extended(kScanShiftTab);
      break;
    default:
      key = CursorKey(final);
      break;
  }
  if (!key) return std::nullopt;
  return ApplyModifier(*key, modifier);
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

// What terminfo's function key n (kf<n>) is on the PC keyboard. xterm's kind names the keys
// in runs of twelve: plain, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift, each taken as the same
// modifier in a sequence would be. The VT220's kind (the linux console, rxvt) sends F11-F20
// for Shift+F1-F10; F12 stays the Alt prefix although the console sends it for Shift+F2 too.
std::optional<KeyStroke> FunctionKeyMeaning(size_t n, bool vt220) {
  const auto function = [](size_t k) {
    if (k == 11) return Extended(kScanF11);
    if (k == 12) return Extended(kScanF12);
    return Extended(static_cast<uint8_t>(kScanF1 + k - 1));
  };
  if (vt220) {
    if (n <= 10 || n == 12) return function(n);
    return Extended(static_cast<uint8_t>(kScanShiftF1 + n - 11));
  }
  constexpr int kRunModifier[6] = {1, 2, 5, 6, 3, 4};
  return ApplyModifier(function((n - 1) % 12 + 1), kRunModifier[(n - 1) / 12]);
}

}  // namespace

std::optional<KeyStroke> WithAlt(KeyStroke key) {
  if (key.ch == 0) {
    for (const uint8_t first : {kScanF1, kScanShiftF1, kScanCtrlF1}) {
      if (const int f = FunctionIndex(key.scan, first); f >= 0) {
        return Extended(static_cast<uint8_t>(kScanAltF1 + f));
      }
    }
    // A key that is an Alt key already stays what it is.
    if (FunctionIndex(key.scan, kScanAltF1) >= 0 ||
        (key.scan >= kScanAlt1 && key.scan <= kScanAlt0)) {
      return key;
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (LetterScan(letter) == key.scan) return key;
    }
    return std::nullopt;
  }
  const uint8_t c = key.ch;
  if (c >= 'a' && c <= 'z') return Extended(LetterScan(static_cast<char>(c)));
  if (c >= 'A' && c <= 'Z') return KeyStroke{0, LetterScan(static_cast<char>(c)), true};
  if (c >= '0' && c <= '9') return Extended(AltDigitScan(c - '0'));
  if (const size_t i = kShiftedDigits.find(static_cast<char>(c)); i != std::string_view::npos) {
    return KeyStroke{0, AltDigitScan(static_cast<int>((i + 1) % 10)), true};
  }
  return std::nullopt;
}

void KeyDecoder::SetFunctionKeys(const std::vector<std::string>& kf) {
  // The VT220's kind lists F13 (kf13) in its plain form; xterm's kind lists Shift+F1 there,
  // with a modifier parameter.
  const bool vt220 = kf.size() >= 13 && !kf[12].empty() && kf[12].find(';') == std::string::npos;
  functionKeys_.clear();
  for (size_t i = 0; i < std::min(kf.size(), kFunctionKeyNames); ++i) {
    const size_t n = i + 1;
    // Beyond F20 the VT220's kind has no common plan; the sequences say what they are.
    if (kf[i].empty() || (vt220 && n > kVt220LastListed)) continue;
    functionKeys_.push_back({kf[i], FunctionKeyMeaning(n, vt220)});
  }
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
    altPrefix_ = false;
    const std::optional<KeyStroke> alt = WithAlt(key);
    if (!alt) return;  // an Alt key without a code of its own does nothing
    key = *alt;
  }
  keys_.push_back(key);
}

KeyDecoder::Parse KeyDecoder::ParseOne(std::span<const uint8_t> in, bool flush) const {
  const uint8_t b = in[0];
  if (b == kKeyEsc) return ParseEsc(in, flush);
  if (b == 0x7F || b == kKeyBackspace) return {1, Plain(kKeyBackspace)};
  if (b == 0) return {1, std::nullopt};
  if (b < 0x80) return {1, Plain(b)};
  return ParseUtf8(in, flush);
}

KeyDecoder::Parse KeyDecoder::ParseEsc(std::span<const uint8_t> in, bool flush) const {
  if (in.size() < 2) return flush ? Parse{1, Plain(kKeyEsc)} : Parse{};
  const uint8_t c = in[1];
  if (c == '[' || c == 'O') {
    if (in.size() < 3) return flush ? Parse{2, WithAlt(Plain(c))} : Parse{};
    Parse p = c == '[' ? ParseCsi(in, flush) : ParseSs3(in, flush);
    if (p.consumed == 0) return p;
    // The terminal's description has the last word on what its sequences mean.
    const std::string_view sequence(reinterpret_cast<const char*>(in.data()), p.consumed);
    for (const FunctionKey& listed : functionKeys_) {
      if (listed.sequence == sequence) return {p.consumed, listed.key};
    }
    return p;
  }
  if (c == kKeyEsc) {
    // Esc Esc [ ... : a terminal that sends Alt as an Esc prefix, on an escape sequence.
    if (in.size() < 3) return flush ? Parse{1, Plain(kKeyEsc)} : Parse{};
    if (in[2] != '[' && in[2] != 'O') return {1, Plain(kKeyEsc)};
    return WithAltPrefix(ParseEsc(in.subspan(1), flush));
  }
  if (c < 0x20 || c == 0x7F) return {1, Plain(kKeyEsc)};
  if (c < 0x80) return {2, WithAlt(Plain(c))};
  return WithAltPrefix(ParseUtf8(in.subspan(1), flush));
}

KeyDecoder::Parse KeyDecoder::WithAltPrefix(Parse inner) {
  if (inner.consumed == 0) return {};
  return {1 + inner.consumed, inner.key ? WithAlt(*inner.key) : std::nullopt};
}

KeyDecoder::Parse KeyDecoder::ParseCsi(std::span<const uint8_t> in, bool flush) {
  const auto rest = in.subspan(2);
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
    if (privateMarker) return {3 + i, std::nullopt};
    const auto [first, modifier] = FirstTwoParams(rest.subspan(0, paramEnd));
    return {3 + i, CsiKey(x, first, modifier)};
  }
  return flush ? Parse{in.size(), std::nullopt} : Parse{};
}

KeyDecoder::Parse KeyDecoder::ParseSs3(std::span<const uint8_t> in, bool flush) {
  const auto rest = in.subspan(2);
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

KeyDecoder::Parse KeyDecoder::ParseUtf8(std::span<const uint8_t> in, bool flush) {
  const Utf8Char c =
      DecodeUtf8(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
  switch (c.kind) {
    case Utf8Char::Kind::Character: {
      const std::optional<uint8_t> code = UnicodeToCp437(c.scalar);
      return {c.length, code ? std::optional(Plain(*code)) : std::nullopt};
    }
    case Utf8Char::Kind::Invalid:
      return {1, std::nullopt};  // the stray byte goes
    case Utf8Char::Kind::Incomplete:
      return flush ? Parse{1, std::nullopt} : Parse{};
  }
  return {1, std::nullopt};
}

}  // namespace veq::platform
