/*
 * Steps a per-character delay up and down and runs the modal page that edits it. Each pass of the
 * loop waits for a key, writes any new delay straight into the transmitter and redraws the line
 * from there. The page keeps no copy, so leaving with Esc does not undo a change.
 */
#include "config/SetupScreen.h"

#include <algorithm>
#include <string>

#include "platform/Keyboard.h"

namespace veq::config {
namespace {

constexpr int16_t kFineStepLimit = 100;
constexpr int kParameterLine = 5;
// The label takes columns 1 to 34, so the value follows directly.
constexpr int kValueColumn = 35;

}  // namespace

int16_t RaiseCharDelay(int16_t delayMs) {
  if (delayMs < 0 || delayMs > transmit::kCharDelayMaxMs) return delayMs;
  if (delayMs >= kFineStepLimit) {
    // The cap catches values off the steps: 995 gives 1000, not 1005.
    return static_cast<int16_t>(std::min<int>(delayMs + 10, transmit::kCharDelayMaxMs));
  }
  return static_cast<int16_t>(delayMs + 1);
}

int16_t LowerCharDelay(int16_t delayMs) {
  if (delayMs < 0 || delayMs > transmit::kCharDelayMaxMs) return delayMs;
  // The limit itself steps finely here but coarsely upwards: 110 falls to 100, then 99, while 100
  // rises to 110.
  if (delayMs >= 1 && delayMs <= kFineStepLimit) return static_cast<int16_t>(delayMs - 1);
  if (delayMs > kFineStepLimit) return static_cast<int16_t>(delayMs - 10);
  return delayMs;
}

void SetupScreen::Run() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.SetCursor(false, false);
  const uint8_t callerAttr = toolkit_.OpenPage();
  toolkit_.NormalColour();
  screen.ClearWindow();
  selected_ = 0;
  screen.GotoXY(1, 2);
  screen.Write("                             SETUP");
  screen.GotoXY(1, kParameterLine);
  screen.Write("    Transmissiondelay/character:  ");
  screen.GotoXY(1, 17);
  screen.Write("    Arrows  Parameter selection        +/- Parameter setting");
  screen.GotoXY(1, 18);
  screen.Write("    ESC     Previous screen");
  DrawParameterLine();

  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    toolkit_.NextDialogKey(ch, scan, [this] { toolkit_.SetCursor(false, false); });
    // Arrows and function keys also arrive as Esc but with a nonzero scan code, so both values
    // must be tested.
    if (ch == platform::kKeyEsc && scan == 0) break;
    if (ch == platform::kKeyEsc) {
      // One parameter: the arrows keep the selection where it is.
      if (scan == platform::kScanUp) selected_ = std::max(selected_ - 1, 0);
      if (scan == platform::kScanDown) selected_ = selected_ < 0 ? selected_ + 1 : 0;
      if (scan == platform::F(10)) toolkit_.ShowHelp();
    } else if (ch == '+') {
      transmit_.SetCharDelayMs(RaiseCharDelay(transmit_.CharDelayMs()));
    } else if (ch == '-') {
      transmit_.SetCharDelayMs(LowerCharDelay(transmit_.CharDelayMs()));
    }
    DrawParameterLine();
  }
  toolkit_.ClosePage(callerAttr);
  toolkit_.SetCursor(true, toolkit_.CursorBlock);
}

void SetupScreen::DrawParameterLine() {
  ui::TextScreen& screen = toolkit_.Screen();
  screen.GotoXY(2, kParameterLine);
  if (selected_ == 0) {
    toolkit_.HighlightColour();
    screen.Write("->");
  } else {
    toolkit_.NormalColour();
    screen.Write("  ");
  }
  const int16_t delay = transmit_.CharDelayMs();
  screen.GotoXY(kValueColumn, kParameterLine);
  delay != 0 ? toolkit_.HighlightBlinkColour() : toolkit_.NormalColour();
  screen.Write(std::to_string(delay));
  toolkit_.NormalColour();
  // The trailing blanks erase what a longer value left behind, as when 100 drops to 99.
  screen.Write(" mS      ");
}

}  // namespace veq::config
