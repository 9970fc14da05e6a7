#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Terminal.h"
#include "ui/Colours.h"
#include "ui/TextScreen.h"

namespace veq::ui {

// The status-line message: the status row from column 2, blinking highlight, until a key or about
// 3.9 s. It waits for nothing: it lies over the screen as presented, so whatever is drawn
// beneath it (the status fields, a dialog, received data) goes on and shows once it is gone.
// Messages that come while one is shown wait their turn; a repeat of one shown or waiting is
// counted on it rather than shown again.
class Messages {
 public:
  static constexpr int kMessageLength = 54;
  static constexpr int kMessageColumn = 2;
  static constexpr int64_t kMessageNs = 3'900'000'000;
  // Distinct messages kept behind the one shown; beyond it the oldest goes, so that a source
  // of ever new texts cannot queue minutes of them.
  static constexpr size_t kMaxWaiting = 8;

  Messages(TextScreen& screen, const Colours& colours, const platform::Clock& clock)
      : screen_(screen), colours_(colours), clock_(clock) {}

  // Leading bells sound when the message comes up; the rest is shown as it stands, so a name
  // with CR or LF in it cannot move the text off the message line.
  void ShowMessage(std::string_view text);
  // before, name and after as one message: the name gives way, so that the words stay whole
  // within the message line.
  static std::string NameGivingWay(std::string_view before, std::string_view name,
                                   std::string_view after);
  // A key was handled: the message shown goes and the next one waiting comes up.
  void KeyTaken();
  // Takes the shown message away once its time is up (the next one waiting comes up).
  void Expire();
  // Everything shown and waiting goes (the screen is being closed).
  void Clear();
  bool Shown() const { return shown_.has_value(); }
  // Milliseconds until the shown message's time is up; -1 with none shown.
  int MsUntilDue() const;

  // The screen as the user sees it: the frame given, or a copy with the message over it and the
  // cursor hidden.
  const platform::Frame& Compose(const platform::Frame& screen);
  // Bumps whenever what Compose adds changes.
  uint64_t Generation() const { return generation_; }

 private:
  struct Message {
    std::string text;
    uint32_t count = 1;
    int64_t deadlineNs = 0;
  };
  void BringUp(Message message);

  TextScreen& screen_;
  const Colours& colours_;
  const platform::Clock& clock_;
  std::optional<Message> shown_;
  std::deque<Message> waiting_;
  uint8_t attr_ = 0;
  uint8_t blankAttr_ = 0;
  platform::Frame composed_;
  uint64_t generation_ = 0;
};

}  // namespace veq::ui
