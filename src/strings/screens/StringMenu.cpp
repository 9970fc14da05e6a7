/*
 * Shows the strings as a grid of slots and runs a key loop that sends, repeats, scripts or edits
 * the one under the highlight. BuildMenuList makes the ordered list, Build draws it and finds the
 * slot of the remembered string, and the keys then work on slot_, which Number translates into a
 * string number. Selection and sort order are stored in the string table, so they outlast a run of
 * the menu. The list holds copies of the names, so a change of names or order must be followed by
 * Build.
 */
#include "strings/screens/StringMenu.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/Keyboard.h"

namespace veq::strings {
namespace {

constexpr int kColumns = 4;
// Two digits, a blank and the 15 bytes of the name.
constexpr int kSlotWidth = 18;
constexpr int kMessageColumn = 25;
constexpr int kMessageRow = 10;
constexpr uint8_t kTab = 0x09;

uint8_t Upper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// Asks whether b sorts before a, so equal names give false. The sort below depends on that to
// leave them in place.
bool NameGreater(const MenuEntry& a, const MenuEntry& b) {
  return std::lexicographical_compare(b.Name.begin(), b.Name.end(), a.Name.begin(), a.Name.end(),
                                      [](uint8_t x, uint8_t y) { return Upper(x) < Upper(y); });
}

void Put(ui::TextScreen& screen, int column, int row, std::string_view text) {
  for (const char ch : text) screen.PutAt(column++, row, static_cast<uint8_t>(ch));
}

}  // namespace

MenuList BuildMenuList(const StringTable& table, bool byName) {
  MenuList list{};
  for (int n = 1; n <= kStringCount; ++n) {
    MenuEntry& entry = list[static_cast<size_t>(n - 1)];
    entry.Number = n;
    entry.Name.fill(' ');
    // A name read from a damaged file longer than the field is cut to it.
    const std::string_view name = table.String(n).Name();
    std::copy(name.begin(), name.end(), entry.Name.begin());
  }
  // Sorting by number leaves the list as built. Straight insertion keeps equal names in number
  // order.
  if (byName) {
    // With 1 "B", 2 "a" and 3 "b", taking "a" shifts "B" up one place, and "b" stays behind "B"
    // because the two compare equal: the order becomes 2, 1, 3.
    for (size_t i = 1; i < list.size(); ++i) {
      const MenuEntry taken = list[i];
      size_t gap = i;
      for (; gap > 0 && NameGreater(list[gap - 1], taken); --gap) list[gap] = list[gap - 1];
      list[gap] = taken;
    }
  }
  return list;
}

void StringMenu::Run() {
  toolkit_.SetCursor(false, false);
  const uint8_t callerAttr = toolkit_.OpenPage();
  // Checked before Build, which looks the number up in the list; each number from 1 to 76 occurs
  // there once.
  if (table_.MenuSelection() < 1 || table_.MenuSelection() > kStringCount) {
    table_.SetMenuSelection(1);
  }
  Build();

  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    // The callback puts back the menu window and the hidden cursor, which a dialog opened from
    // here may have changed.
    toolkit_.NextDialogKey(ch, scan, [this] {
      SelectMenuWindow();
      signals_.PollModemSignals();
      toolkit_.SetCursor(false, false);
    });
    if (ch == platform::kKeyEnter) {
      Transmit();
    } else if (ch == kTab) {
      Transmit();
      break;
    } else if (ch == 'A' || ch == 'a' || ch == 'N' || ch == 'n') {
      // The highlight stays on the same string, though its slot usually moves, because Build
      // searches by number.
      table_.SetMenuSortByName(ch == 'A' || ch == 'a');
      Build();
    } else if (ch == platform::kKeyEsc) {
      // Esc itself, or a 1Bh typed in hex, which arrives as Esc.
      if (scan == 0) break;
      switch (scan) {
        case platform::kScanUp:
          MoveTo(slot_ == 1 ? kStringCount : slot_ - 1);
          break;
        case platform::kScanDown:
          MoveTo(slot_ == kStringCount ? 1 : slot_ + 1);
          break;
        case platform::kScanLeft:
          // Left from slot 5 goes to 5 + 57 = 62, the same row in the last column, and Right from
          // 62 comes back to 5. This relies on a full grid: 4 columns of 19 are exactly 76 slots.
          MoveTo(slot_ <= kRows ? slot_ + (kColumns - 1) * kRows : slot_ - kRows);
          break;
        case platform::kScanRight:
          MoveTo(slot_ > (kColumns - 1) * kRows ? slot_ - (kColumns - 1) * kRows : slot_ + kRows);
          break;
        case platform::F(7):
          repetition_.RepeatString(Number());
          break;
        case platform::F(9):
          repetition_.RunScript(Number());
          break;
        case platform::AltF(3):
          // Set before the call, so that the highlighted string is the current one when the editor
          // opens.
          table_.CurrentString = static_cast<uint16_t>(Number());
          editor_.ProgramStrings();
          // Names may have changed.
          Build();
          break;
        case platform::F(10):
          toolkit_.ShowHelp();
          break;
        default:
          break;
      }
    }
  }

  toolkit_.ClosePage(callerAttr);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void StringMenu::SelectMenuWindow() {
  // A data window shorter than the columns (18 rows on 80x24) gives them the line above it too;
  // the dialogs opened from the menu select the data window again on their way out.
  ui::TextScreen& screen = toolkit_.Screen();
  const int bottom = ui::DataBottomRow(screen);
  // With 18 data rows starting at row t, bottom is t + 17 and the second term is t - 1, one line
  // higher. From 19 rows on, the normal top row is the smaller and is used.
  const int top = std::min(ui::kDataTopRow, bottom - kRows + 1);
  if (screen.WindowTop() != top || screen.WindowBottom() != bottom) {
    screen.SetWindow(2, top, 78, bottom);
  }
}

void StringMenu::Build() {
  SelectMenuWindow();
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.NormalColour();
  screen.ClearWindow();
  const bool byName = table_.MenuSortByName();
  // Saved after the clearing, so that RestoreScreen removes the sorting message and leaves an
  // empty window for the slots.
  toolkit_.SaveScreen();
  Put(screen, kMessageColumn, kMessageRow,
      byName ? "SORTING STRINGS ALPHANUMERICALLY" : "SORTING STRINGS NUMERICALLY");
  list_ = BuildMenuList(table_, byName);
  toolkit_.RestoreScreen();
  slot_ = 1;
  for (int s = 1; s <= kStringCount; ++s) {
    if (list_[static_cast<size_t>(s - 1)].Number == table_.MenuSelection()) slot_ = s;
  }
  for (int s = 1; s <= kStringCount; ++s) DrawSlot(s, s == slot_);
}

// Slots run down the columns: slot 19 is column 2, row 19, and slot 20 is column 21, row 1. The
// blank before a one-digit number keeps the names aligned.
void StringMenu::DrawSlot(int slot, bool highlighted) {
  const MenuEntry& entry = list_[static_cast<size_t>(slot - 1)];
  std::string text = entry.Number < 10 ? " " : "";
  text += std::to_string(entry.Number) + " ";
  text.append(entry.Name.begin(), entry.Name.end());
  highlighted ? toolkit_.InverseColour() : toolkit_.NormalColour();
  Put(toolkit_.Screen(), SlotColumn(slot), SlotRow(slot), text);
  toolkit_.NormalColour();
}

// The old slot is redrawn before slot_ changes, and the table is updated after it, since Number
// reads the new slot_.
void StringMenu::MoveTo(int slot) {
  DrawSlot(slot_, false);
  slot_ = slot;
  DrawSlot(slot_, true);
  table_.SetMenuSelection(static_cast<uint16_t>(Number()));
  // F5 and continuous transmission on the main screen follow the menu.
  table_.CurrentString = static_cast<uint16_t>(Number());
}

// The saved screen brings the highlighted entry back after the sending. The slot is blanked first
// because the notice is shorter than its 18 cells.
void StringMenu::Transmit() {
  toolkit_.SaveScreen();
  toolkit_.InverseColour();
  Put(toolkit_.Screen(), SlotColumn(slot_), SlotRow(slot_), std::string(kSlotWidth, ' '));
  Put(toolkit_.Screen(), SlotColumn(slot_), SlotRow(slot_), "   TRANSMITTING");
  toolkit_.NormalColour();
  sender_.TransmitString(Number());
  toolkit_.RestoreScreen();
}

}  // namespace veq::strings
