/*
 * Sends log text and the page-length command to the parallel printer; both go out through Send,
 * which turns a failed write into a LogFailure.
 */
#include "logging/LogPrinter.h"

#include <algorithm>
#include <string>

#include "logging/LogFailure.h"

namespace veq::logging {
namespace {

constexpr int kLpt2 = 1;

}  // namespace

bool LogPrinter::PrinterReady(int printer) {
  if (printer == kLpt2) return false;
  return (printer_.Status() & kPrinterReadyMask) == platform::kPrinterSelected;
}

void LogPrinter::SetPageLength(int printer, uint8_t lines) {
  if (!PrinterReady(printer)) return;
  // A request for 120 lines goes out as 99, in one raw byte after ESC C and not as digits.
  const char command[] = {'\x1B', 'C', static_cast<char>(std::min(lines, kPageLengthMax))};
  Send(std::string_view(command, sizeof command));
}

void LogPrinter::PrintLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Send(line);
}

void LogPrinter::Send(std::string_view bytes) {
  if (platform::Result<void> sent = printer_.Write(bytes); !sent) {
    throw LogFailure(sent.failure(), true);
  }
}

}  // namespace veq::logging
