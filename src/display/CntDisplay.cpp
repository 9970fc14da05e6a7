#include "display/CntDisplay.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "capture/TimeBase.h"
#include "display/HexText.h"
#include "platform/SerialPort.h"

namespace veq::display {
namespace {

constexpr int kTimeWidth = 9;
// The two columns of a modem input: its digit, or its trace (code page 437 box drawing) by
// whether it is asserted now and whether the trace was last drawn in the negated column.
constexpr std::array<std::array<char, 2>, 2> kSignalDigits = {{{'1', ' '}, {'0', ' '}}};
constexpr std::array<std::array<char, 2>, 4> kSignalTraces = {{
    {'\xC0', '\xBF'},  // └┐ negated, was asserted
    {' ', '\xB3'},     //  │ negated
    {'\xB3', ' '},     // │  asserted
    {'\xDA', '\xD9'},  // ┌┘ asserted, was negated
}};

// The field of one modem input; the trace moves on.
const char* SignalField(uint8_t status, uint8_t bit, uint8_t& trace, bool traces) {
  const bool asserted = (status & bit) != 0;
  if (!traces) return kSignalDigits[asserted].data();
  const char* field = kSignalTraces[asserted * 2 + (trace != 0)].data();
  trace = asserted ? 0 : 1;
  return field;
}

// The line while both times fit their nine columns: the fixed texts in place, the fields written
// over them for every event.
constexpr std::string_view kTemplate =
    "P:        CTS=   DSR=   DCD=   RI=               mS=           dmS=         ";
static_assert(kTemplate.size() == CntDisplay::kLineLength);
constexpr size_t kPrimaryAt = 2;
constexpr std::array<size_t, 4> kSignalAt = {14, 21, 28, 34};
constexpr size_t kSecondaryAt = 36;
constexpr size_t kMsAt = 52;
constexpr size_t kDmsAt = 67;

// "41H 'A'" for every byte, and the blank after it: the character fields of the template line.
// The raw byte: no national letters here.
constexpr auto kCharFields = [] {
  std::array<std::array<char, 8>, 256> fields{};
  for (size_t c = 0; c < fields.size(); ++c) {
    const char shown = c < 0x20 ? '.' : static_cast<char>(c);
    fields[c] = {kHexDigits[c >> 4], kHexDigits[c & 0x0F], 'H', ' ', '\'', shown, '\'', ' '};
  }
  return fields;
}();
constexpr std::array<char, 8> kNoCharField = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
constexpr size_t kCharField = kNoCharField.size();

// "00" to "99", two digits a step.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// std::llround, inline: the nearest integer, halves away from zero. Exact for |x| < 2^63: below
// 2^52 the fraction x - trunc(x) is exact, above it x is whole already.
long long RoundHalfAway(double x) {
  long long whole = static_cast<long long>(x);
  const double fraction = x - static_cast<double>(whole);
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  return whole;
}

// ms in tenths, when it fits the nine columns as AppendMs writes it: digits, the point and the
// sign, at least one digit before the point.
bool FitTenths(double ms, long long& tenths) {
  if (!(ms > -1e15 && ms < 1e15)) return false;
  tenths = RoundHalfAway(ms * 10);
  return tenths > -10'000'000LL && tenths < 100'000'000LL;
}

// Tenths that fit, into the nine columns at field.
void PutTenths(long long tenths, char* field) {
  std::memcpy(field, "         ", kTimeWidth);
  const bool negative = tenths < 0;
  const auto magnitude = static_cast<uint32_t>(negative ? -tenths : tenths);
  char* at = field + kTimeWidth;
  *--at = static_cast<char>('0' + magnitude % 10);
  *--at = '.';
  uint32_t whole = magnitude / 10;
  for (; whole >= 100; whole /= 100) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * (whole % 100)], 2);
  }
  if (whole >= 10) {
    at -= 2;
    std::memcpy(at, &kDigitPairs[2 * whole], 2);
  } else {
    *--at = static_cast<char>('0' + whole);
  }
  if (negative) *--at = '-';
}

// Tenths that fit over the field that shows `shown`: from one event to the next mostly only the
// last digits move on, and with the same hundreds of milliseconds and three digits or more
// before them the columns to their left stand.
void UpdateTenths(long long tenths, long long shown, char* field) {
  if (tenths == shown) return;
  if (tenths >= 1000 && shown >= 1000 && tenths / 1000 == shown / 1000) {
    const auto low = static_cast<uint32_t>(tenths % 1000);
    std::memcpy(field + kTimeWidth - 4, &kDigitPairs[2 * (low / 10)], 2);
    field[kTimeWidth - 1] = static_cast<char>('0' + low % 10);
    return;
  }
  PutTenths(tenths, field);
}

// The kLineLength glyphs at line (which holds kLineCopy bytes) as cells of one attribute:
// from a copy on the stack, which nothing else can reach, so that the compiler makes it a few
// vector steps without tests for overlap. The copy is whole 16-byte blocks, each read back as
// it was written: a read across two writes waits for both.
constexpr size_t kLineCopy = 80;
void PutCells(const char* line, uint8_t attr, platform::Cell* cells) {
  constexpr size_t kRun = 64;
  std::array<uint8_t, kLineCopy> glyphs;
  std::memcpy(glyphs.data(), line, glyphs.size());
  for (size_t i = 0; i < kRun; ++i) cells[i] = platform::Cell{glyphs[i], attr};
  for (size_t i = kRun; i < CntDisplay::kLineLength; ++i) {
    cells[i] = platform::Cell{glyphs[i], attr};
  }
}

}  // namespace

void CntDisplay::Append(std::string_view text) {
  const size_t n = std::min(text.size(), line_.size() - length_);
  std::memcpy(line_.data() + length_, text.data(), n);
  length_ += n;
}

void CntDisplay::AppendMs(double ms) {
  // One decimal, right-aligned in nine columns; a wider value widens the field. Times beyond any
  // the time base gives are held to a width the line still has room for.
  constexpr double kLimit = 1e15;
  if (!(ms > -kLimit && ms < kLimit)) ms = ms < 0 ? -kLimit : kLimit;
  const long long tenths = RoundHalfAway(ms * 10);
  const bool negative = tenths < 0;
  unsigned long long magnitude = static_cast<unsigned long long>(negative ? -tenths : tenths);
  char digits[24];
  int n = 0;
  digits[n++] = static_cast<char>('0' + magnitude % 10);
  digits[n++] = '.';
  magnitude /= 10;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[n++] = '-';
  for (int pad = n; pad < kTimeWidth; ++pad) AppendChar(' ');
  while (n > 0) AppendChar(digits[--n]);
}

void CntDisplay::AppendSignal(uint8_t status, uint8_t bit, uint8_t& trace, bool traces) {
  Append({SignalField(status, bit, trace, traces), 2});
}

bool CntDisplay::FillTemplate(const capture::LineEvent& event, double ms, bool traces) {
  long long msTenths = 0;
  long long dmsTenths = 0;
  // The times first: the traces move on only once the line is built.
  if (!FitTenths(ms, msTenths) || !FitTenths(ms - previousEventMs_, dmsTenths)) return false;
  char* line = line_.data();
  // Every field is written for every event but a time the same as in the line before: events
  // often come closer together than a tenth of a millisecond.
  if (!templateInLine_) {
    std::memcpy(line, kTemplate.data(), kTemplate.size());
    PutTenths(msTenths, line + kMsAt);
    PutTenths(dmsTenths, line + kDmsAt);
    templateInLine_ = true;
  } else {
    UpdateTenths(msTenths, msTenths_, line + kMsAt);
    UpdateTenths(dmsTenths, dmsTenths_, line + kDmsAt);
  }
  msTenths_ = msTenths;
  dmsTenths_ = dmsTenths;
  const auto character = [&](uint8_t kind) {
    return event.Kind == kind ? kCharFields[event.Char].data() : kNoCharField.data();
  };
  std::memcpy(line + kPrimaryAt, character(capture::kKindPrimaryChar), kCharField);
  constexpr std::array<uint8_t, 4> kBits = {platform::kMsrCts, platform::kMsrDsr,
                                            platform::kMsrDcd, platform::kMsrRi};
  for (size_t i = 0; i < kBits.size(); ++i) {
    const char* field = SignalField(event.ModemStatus, kBits[i], traces_[i], traces);
    std::memcpy(line + kSignalAt[i], field, 2);
  }
  if (driver_.SecondaryOn()) {
    std::memcpy(line + kSecondaryAt, "  S:", 4);
    std::memcpy(line + kSecondaryAt + 4, character(capture::kKindSecondaryChar), kCharField);
  } else {
    std::memcpy(line + kSecondaryAt, kTemplate.data() + kSecondaryAt, 4 + kCharField);
  }
  length_ = kLineLength;
  return true;
}

void CntDisplay::ShowCntEvent(const capture::LineEvent& event) {
  // The bytes of one read often share their stamp (they came faster than the time base
  // resolves): their time is worked out once.
  if (event.Ticks != stamp_.ticks || event.TimerCount != stamp_.count) {
    stamp_ = {event.Ticks, event.TimerCount};
    stampMs_ = capture::EventSeconds(event.Ticks, event.TimerCount) * 1000;
  }
  const double ms = stampMs_;
  const bool traces = display_.Mode == DisplayMode::CntTraces;
  if (!FillTemplate(event, ms, traces)) BuildLine(event, ms, traces);

  if (!display_.MuteOn) {
    ui::TextScreen& screen = toolkit_.Screen();
    if (length_ == kLineLength && screen.WhereX() == 1 &&
        screen.WindowWidth() > static_cast<int>(kLineLength)) {
      // The line fills its row short of the window's edge: laid out in place, the cursor
      // where the carriage return leaves it.
      static_assert(std::tuple_size_v<decltype(line_)> >= kLineCopy);
      PutCells(line_.data(), screen.Attribute(), screen.CursorRowCells());
    } else {
      screen.WriteGlyphs(Line());
      screen.WriteChar(ui::TextScreen::kCr);
    }
    screen.WriteChar(ui::TextScreen::kLf);
  }
  previousEventMs_ = ms;
  if (log_.AsciiLogOn()) log_.LogText(Line());
}

void CntDisplay::BuildLine(const capture::LineEvent& event, double ms, bool traces) {
  const auto character = [&](uint8_t kind) {
    const char* field = event.Kind == kind ? kCharFields[event.Char].data() : kNoCharField.data();
    Append({field, kCharField - 1});
  };
  templateInLine_ = false;
  length_ = 0;
  Append("P:");
  character(capture::kKindPrimaryChar);
  Append(" CTS=");
  AppendSignal(event.ModemStatus, platform::kMsrCts, traces_[0], traces);
  Append(" DSR=");
  AppendSignal(event.ModemStatus, platform::kMsrDsr, traces_[1], traces);
  Append(" DCD=");
  AppendSignal(event.ModemStatus, platform::kMsrDcd, traces_[2], traces);
  Append(" RI=");
  AppendSignal(event.ModemStatus, platform::kMsrRi, traces_[3], traces);
  if (driver_.SecondaryOn()) {
    Append("  S:");
    character(capture::kKindSecondaryChar);
    Append("  ");
  } else {
    Append("             ");
  }
  Append("mS=");
  AppendMs(ms);
  Append("  dmS=");
  AppendMs(ms - previousEventMs_);
}

void CntDisplay::ResetCntState() {
  previousEventMs_ = 0;
  traces_ = {1, 1, 1, 1};
}

}  // namespace veq::display
