#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "logging/Logs.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimPrinter.h"
#include "support/display_rig.h"

namespace veq::logging::testing {

// The received-data displays feeding the real logs, on simulated files and a simulated printer.
struct LogRig : display::testing::DisplayFeed<LogRig> {
  display::DisplayInputs inputs = Inputs();
  platform::SimFiles files;
  platform::SimPrinter printer;
  LogSettings settings;
  int indicatorDraws = 0;
  // Counts the help's openings.
  struct CountingHelp final : ui::Help {
    void ShowHelp() override { ++shown; }
    void ShowHelpAt(int) override { ++shown; }
    int shown = 0;
  } help;
  // Called at each status refresh of a log screen.
  std::function<void()> onRefresh;
  Logs logs{Logs::Parts{files, printer, ui.clock, ui.toolkit, inputs, settings, {}},
            LogScreenHooks{[this] { ++indicatorDraws; }}};
  display::NoTrigger trigger;
  display::DataDisplay data{ui.toolkit, ring, inputs, trigger, logs.Ascii()};

  explicit LogRig(display::DisplayMode mode = display::DisplayMode::Hex) {
    ui.toolkit.SetDialogContext({[this] {
                                   if (onRefresh) onRefresh();
                                 },
                                 {},
                                 [this] { ui.toolkit.Idle(100); },
                                 &help});
    SelectDataWindow();
    display.Mode = mode;
    data.ClearDataWindow();
  }

  // An event of the kind at the given seconds since the stamps' tick 0, on the kind's channel.
  static capture::LineEvent EventAt(uint8_t kind, uint8_t c, double seconds, uint8_t lsr = 0,
                                    uint8_t msr = 0) {
    capture::LineEvent event = Event(kind, c, lsr, msr);
    event.Channel = kind >= capture::kKindSecondaryChar ? 1 : 0;
    const double ticks = seconds * capture::kTicksPerSecond;
    const double whole = std::floor(ticks);
    event.Ticks = static_cast<uint16_t>(static_cast<int64_t>(whole) % 65536);
    event.TimerCount = static_cast<uint16_t>(std::lround((ticks - whole) * 65535));
    return event;
  }

  LogWriter& Writer() { return logs.Writer(); }
  AsciiLog& Ascii() { return logs.Ascii(); }
  TransactionLog& Transactions() { return logs.Transactions(); }

  // What the disk holds, once the buffers are written out.
  std::string File(std::string_view name) {
    Writer().FlushLogs();
    return files.Contents(name).value_or("<missing>");
  }
  // The file header and footer at the rig's clock.
  static std::string Header() {
    return "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STARTED: 261223 10:20:30\r\n";
  }
  static std::string Footer(std::string_view second = "30") {
    return "                 VEQ V4.05  TRANSACTION LOG IN VEQ.LOG STOPPED: 261223 10:20:" +
           std::string(second) + "\r\n\r\n";
  }
};

}  // namespace veq::logging::testing
