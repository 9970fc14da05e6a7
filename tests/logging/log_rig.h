#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/DataDisplay.h"
#include "display/DispatchHooks.h"
#include "logging/Logs.h"
#include "platform/sim/SimFiles.h"
#include "platform/sim/SimPrinter.h"
#include "strings/StringTable.h"
#include "support/toolkit_rig.h"

namespace veq::logging::testing {

// The received-data displays feeding the real logs, on simulated files and a simulated printer.
struct LogRig {
  ui::testing::ToolkitRig ui;
  capture::EventRing ring;
  capture::TimeBase time{ui.clock};
  capture::PortDriver driver{ring, time, ui.clock, ui.waiter, nullptr, nullptr};
  display::DisplaySettings display;
  display::CommSettings comm;
  strings::StringTable strings;
  std::string year = "26", month = "12", day = "23", hour = "10", minute = "20", second = "30";
  display::DisplayInputs inputs{display, comm, driver, strings,
                                display::ClockView{year, month, day, hour, minute, second}};
  platform::SimFiles files;
  platform::SimPrinter printer;
  LogSettings settings;
  int indicatorDraws = 0;
  int helpShown = 0;
  // Called at each status refresh of a log screen.
  std::function<void()> onRefresh;
  Logs logs{Logs::Parts{files, printer, ui.clock, ui.toolkit, inputs, settings, {}},
            LogScreenHooks{[this] {
                             if (onRefresh) onRefresh();
                           },
                           [this] { ui.toolkit.Idle(100); }, [this] { ++helpShown; },
                           [this] { ++indicatorDraws; }}};
  display::NoTrigger trigger;
  display::DataDisplay data{ui.toolkit, ring, inputs, trigger, logs.Ascii()};

  explicit LogRig(display::DisplayMode mode = display::DisplayMode::Hex) {
    ui.toolkit.ChooseColourSet(true);
    ui.toolkit.NormalColour();
    ui.toolkit.SelectWindow(ui::kDataWindow);
    display.Mode = mode;
    data.ClearDataWindow();
  }

  LogWriter& Writer() { return logs.Writer(); }
  AsciiLog& Ascii() { return logs.Ascii(); }
  TransactionLog& Transactions() { return logs.Transactions(); }

  static capture::LineEvent Event(uint8_t kind, uint8_t c, uint8_t lsr = 0, uint8_t msr = 0) {
    capture::LineEvent event;
    event.Present = 1;
    event.Kind = kind;
    event.Char = c;
    event.LineStatus = lsr;
    event.ModemStatus = msr;
    return event;
  }
  void Primary(uint8_t c, uint8_t lsr = 0) {
    data.DispatchEvent(Event(capture::kKindPrimaryChar, c, lsr));
  }
  void Secondary(uint8_t c, uint8_t lsr = 0) {
    data.DispatchEvent(Event(capture::kKindSecondaryChar, c, lsr));
  }
  void Primary(std::string_view text) {
    for (const char c : text) Primary(static_cast<uint8_t>(c));
  }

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
