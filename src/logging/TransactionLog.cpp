#include "logging/TransactionLog.h"

#include <utility>

namespace veq::logging {

TransactionLog::TransactionLog(ui::Toolkit& toolkit, const display::ClockView& clock,
                               LogSettings& settings, LogWriter& writer, LogPrinter& printer,
                               AsciiLog& ascii, std::function<void()> drawLogIndicators)
    : toolkit_(toolkit),
      clock_(clock),
      settings_(settings),
      writer_(writer),
      printer_(printer),
      ascii_(ascii),
      drawLogIndicators_(std::move(drawLogIndicators)) {}

std::string TransactionLog::Stamp() const {
  std::string stamp = clock_.year + clock_.month + clock_.day;
  stamp += ' ';
  stamp += clock_.hour + ":" + clock_.minute + ":" + clock_.second;
  return stamp;
}

std::string TransactionLog::PrinterLine(bool started) const {
  std::string line = "                VEQ ";
  line += "V4.05 ";
  line += " TRANSACTION LOG ON PRINTER ";
  line += started ? "STARTED:  " : "STOPPED:  ";
  return line + Stamp();
}

std::string TransactionLog::FileLine(bool started) const {
  std::string line = "                 VEQ V4.05  TRANSACTION LOG IN ";
  line += kAsciiLogName;
  line += started ? " STARTED: " : " STOPPED: ";
  return line + Stamp();
}

void TransactionLog::TogglePrinterLog() {
  if (settings_.PrinterLogOn) {
    if (!ascii_.LogTextPart().empty()) ascii_.FlushLogLine();
    // Like every line of the log, dropped while the printer is not ready (a command that ended,
    // or that reads nothing): switching off, or quitting, must not end in the fatal screen.
    if (printer_.PrinterReady(0)) {
      printer_.PrintLine(PrinterLine(false));
      printer_.PrintLine("");
    }
    settings_.PrinterLogOn = false;
  } else if (printer_.PrinterReady(0)) {
    settings_.PrinterLogOn = true;
    printer_.SetPageLength(0, kPrinterPageLines);
    printer_.PrintLine(PrinterLine(true));
    if (!settings_.FileLogOn) ascii_.ResetLogLine();
  } else {
    toolkit_.Screen().Write("\a");
  }
  if (drawLogIndicators_) drawLogIndicators_();
}

void TransactionLog::ToggleFileLog() {
  writer_.ResetSplitCountdown();
  if (settings_.FileLogOn) {
    if (!ascii_.LogTextPart().empty()) ascii_.FlushLogLine();
    // With its own CR LF the footer is followed by an empty line.
    writer_.WriteLogLine(FileLine(false) + "\r\n");
    settings_.FileLogOn = false;
    writer_.CloseLog(LogFile::Ascii);
  } else {
    if (!writer_.OpenLogForAppend(LogFile::Ascii)) return;
    settings_.FileLogOn = true;
    if (!settings_.PrinterLogOn) ascii_.ResetLogLine();
    writer_.WriteLogLine(FileLine(true));
  }
  if (drawLogIndicators_) drawLogIndicators_();
}

void TransactionLog::DeviceLine(std::string_view event, std::string_view detail) {
  if (!settings_.FileLogOn && !settings_.PrinterLogOn) return;
  // The line received so far ends here, so that the event stands on a line of its own.
  if (!ascii_.LogTextPart().empty()) ascii_.FlushLogLine();
  std::string line = "                 VEQ V4.05  ";
  line.append(event).append(": ").append(Stamp());
  if (!detail.empty()) line.append(" ").append(detail);
  if (settings_.PrinterLogOn && printer_.PrinterReady(0)) printer_.PrintLine(line);
  if (settings_.FileLogOn) writer_.WriteLogLine(line, std::string_view::npos);
}

void TransactionLog::StopLogsForQuit() {
  if (settings_.FileLogOn) ToggleFileLog();
  if (settings_.BinaryLogOn) ascii_.ToggleBinaryLog();
  if (settings_.PrinterLogOn) TogglePrinterLog();
}

}  // namespace veq::logging
