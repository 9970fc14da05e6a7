#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "display/DisplayInputs.h"
#include "logging/AsciiLog.h"
#include "logging/LogPrinter.h"
#include "logging/LogSettings.h"
#include "logging/LogWriter.h"
#include "ui/Toolkit.h"

namespace veq::logging {

// The printer page length set when the printer log starts.
constexpr uint8_t kPrinterPageLines = 70;

// The STARTED and STOPPED lines that bracket every recording on the printer and in VEQ.LOG, and
// the switches Alt P and Alt L.
class TransactionLog {
 public:
  TransactionLog(ui::Toolkit& toolkit, const display::ClockView& clock, LogSettings& settings,
                 LogWriter& writer, LogPrinter& printer, AsciiLog& ascii,
                 std::function<void()> drawLogIndicators);

  // Alt P: on only when the printer is ready, else the bell.
  void TogglePrinterLog();
  // Alt L.
  void ToggleFileLog();
  // The order of a normal quit: the file log, the binary log, the printer log, each with its
  // closing line.
  void StopLogsForQuit();

  // A device that went away or came back ("COM1 LOST", "COM1 RECONNECTED") with the time and
  // what it is about, on each log that is on, in the form of the transaction lines: a recording
  // shows where its gap comes from. Written whole, however long the address.
  void DeviceLine(std::string_view event, std::string_view detail);

  // The transaction lines with the current clock texts, without their line ends.
  std::string PrinterLine(bool started) const;
  std::string FileLine(bool started) const;

 private:
  std::string Stamp() const;

  ui::Toolkit& toolkit_;
  display::ClockView clock_;
  LogSettings& settings_;
  LogWriter& writer_;
  LogPrinter& printer_;
  AsciiLog& ascii_;
  std::function<void()> drawLogIndicators_;
};

}  // namespace veq::logging
