#include "shell/HelpScreens.h"

#include <algorithm>
#include <string>

#include "platform/Keyboard.h"
#include "shell/HelpPages.h"

namespace veq::shell {
namespace {

// Window lines: the page from line 2 (16 lines at most), the prompt on line 18 (screen row 21)
// or, in a taller window, on the line above its last.
constexpr int kFirstPageLine = 2;
constexpr int kPromptLine = 18;

}  // namespace

void HelpScreens::ShowHelpAt(int page) {
  if (page >= 1 && page <= kHelpPageCount) helpPage_ = page;
  ShowHelp();
}

void HelpScreens::ShowHelp() {
  ui::TextScreen& screen = toolkit_.Screen();
  const ui::KeptWindow kept(screen);
  const uint8_t callerAttr = screen.Attribute();

  toolkit_.PushWindow();
  toolkit_.SaveScreen();
  toolkit_.SelectWindow(ui::kDataWindow);
  for (;;) {
    DrawPage();
    uint8_t ch = 0;
    uint8_t scan = 0;
    // Without hex entry: an Alt+Shift digit is a key like any other and leaves.
    while (!toolkit_.GetKey(ch, scan)) toolkit_.Idle(-1);
    if (ch == platform::kKeyEsc && scan == platform::kScanPgDn) {
      helpPage_ = helpPage_ % kHelpPageCount + 1;
    } else if (ch == platform::kKeyEsc && scan == platform::kScanPgUp) {
      helpPage_ = helpPage_ == 1 ? kHelpPageCount : helpPage_ - 1;
    } else {
      break;
    }
  }
  toolkit_.RestoreScreen();
  toolkit_.PopWindow();
  screen.SetAttribute(callerAttr);
}

void HelpScreens::DrawPage() {
  ui::TextScreen& screen = toolkit_.Screen();
  toolkit_.NormalColour();
  screen.ClearWindow();
  int line = kFirstPageLine;
  for (const HelpLine& text : HelpPageLines(helpPage_)) {
    screen.GotoXY(1, line++);
    for (size_t i = 0; i < text.text.size(); ++i) {
      const bool marked = i < text.marks.size() && text.marks[i] != ' ';
      marked ? toolkit_.HighlightBlinkColour() : toolkit_.NormalColour();
      screen.PutGlyph(static_cast<uint8_t>(text.text[i]));
    }
  }
  toolkit_.NormalColour();
  screen.GotoXY(1, std::max(kPromptLine, screen.WindowHeight() - 1));
  screen.Write(" Help " + std::to_string(helpPage_) + "/" + std::to_string(kHelpPageCount) +
               " - Any key to return or PgUp/PgDn for more help: ");
}

}  // namespace veq::shell
