/*
 * Lets the user edit the trigger's settings on a full page while the engine keeps owning them. Run
 * draws the fixed labels once, then loops: a key moves the selection, steps the selected value
 * through Raise or Lower, or calls out to the engine, the string programming or the help, and
 * DrawFieldValues repaints the values after it. Edits go straight into the engine's working
 * settings, so leaving with Esc undoes nothing. On the way out the settings are packed for saving
 * and the engine is restarted, because its counts in force change only at a restart.
 */
#include "trigger/TriggerScreen.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Keyboard.h"

namespace veq::trigger {
namespace {

constexpr int kTitleLine = 2;
constexpr int kFirstFieldLine = 4;
constexpr int kKeysLine = 16;
constexpr int kMarkerColumn = 2;
// The labels are 35 characters wide, so a value starts right behind its label.
constexpr int kValueColumn = 36;
constexpr int kStrings = strings::kStringCount;

constexpr std::array<std::string_view, kLastField + 1> kLabels = {
    "    Trigger in string:             ", "    Display pre trig characters:   ",
    "    Display triggerstring:         ", "    Display post trig characters:  ",
    "    Automatic trigger rearm:       ", "    Received characters must be:   ",
    "    Transmitt string after trigg:  ", "    - Move characters to string:   ",
    "    - No. of characters to move:   ", "    - Move from position:          ",
    "    - Move to position:            "};
// Its 37 characters are also the width to which a plain count is padded in this field.
constexpr std::string_view kPreAllText = "ALL  --  including the trigger string";
// Indexed by CompareMode, so the order must follow the mode numbers.
constexpr std::array<char, 4> kCompareSigns = {'=', '>', '<', '*'};

// Only lengthens: a text already wider than the field comes back whole.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Both texts are three characters wide, so NO wipes out a YES.
std::string_view YesNo(bool on) {
  return on ? "YES" : "NO ";
}

// Plus one from 1 to 76 and round again.
uint8_t NextString(uint8_t n) {
  // A number out of range also restarts at 1: 0, 76 and 200 all give 1.
  return n >= 1 && n < kStrings ? static_cast<uint8_t>(n + 1) : 1;
}
uint8_t PreviousString(uint8_t n) {
  // 0, 1 and anything above 76 give 76.
  return n > 1 && n <= kStrings ? static_cast<uint8_t>(n - 1) : kStrings;
}
// The same with 0, none, before 1.
uint8_t NextStringOrNone(uint8_t n) {
  // 76 gives 0, and so does a number out of range.
  return n < kStrings ? static_cast<uint8_t>(n + 1) : 0;
}
uint8_t PreviousStringOrNone(uint8_t n) {
  // 1 gives 0, and 0 or a number above 76 gives 76.
  return n >= 1 && n <= kStrings ? static_cast<uint8_t>(n - 1) : kStrings;
}
// A position: 1 to 255 and round again.
uint8_t NextPosition(uint8_t n) {
  // 0 is never produced, since the engine skips the move when a position is below 1.
  return n < 255 ? static_cast<uint8_t>(n + 1) : 1;
}
uint8_t PreviousPosition(uint8_t n) {
  return n > 1 ? static_cast<uint8_t>(n - 1) : 255;
}

}  // namespace

TriggerScreen::TriggerScreen(ui::Toolkit& toolkit, TriggerEngine& engine,
                             strings::StringTable& strings, std::function<void()> programStrings)
    : toolkit_(toolkit),
      engine_(engine),
      strings_(strings),
      programStrings_(std::move(programStrings)) {}

void TriggerScreen::Run() {
  ui::TextScreen& screen = toolkit_.Screen();
  TriggerSettings& s = engine_.Settings();
  // The selection is kept in the settings between visits. The compare mode is shown but can't be
  // selected, so a selection there or past the last field starts at the top.
  if (s.SelectedField > kLastField || s.SelectedField == kCompareModeField) s.SelectedField = 0;

  toolkit_.SetCursor(false, false);
  const uint8_t callerAttr = toolkit_.OpenPage();
  toolkit_.NormalColour();
  screen.ClearWindow();
  screen.GotoXY(1, kTitleLine);
  screen.Write("                          TRIGGER PROGRAMMING");
  for (size_t field = 0; field < kLabels.size(); ++field) {
    screen.GotoXY(1, kFirstFieldLine + static_cast<int>(field));
    screen.Write(kLabels[field]);
  }
  screen.GotoXY(1, kKeysLine);
  screen.Write("    ALT A   Arm trigger              ALT F3   Program trigger string");
  screen.GotoXY(1, kKeysLine + 1);
  screen.Write("    Arrows  Select parameter         +/-      Parameter entry");
  screen.GotoXY(1, kKeysLine + 2);
  screen.Write("    ESC     Abort          ");
  DrawFieldValues();

  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan, [this] { toolkit_.SetCursor(false, false); });
    // Esc itself comes with scan code 0; the same character with another scan code stands for an
    // arrow, Alt or function key.
    if (ch == platform::kKeyEsc && scan == 0) break;
    if (ch == platform::kKeyEsc) {
      switch (scan) {
        case platform::kScanUp:
          s.SelectedField = s.SelectedField == 0 ? kLastField : s.SelectedField - 1;
          // The compare mode is stepped over: up from field 6 lands on 4, and down from 4 lands on
          // 6.
          if (s.SelectedField == kCompareModeField) s.SelectedField = kCompareModeField - 1;
          break;
        case platform::kScanDown:
          s.SelectedField = s.SelectedField >= kLastField ? 0 : s.SelectedField + 1;
          if (s.SelectedField == kCompareModeField) s.SelectedField = kCompareModeField + 1;
          break;
        case platform::LetterScan('A'):
          // Arming restarts the engine with the values as edited so far, though they are packed
          // only when the page is left.
          engine_.ToggleTrigger();
          break;
        case platform::AltF(3):
          // Set before the call, so that the string programming finds the trigger string as the
          // current one.
          strings_.CurrentString = s.TriggerStringNo;
          if (programStrings_) programStrings_();
          break;
        case platform::F(10):
          toolkit_.ShowHelp();
          break;
        default:
          break;
      }
    } else if (ch == '+') {
      Raise();
    } else if (ch == '-') {
      Lower();
    }
    DrawFieldValues();
  }

  // The edits stay; they take effect now.
  engine_.PackSettings();
  // Puts the edited pre and post counts in force and drops a half-finished match, even if nothing
  // was edited. An armed engine that had halted stays halted until Alt A.
  engine_.ResetTrigger();
  toolkit_.ClosePage(callerAttr);
  // The restart can turn a collecting engine into a halted one, so the indicator is drawn afresh
  // once the page is closed.
  engine_.DrawTriggerIndicator();
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

// The case numbers are the label positions; a new field shifts them here, in Lower and in
// DrawFieldValues alike.
void TriggerScreen::Raise() {
  TriggerSettings& s = engine_.Settings();
  switch (s.SelectedField) {
    case 0:
      s.TriggerStringNo = NextString(s.TriggerStringNo);
      break;
    case 1:
      ++s.PreTrigCount;
      break;
    case 2:
      s.ShowTriggerString = !s.ShowTriggerString;
      break;
    case 3:
      // The special values kPostAll and kPostUntilNewline are reached by counting, like any other
      // number.
      ++s.PostTrigCount;
      break;
    case 4:
      s.AutoRearm = !s.AutoRearm;
      break;
    case 6:
      s.AnswerStringNo = NextStringOrNone(s.AnswerStringNo);
      break;
    case 7:
      s.MoveStringNo = NextStringOrNone(s.MoveStringNo);
      break;
    case 8:
      // A count of 0 is allowed and switches the move off.
      ++s.MoveCount;
      break;
    case 9:
      s.MoveFrom = NextPosition(s.MoveFrom);
      break;
    case 10:
      s.MoveTo = NextPosition(s.MoveTo);
      break;
    default:
      break;
  }
}

void TriggerScreen::Lower() {
  TriggerSettings& s = engine_.Settings();
  switch (s.SelectedField) {
    case 0:
      s.TriggerStringNo = PreviousString(s.TriggerStringNo);
      break;
    case 1:
      --s.PreTrigCount;
      break;
    case 2:
      // Yes/no fields flip on either key, so minus does the same as plus.
      s.ShowTriggerString = !s.ShowTriggerString;
      break;
    case 3:
      --s.PostTrigCount;
      break;
    case 4:
      s.AutoRearm = !s.AutoRearm;
      break;
    case 6:
      s.AnswerStringNo = PreviousStringOrNone(s.AnswerStringNo);
      break;
    case 7:
      s.MoveStringNo = PreviousStringOrNone(s.MoveStringNo);
      break;
    case 8:
      --s.MoveCount;
      break;
    case 9:
      s.MoveFrom = PreviousPosition(s.MoveFrom);
      break;
    case 10:
      s.MoveTo = PreviousPosition(s.MoveTo);
      break;
    default:
      break;
  }
}

void TriggerScreen::WriteStringField(int n) {
  ui::TextScreen& screen = toolkit_.Screen();
  std::string text = std::to_string(n);
  // Number and blanks take four columns together, so names line up for 7 and 42 alike.
  text += n < 10 ? "   " : "  ";
  screen.Write(text);
  // A name may hold any byte: shown, never acted on.
  screen.WriteGlyphs(strings_.String(n).Name());
  screen.ClearToEndOfLine();
}

// Values are written over the old ones without clearing the page, so each must cover the longest
// text its field may have held.
void TriggerScreen::DrawFieldValues() {
  ui::TextScreen& screen = toolkit_.Screen();
  const TriggerSettings& s = engine_.Settings();
  for (uint16_t field = 0; field <= kLastField; ++field) {
    const int line = kFirstFieldLine + field;
    screen.GotoXY(kMarkerColumn, line);
    if (field == s.SelectedField) {
      toolkit_.HighlightColour();
      screen.Write("->");
    } else {
      toolkit_.NormalColour();
      screen.Write("  ");
    }
    toolkit_.NormalColour();
    screen.GotoXY(kValueColumn, line);
    switch (field) {
      case 0:
        WriteStringField(s.TriggerStringNo);
        break;
      case 1:
        screen.Write(s.PreTrigCount == kPreAll
                         ? std::string(kPreAllText)
                         : Padded(std::to_string(s.PreTrigCount), kPreAllText.size()));
        break;
      case 2:
        screen.Write(YesNo(s.ShowTriggerString));
        break;
      case 3:
        screen.Write(s.PostTrigCount == kPostAll            ? std::string("All")
                     : s.PostTrigCount == kPostUntilNewline ? std::string("Until NL")
                                                            : std::to_string(s.PostTrigCount));
        // Eight blanks are enough for a single digit to wipe out "Until NL".
        screen.Write("        ");
        break;
      case 4:
        screen.Write(YesNo(s.AutoRearm));
        break;
      case 5: {
        // A mode from a damaged configuration shows as "=", as the engine uses it.
        const char sign =
            s.CompareMode < kCompareSigns.size() ? kCompareSigns[s.CompareMode] : kCompareSigns[0];
        screen.Write(std::string(1, sign) + " trigger string");
        break;
      }
      case 6:
      case 7: {
        const uint8_t n = field == 6 ? s.AnswerStringNo : s.MoveStringNo;
        // The engine neither answers nor moves with a number above 76, so it reads NO, just like
        // 0.
        if (n == 0 || n > kStrings) {
          screen.Write("NO");
          screen.ClearToEndOfLine();
        } else {
          WriteStringField(n);
        }
        break;
      }
      case 8:
        // Two blanks cover the step from three digits to one, as from 255 to 0.
        screen.Write(std::to_string(s.MoveCount) + "  ");
        break;
      case 9:
        screen.Write(std::to_string(s.MoveFrom) + "  ");
        break;
      case 10:
        screen.Write(std::to_string(s.MoveTo) + "  ");
        break;
      default:
        break;
    }
  }
}

}  // namespace veq::trigger
