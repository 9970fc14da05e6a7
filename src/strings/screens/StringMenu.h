#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "display/ModemSignals.h"
#include "strings/StringTable.h"
#include "strings/editor/StringEditor.h"
#include "strings/screens/RepeatedTransmission.h"
#include "transmit/StringTransmit.h"
#include "ui/Toolkit.h"

namespace veq::strings {

// A string's number and its name as the menu shows and sorts it: exactly 15 bytes, blank-padded;
// an unnamed string's is the marker and 14 blanks.
struct MenuEntry {
  int Number = 0;
  std::array<uint8_t, kNameMax> Name{};
};
using MenuList = std::array<MenuEntry, kStringCount>;

// The 76 entries in number order, then sorted by name (letters a-z compared as A-Z, byte by
// byte; equal names keep number order) or left in number order.
MenuList BuildMenuList(const StringTable& table, bool byName);

// F2 on the main screen: the 76 strings by number and name in four columns of 19, a highlight
// moved with the arrows, and the string under it sent, repeated, run as a script or edited.
class StringMenu {
 public:
  StringMenu(ui::Toolkit& toolkit, StringTable& table, transmit::StringTransmit& sender,
             StringEditor& editor, RepeatedTransmission& repetition, display::ModemSignals& signals)
      : toolkit_(toolkit),
        table_(table),
        sender_(sender),
        editor_(editor),
        repetition_(repetition),
        signals_(signals) {}

  // Until Esc, or TAB once its string is sent.
  void Run();

  // Where slot s (1 to 76) stands in the data window.
  static int SlotColumn(int slot) { return (slot - 1) / kRows * kRows + 2; }
  static int SlotRow(int slot) { return slot % kRows == 0 ? kRows : slot % kRows; }

 private:
  static constexpr int kRows = 19;
  // The data window, or a taller one for the columns.
  void SelectMenuWindow();
  // Rebuilt, sorted and drawn, the highlight on the selected string.
  void Build();
  void DrawSlot(int slot, bool highlighted);
  void MoveTo(int slot);
  // ENTER and TAB.
  void Transmit();
  int Number() const { return list_[static_cast<size_t>(slot_ - 1)].Number; }

  ui::Toolkit& toolkit_;
  StringTable& table_;
  transmit::StringTransmit& sender_;
  StringEditor& editor_;
  RepeatedTransmission& repetition_;
  display::ModemSignals& signals_;

  MenuList list_{};
  int slot_ = 1;
};

}  // namespace veq::strings
