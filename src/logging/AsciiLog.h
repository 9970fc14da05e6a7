#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "display/DispatchHooks.h"
#include "display/DisplayInputs.h"
#include "logging/CaptureLog.h"
#include "logging/LogPrinter.h"
#include "logging/LogSettings.h"
#include "logging/LogWriter.h"
#include "logging/PcapLog.h"

namespace veq::logging {

constexpr size_t kLogTextPartMax = 82;
constexpr size_t kLogHexPartMax = 80;
// Where the marks and the text of a HEX line begin, unless the hex part is longer.
constexpr size_t kHexPartWidth = 50;
constexpr size_t kTtyLogLineLength = 77;
constexpr size_t kHexLogLineLength = 16;

// The received data as log lines (to the printer and to VEQ.LOG) and as raw bytes (to
// VEQ_BIN.LOG), fed by the displays. Lines are built without allocating once the first ones have
// sized the buffers.
class AsciiLog final : public display::ReceiveLog {
 public:
  AsciiLog(const display::DisplayInputs& inputs, LogSettings& settings, LogWriter& writer,
           LogPrinter& printer, CaptureLog& capture, PcapLog& pcap,
           std::function<void()> drawLogIndicators);

  // display::ReceiveLog
  bool AsciiLogOn() const override { return settings_.PrinterLogOn || settings_.FileLogOn; }
  bool BinaryLogOn() const override { return settings_.BinaryLogOn; }
  void LogChar(uint8_t c, bool secondary, uint8_t lineStatus) override;
  void LogText(std::string_view line) override;
  void LogBinaryChar(uint8_t c) override;
  void ResetLogLine() override;
  void EndLogLine() override;
  void LogEvent(const capture::LineEvent& event) override {
    capture_.Record(event);
    pcap_.Record(event);
  }
  bool EventLogOn() const override { return capture_.On() || pcap_.On(); }

  // Completes the line under construction and sends it to the printer and the file.
  void FlushLogLine();
  // Alt B.
  void ToggleBinaryLog();

  std::string_view LogTextPart() const { return textPart_; }
  std::string_view LogHexPart() const { return hexPart_; }

 private:
  void TakeLineTimestamp();
  void FlushLine(std::string_view textPart);
  // The line in logLine_, with its time stamp; returns its length without the stamp.
  size_t AssembleLine(std::string_view textPart, bool hex, bool identity);
  // The line under construction, not the one before it.
  void ClearLinePart();
  void AppendText(uint8_t c) {
    if (textPart_.size() < kLogTextPartMax) textPart_.push_back(static_cast<char>(c));
  }
  void AppendHex(uint8_t c) {
    if (hexPart_.size() < kLogHexPartMax) hexPart_.push_back(static_cast<char>(c));
  }
  bool TextMode() const;
  void LogTtyChar(uint8_t c, bool secondary);
  void LogHexChar(uint8_t c, bool secondary, uint8_t lineStatus);

  display::DisplayInputs in_;
  LogSettings& settings_;
  LogWriter& writer_;
  LogPrinter& printer_;
  CaptureLog& capture_;
  PcapLog& pcap_;
  std::function<void()> drawLogIndicators_;

  std::string textPart_;
  std::string hexPart_;
  char channelMark_ = ' ';
  char errorMark_ = ' ';
  size_t lineLength_ = kHexLogLineLength;
  std::string logLine_;
  std::string previousLogLine_;
  // YY MM DD HH MM SS of the line's first character.
  std::array<char, 12> lineTimestamp_{'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
};

}  // namespace veq::logging
