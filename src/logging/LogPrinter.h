#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Printer.h"

namespace veq::logging {

// The bits of the status byte that must read "selected" alone for the printer to be ready:
// time-out, I/O error, selected and out of paper. Busy and acknowledge are not looked at.
constexpr uint8_t kPrinterReadyMask = 0x39;
constexpr uint8_t kPageLengthMax = 99;

// The first parallel printer as the logs and the string printout use it.
class LogPrinter {
 public:
  explicit LogPrinter(platform::Printer& printer) : printer_(printer) {}

  // Printer 0 is LPT1, 1 is LPT2 (never attached here); a number above 1 is taken as 0.
  bool PrinterReady(int printer);
  // False when the analyzer was started without a --printer target.
  bool HasTarget() const { return !printer_.Name().empty(); }
  // ESC "C" and the page length in lines (at most 99), when the printer is ready.
  void SetPageLength(int printer, uint8_t lines);
  // The text and a line end; a failure throws LogFailure.
  void PrintLine(std::string_view text);
  // Bytes as they are; a failure throws LogFailure.
  void Send(std::string_view bytes);

 private:
  platform::Printer& printer_;
};

}  // namespace veq::logging
