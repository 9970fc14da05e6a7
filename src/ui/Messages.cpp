#include "ui/Messages.h"

#include <algorithm>

namespace veq::ui {

void Messages::ShowMessage(std::string_view text) {
  text = text.substr(0, kMessageLength);
  windows_.SetCursor(false, false);
  windows_.SaveScreen();
  windows_.PushWindow();
  windows_.SelectWindow(kWholeScreen);
  screen_.GotoXY(kMessageColumn, StatusRow(screen_));
  for (int i = 0; i < kMessageLength; ++i) screen_.PutGlyph(' ');
  screen_.GotoXY(kMessageColumn, StatusRow(screen_));
  colours_.HighlightBlinkColour();
  // The leading bells sound; the rest is shown as it stands, so a name with CR or LF in it
  // cannot move the text off the message line.
  size_t bells = 0;
  while (bells < text.size() && text[bells] == '\a') ++bells;
  screen_.Write(text.substr(0, bells));
  screen_.WriteGlyphs(text.substr(bells));
  colours_.NormalColour();
  // Wake-ups come from the keyboard and from the reader threads, so the 3.9 s are kept by the
  // clock rather than by counting waits.
  const int64_t deadline = idler_.NowNs() + kMessageNs;
  for (;;) {
    uint8_t ch = 0;
    uint8_t scan = 0;
    if (keys_.PollKey(ch, scan)) break;
    if (keys_.LastPollReadKey()) continue;
    const int64_t left = deadline - idler_.NowNs();
    if (left <= 0 || idler_.Stopping()) break;
    const int64_t leftMs = (left + 999'999) / 1'000'000;
    // Not Idle: a stop ends the message here, and the caller's next wait throws.
    idler_.Rest(static_cast<int>(std::min<int64_t>(leftMs, kMessagePollMs)));
  }
  windows_.SetCursor(true, false);
  windows_.PopWindow();
  windows_.RestoreScreen();
}

}  // namespace veq::ui
