#pragma once

#include <functional>

#include "display/DisplayInputs.h"
#include "logging/AsciiLog.h"
#include "logging/CaptureLog.h"
#include "logging/LogPrinter.h"
#include "logging/LogScreens.h"
#include "logging/LogSettings.h"
#include "logging/LogWriter.h"
#include "logging/PcapLog.h"
#include "logging/TransactionLog.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Printer.h"
#include "ui/Toolkit.h"

namespace veq::logging {

// The logging subsystem as the shell builds it: the writer, the printer, the log lines, the
// transaction lines and the two log screens, wired to each other.
class Logs {
 public:
  struct Parts {
    platform::Files& files;
    platform::Printer& printer;
    const platform::Clock& clock;
    ui::Toolkit& toolkit;
    const display::DisplayInputs& inputs;
    LogSettings& settings;
    LogWriter::Options options;
  };

  // The hooks are called later, from the log toggles and screens.
  Logs(const Parts& parts, LogScreenHooks hooks)
      : writer_(parts.files, parts.clock, parts.toolkit, parts.settings, parts.options),
        printer_(parts.printer),
        capture_(writer_, parts.clock),
        pcap_(writer_, parts.files, parts.clock, parts.inputs.comm),
        ascii_(parts.inputs, parts.settings, writer_, printer_, capture_, pcap_,
               hooks.DrawLogIndicators),
        transactions_(parts.toolkit, parts.inputs.clock, parts.settings, writer_, printer_, ascii_,
                      hooks.DrawLogIndicators),
        screens_(parts.toolkit, parts.settings, writer_, ascii_, transactions_, hooks) {}

  LogWriter& Writer() { return writer_; }
  LogPrinter& Printer() { return printer_; }
  CaptureLog& Capture() { return capture_; }
  PcapLog& Pcap() { return pcap_; }
  AsciiLog& Ascii() { return ascii_; }
  TransactionLog& Transactions() { return transactions_; }
  LogScreens& Screens() { return screens_; }

 private:
  LogWriter writer_;
  LogPrinter printer_;
  CaptureLog capture_;
  PcapLog pcap_;
  AsciiLog ascii_;
  TransactionLog transactions_;
  LogScreens screens_;
};

}  // namespace veq::logging
