/*
 * Builds log lines from received characters and sends them to the printer and the log file.
 * LogChar takes the time while the text part is empty, hands the character to the text or the HEX
 * builder and flushes at the line length or the newline character. FlushLine is the one way out:
 * it has AssembleLine add marks, identity and time stamp where needed, holds back repeats under
 * ChangesOnly and clears the parts for the next line. Raw bytes bypass all this and go straight to
 * the writer.
 */
#include "logging/AsciiLog.h"

#include <utility>

#include "capture/CommParams.h"
#include "display/HexText.h"
#include "display/NationalFilter.h"
#include "platform/SerialPort.h"

namespace veq::logging {
namespace {

constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kErrorBits =
    platform::kLsrBreak | platform::kLsrParity | platform::kLsrOverrun | platform::kLsrFraming;
// Where the date and the time of a time stamp go: each only on a line short enough.
constexpr size_t kDateColumn = 63;
// The date's space and six digits end exactly here, 63 + 7 = 70. A line of up to 63 characters
// takes both stamps, one of 64 to 70 the time alone, a longer one neither.
constexpr size_t kTimeColumn = 70;

void CopyTwo(const std::string& from, char* to) {
  to[0] = from.size() > 0 ? from[0] : '0';
  to[1] = from.size() > 1 ? from[1] : '0';
}

}  // namespace

AsciiLog::AsciiLog(const display::DisplayInputs& inputs, LogSettings& settings, LogWriter& writer,
                   LogPrinter& printer, CaptureLog& capture, PcapLog& pcap,
                   std::function<void()> drawLogIndicators)
    : in_(inputs),
      settings_(settings),
      writer_(writer),
      printer_(printer),
      capture_(capture),
      pcap_(pcap),
      drawLogIndicators_(std::move(drawLogIndicators)) {
  textPart_.reserve(kLogTextPartMax);
  hexPart_.reserve(kLogHexPartMax);
  logLine_.reserve(2 * kLogLineMax);
  previousLogLine_.reserve(2 * kLogLineMax);
  // Needs in_ already set, as the line length is chosen from the display mode.
  ResetLogLine();
}

bool AsciiLog::TextMode() const {
  return in_.display.Mode == display::DisplayMode::Tty ||
         in_.display.Mode == display::DisplayMode::TtyNoNewline;
}

void AsciiLog::TakeLineTimestamp() {
  const display::ClockView& clock = in_.clock;
  CopyTwo(clock.year, &lineTimestamp_[0]);
  CopyTwo(clock.month, &lineTimestamp_[2]);
  CopyTwo(clock.day, &lineTimestamp_[4]);
  CopyTwo(clock.hour, &lineTimestamp_[6]);
  CopyTwo(clock.minute, &lineTimestamp_[8]);
  CopyTwo(clock.second, &lineTimestamp_[10]);
}

// Tests the text part alone, so a call without pending text writes no blank line.
void AsciiLog::EndLogLine() {
  if (!textPart_.empty()) FlushLogLine();
}

// Drops the unfinished line unwritten. With the previous line forgotten too, the next line that
// has text is written under ChangesOnly even if it repeats an earlier one.
void AsciiLog::ResetLogLine() {
  ClearLinePart();
  previousLogLine_.clear();
}

void AsciiLog::ClearLinePart() {
  textPart_.clear();
  hexPart_.clear();
  channelMark_ = ' ';
  errorMark_ = ' ';
  // Chosen here and kept for the whole line, so a change of mode affects the length only once the
  // line parts are next cleared.
  lineLength_ = TextMode() ? kTtyLogLineLength : kHexLogLineLength;
}

void AsciiLog::LogChar(uint8_t c, bool secondary, uint8_t lineStatus) {
  const display::CommSettings& comm = in_.comm;
  const bool newline =
      c == comm.NewlineChar && in_.display.Mode != display::DisplayMode::TtyNoNewline;
  // The newline character ends the line before it and then begins the new one, whose time is taken
  // below because the flush emptied the text part. Without NewlineBefore it is added first and the
  // flush at the end closes the line behind it.
  if (comm.NewlineBefore && newline) {
    if (textPart_.empty()) TakeLineTimestamp();
    FlushLogLine();
  }
  if (textPart_.empty()) TakeLineTimestamp();
  if (TextMode()) {
    LogTtyChar(c, secondary);
  } else {
    LogHexChar(c, secondary, lineStatus);
  }
  if (textPart_.size() >= lineLength_ || (!comm.NewlineBefore && newline)) FlushLogLine();
}

void AsciiLog::LogTtyChar(uint8_t c, bool secondary) {
  const uint16_t language = in_.display.NationalLanguage;
  if (secondary) AppendText('<');
  if (c >= 0x20) {
    AppendText(display::NationalFilter(c, false, language));
  } else if (in_.display.ControlCharsOn) {
    // The caret form shows the character 0x40 higher: 0x0D becomes ^M. The filter applies to that
    // letter too, so 0x1B gives ^ and Ä in Swedish.
    AppendText('^');
    AppendText(display::NationalFilter(static_cast<uint8_t>(c + 0x40), false, language));
  } else if (c == kBs) {
    if (!textPart_.empty()) textPart_.pop_back();
  } else if (c == kLf) {
    FlushLogLine();
  } else if (c != kCr) {
    AppendText(c);
  }
  if (secondary) AppendText('>');
  if (textPart_.size() >= lineLength_) FlushLogLine();
}

// Each character takes three places in the hex part, a separator and two digits or marks: 0x4A
// gives " 4A" from the primary channel and "<4A" from the secondary. Sixteen of them fill 48 of
// the 50 columns before the marks.
void AsciiLog::LogHexChar(uint8_t c, bool secondary, uint8_t lineStatus) {
  const uint16_t language = in_.display.NationalLanguage;
  if (secondary) {
    channelMark_ = 'S';
    AppendHex('<');
  } else {
    AppendHex(' ');
  }
  bool marked = false;
  if ((lineStatus & kErrorBits) != 0) {
    errorMark_ = 'E';
    marked = true;
    std::string_view mark;
    // One mark per character, the first that applies in the order break, parity, overrun, framing.
    if ((lineStatus & platform::kLsrBreak) != 0) {
      mark = "BK";
    } else if ((lineStatus & platform::kLsrParity) != 0) {
      // In nine-bit multidrop mode the parity bit is the ninth data bit: the character counts.
      if (in_.comm.codes.ParityCode == capture::kParityNineBit) {
        marked = false;
      } else {
        mark = "PE";
      }
    } else if ((lineStatus & platform::kLsrOverrun) != 0) {
      mark = "OE";
    } else {
      mark = "FE";
    }
    for (const char m : mark) AppendHex(static_cast<uint8_t>(m));
  }
  // A marked character shows its error in place of its value and adds nothing to the text part, so
  // it does not count towards the line length.
  if (marked) return;
  if (c < 0x20) {
    AppendText('.');
    if (in_.display.ControlCharsOn) {
      AppendHex('^');
      AppendHex(display::NationalFilter(static_cast<uint8_t>(c + 0x40), false, language));
      return;
    }
  } else {
    AppendText(display::NationalFilter(c, false, language));
  }
  AppendHex(static_cast<uint8_t>(display::kHexDigits[c >> 4]));
  AppendHex(static_cast<uint8_t>(display::kHexDigits[c & 0x0F]));
}

// FlushLine clears the line under construction without writing it, so a caller that wants to keep
// one calls EndLogLine first.
void AsciiLog::LogText(std::string_view line) {
  // Straight to the line, with no copy as the text part in between: a CNT line per event.
  FlushLine(line.substr(0, kLogTextPartMax));
}

void AsciiLog::FlushLogLine() {
  FlushLine(textPart_);
}

void AsciiLog::FlushLine(std::string_view textPart) {
  // A CNT line is usually the text alone, and is then logged as it stands, with no copy.
  std::string_view line = textPart;
  const bool hex = in_.display.Mode == display::DisplayMode::Hex;
  const bool identity = in_.display.ChannelIdentityOn && TextMode();
  // What the changes-only rule compares: the line without its time stamp.
  size_t compared = line.size();
  // Exactly 70 characters still leave room for the time. A longer text line without identity would
  // gain nothing from assembly and is logged as it stands.
  if (hex || identity || (in_.display.TimestampsOn && line.size() <= kTimeColumn)) {
    compared = AssembleLine(textPart, hex, identity);
    line = logLine_;
  }
  // The previous line is updated whether or not the setting is on, so switching it on compares
  // with the line just before. A, A, B, A is then logged as A, B, A.
  if (!settings_.ChangesOnly || line.substr(0, compared) != previousLogLine_) {
    // A printer that is not ready loses the line.
    if (settings_.PrinterLogOn && printer_.PrinterReady(0)) printer_.PrintLine(line);
    if (settings_.FileLogOn) writer_.WriteLogLine(line);
  }
  // Kept before the text part it may stand in is cleared.
  previousLogLine_.assign(line.substr(0, compared));
  ClearLinePart();
}

size_t AsciiLog::AssembleLine(std::string_view textPart, bool hex, bool identity) {
  logLine_.clear();
  if (hex) {
    logLine_.append(hexPart_);
    // Padding to 50 and adding two marks and a space puts the text at offset 53. A full line of 16
    // characters ends at 69, which is past the date's place but still takes the time.
    if (logLine_.size() < kHexPartWidth) logLine_.append(kHexPartWidth - logLine_.size(), ' ');
    logLine_.push_back(channelMark_);
    logLine_.push_back(errorMark_);
    logLine_.push_back(' ');
  }
  logLine_.append(textPart);
  if (identity) {
    // The channel is read from the line's first character, the < that LogTtyChar puts before
    // secondary data, so this must come before anything is inserted in front.
    logLine_.insert(0, in_.strings.IdentityText(logLine_.starts_with('<')));
    if (logLine_.size() > kLogLineMax) logLine_.resize(kLogLineMax);
  }
  // Measured before the padding, so that lines differing only in their time compare as equal.
  const size_t compared = logLine_.size();
  if (in_.display.TimestampsOn) {
    if (logLine_.size() < kDateColumn) logLine_.append(kDateColumn - logLine_.size(), ' ');
    if (logLine_.size() == kDateColumn) {
      logLine_.push_back(' ');
      logLine_.append(&lineTimestamp_[0], 6);
    }
    if (logLine_.size() < kTimeColumn) logLine_.append(kTimeColumn - logLine_.size(), ' ');
    if (logLine_.size() == kTimeColumn) {
      logLine_.push_back(' ');
      logLine_.append(&lineTimestamp_[6], 2).push_back(':');
      logLine_.append(&lineTimestamp_[8], 2).push_back(':');
      logLine_.append(&lineTimestamp_[10], 2);
    }
  }
  return compared;
}

void AsciiLog::LogBinaryChar(uint8_t c) {
  if (settings_.BinaryLogOn) writer_.WriteBinaryChar(c);
}

void AsciiLog::ToggleBinaryLog() {
  // Switched off before the file is closed, and on only after it has opened. A failed open leaves
  // the setting and the indicators as they were.
  if (settings_.BinaryLogOn) {
    settings_.BinaryLogOn = false;
    writer_.CloseLog(LogFile::Binary);
  } else {
    if (!writer_.OpenLogForAppend(LogFile::Binary)) return;
    settings_.BinaryLogOn = true;
  }
  if (drawLogIndicators_) drawLogIndicators_();
}

}  // namespace veq::logging
