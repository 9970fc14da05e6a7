/*
 * Wires the string table, editor, menu, printout and repeated transmission to simulated devices,
 * so that a test can play a whole dialogue on fake time. The test first queues keys and checks,
 * each of which moves the shared schedule time t forward, and then opens a screen. While that
 * screen waits, the fake clock reaches the queued times and delivers them in order. Afterwards the
 * test reads the outcome from the screen rows, the bytes sent or the help counter.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "logging/LogPrinter.h"
#include "platform/Keyboard.h"
#include "platform/sim/SimPrinter.h"
#include "strings/RepeatDelay.h"
#include "strings/StringTable.h"
#include "strings/editor/StringEditor.h"
#include "strings/screens/RepeatedTransmission.h"
#include "strings/screens/StringMenu.h"
#include "strings/screens/StringPrintout.h"
#include "support/line_rig.h"
#include "support/shell_rig.h"
#include "transmit/StringTransmit.h"
#include "ui/Help.h"

namespace veq::strings::testing {

constexpr int64_t kMs = 1'000'000;

inline platform::KeyStroke Ch(uint8_t ch) {
  return {ch, 0, false};
}
inline platform::KeyStroke Ext(uint8_t scan) {
  return {0, scan, false};
}
// The scan codes are taken as consecutive and n counts from 1: F(1) gives kScanF1, F(3) gives
// kScanF1 + 2. The range of n is not checked.
inline platform::KeyStroke F(int n) {
  return Ext(static_cast<uint8_t>(platform::kScanF1 - 1 + n));
}
inline const platform::KeyStroke kEsc = Ch(27);
inline const platform::KeyStroke kEnter = Ch(13);
inline const platform::KeyStroke kTab = Ch(9);
inline const platform::KeyStroke kLeft = Ext(platform::kScanLeft);
inline const platform::KeyStroke kRight = Ext(platform::kScanRight);
inline const platform::KeyStroke kUp = Ext(platform::kScanUp);
inline const platform::KeyStroke kDown = Ext(platform::kScanDown);
inline const platform::KeyStroke kAltF3 = Ext(platform::kScanAltF1 + 2);

class CountingHelp final : public ui::Help {
 public:
  void ShowHelp() override { ++shown; }
  void ShowHelpAt(int) override { ++shown; }
  int shown = 0;
};

// The string screens over a simulated COM1 and a simulated printer, in the data window; keys go
// in at fake times, checks run at fake times between them while a screen waits.
struct StringScreensRig : display::testing::LineRig {
  // Members are built in the order they are declared, so each must stay below those it takes by
  // reference.
  shell::testing::Timeline timeline{ui.clock};
  StringTable table;
  RepeatDelay delay;
  transmit::StringTransmit sender{transmit, ui.toolkit, driver, comm.Settings(), table, {}};
  CountingHelp help;
  RepeatedTransmission repetition{ui.toolkit, sender, transmit, table, delay, signals, ui.clock};
  platform::SimPrinter simPrinter;
  logging::LogPrinter printer{simPrinter};
  StringPrintout printout{ui.toolkit, table, printer, display, [] { return "TEST.VEQ"; }};
  // The hooks capture this and look up repetition and printout when they are called.
  StringEditor editor{ui.toolkit,
                      table,
                      sender,
                      signals,
                      display,
                      EditorScreens{.BitErrorTest = {},
                                    .RepeatString = [this](int n) { repetition.RepeatString(n); },
                                    .RunScript = [this](int n) { repetition.RunScript(n); },
                                    .PrintStrings = [this] { printout.PrintStrings(); }}};
  StringMenu menu{ui.toolkit, table, sender, editor, repetition, signals};
  int64_t t = 0;

  StringScreensRig() : LineRig(kSimLine) {
    ui.toolkit.SetDialogContext({CountedRefresh(), {}, [this] { ui.toolkit.Idle(50); }, &help});
    comm.ResetCommParams();
    ui.toolkit.SelectWindow(ui::kDataWindow);
    // Taken after the setup, so that the first key queued is not already overdue.
    t = ui.clock.MonotonicNs();
  }
  // Keys 10 ms apart, after the last one scheduled.
  void Keys(std::initializer_list<platform::KeyStroke> keys) {
    for (const platform::KeyStroke& key : keys) {
      t += 10 * kMs;
      ui.keys.At(t, key);
    }
  }
  void Type(std::string_view text) {
    for (const char c : text) Keys({Ch(static_cast<uint8_t>(c))});
  }
  // A key after a pause of ms.
  void KeyAfter(int64_t ms, platform::KeyStroke key) {
    // A negative ms would break the order KeySchedule relies on: it looks only at the front of its
    // queue, so an earlier key would wait behind a later one.
    t += ms * kMs;
    ui.keys.At(t, key);
  }
  void Then(std::function<void()> check) {
    // The check moves t as well. After a key at 10 ms it runs at 15 ms, and the next key from Keys
    // follows at 25 ms.
    t += 5 * kMs;
    timeline.At(t, std::move(check));
  }
  void ThenAfter(int64_t ms, std::function<void()> check) {
    t += ms * kMs;
    timeline.At(t, std::move(check));
  }
  void Name(int n, std::string_view name) { table.String(n).SetName(name); }
  // Rows and columns of the data window (screen columns 2-78, rows 4-22).
  std::string WindowRow(int row, int from = 1, int to = 77) const {
    // Window cell (1, 1) is screen column 2, row 4, hence the offsets 1 and 3.
    return ui.screen.RowText(row + 3, from + 1, to + 1);
  }
  uint8_t WindowAttr(int column, int row) const { return ui.screen.AttrAt(column + 1, row + 3); }
  std::string Sent() const {
    std::string bytes;
    for (const auto& sent : sim.Sent()) bytes.push_back(static_cast<char>(sent.byte));
    return bytes;
  }
};

}  // namespace veq::strings::testing
