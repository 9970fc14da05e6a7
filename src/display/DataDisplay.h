#pragma once

#include <cstdint>

#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "display/CntDisplay.h"
#include "display/DispatchHooks.h"
#include "display/DisplayInputs.h"
#include "display/HexDisplay.h"
#include "display/TtyDisplay.h"
#include "ui/Toolkit.h"

namespace veq::display {

// A cursor position in the data window.
struct WindowPosition {
  int column = 1;
  int row = 1;
  bool operator==(const WindowPosition&) const = default;
};

// Received events into the data window: each event becomes a character with its channel, passes
// the trigger, and goes to the display of the current mode and to the logs. Also the clearing
// of the data window and the mode label on row 2. Runs in the polling loops with the data window
// selected.
class DataDisplay {
 public:
  DataDisplay(ui::Toolkit& toolkit, capture::EventRing& ring, const DisplayInputs& inputs,
              TriggerStage& trigger, ReceiveLog& log);

  // Every event that NextEvent reported present. Taken by value: an answer the trigger sends
  // on the way reopens the ports and waits for CTS through the shared event record, and the
  // character must still be shown and logged as it arrived.
  void DispatchEvent(capture::LineEvent event);
  // The main loop, after an event given to DispatchEvent: the events that follow it in the
  // ring's batch, at most most of them, shown and logged as one block exactly as DispatchEvent
  // would show and log them one by one, as long as they are HEX characters without a mark and
  // with the modem status shown (modemStatus). Returns how many were taken; the record then
  // holds the last of them as NextEvent would have brought it.
  int DispatchRun(capture::LineEvent& event, int most, uint8_t modemStatus);
  // Characters of the event (or released by the trigger before it), each to the display mode
  // and the logs with its own line status; the event's kind and usage count for all of them.
  void DispatchChars(const ReceivedChars& chars, const capture::LineEvent& event);

  // Clears the window for the current mode and starts it afresh: cursor, mode label, log line,
  // CNT times and traces.
  void ClearDataWindow();
  // Alt E: HEX, TTY, CNT, cnt, tty and round again. What the window showed goes into the
  // history, as with Home.
  void CycleDisplayMode();
  // The mode name at (3,2).
  void DrawModeLabel();
  // Home: the window cleared (what it showed goes into the history), the HEX cursor in place;
  // the log line and the CNT state carry on.
  void ClearOnHome();

  // Where the cursor stood after the last dispatched character; a caller that draws elsewhere
  // in the window puts it back here before dispatching in HEX mode.
  WindowPosition DisplayCursor() const { return displayCursor_; }

  // A character that arrives after at least this much silence on its channel starts a new HEX
  // line, on the screen and in the log, as does the first character of each channel, so that
  // frames read one a line; automatic: 3.5 character times at the line settings in use (the
  // Modbus RTU rule). Off until set.
  void SetFrameGap(bool automatic, int64_t us);

  const CntDisplay& Cnt() const { return cnt_; }
  DisplayMode Mode() const { return display_.Mode; }

 private:
  void PlaceCursorForMode();
  // True when the character event comes after the frame gap on its channel; notes its time.
  bool AfterFrameGap(bool secondary, const capture::LineEvent& event);

  ui::Toolkit& toolkit_;
  capture::EventRing& ring_;
  DisplaySettings& display_;
  TriggerStage& trigger_;
  ReceiveLog& log_;
  HexDisplay hex_;
  TtyDisplay tty_;
  CntDisplay cnt_;
  WindowPosition displayCursor_;
  const CommSettings& comm_;
  bool gapOn_ = false;
  bool gapAuto_ = false;
  int64_t gapUs_ = 0;
  struct Stamp {
    bool seen = false;
    uint16_t ticks = 0;
    uint16_t timerCount = 0;
  };
  Stamp lastChar_[2];  // the last character event of each channel
  ReceivedChars current_;
  ReceivedChars released_;
  ReceivedChars run_;
};

}  // namespace veq::display
