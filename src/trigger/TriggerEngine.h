#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "display/CommSettings.h"
#include "display/DispatchHooks.h"
#include "platform/Clock.h"
#include "strings/StringTable.h"
#include "trigger/TriggerSettings.h"
#include "ui/Toolkit.h"

namespace veq::trigger {

// Transmits programmable string n (1 to 76): the answer after a completed trigger. It runs to
// its end (handshake waits included) before the next character is handled.
using SendString = std::function<void(int stringNo)>;

// The trigger: compares the primary channel's characters with a programmable string while
// armed, holds received data back from the displays and logs, and at a match releases the
// characters around it, copies part of them into a string, answers with a string, and rearms
// or halts. Sits between the event and the displays; runs in the main loop.
class TriggerEngine final : public display::TriggerStage {
 public:
  // The newline character is read live from the line settings.
  TriggerEngine(ui::Toolkit& toolkit, strings::StringTable& strings,
                const display::CommSettings& comm, platform::Clock& clock, SendString send);

  // display::TriggerStage
  bool TriggerArmed() const override { return armed_; }
  void TriggerPass(display::ReceivedChars& current, display::ReceivedChars& released) override;

  // Alt A: on (armed and matching afresh) or off.
  void ToggleTrigger();
  // Restarts the engine with the settings as they are now; leaves Matching alone.
  void ResetTrigger();
  void SetMatching(bool matching);
  // The move into a string, the held texts emptied, the pause before the answer.
  void TriggerComplete();
  // "TRIG-" and its state at (16,2), or blanks while off; keeps the caller's window, cursor
  // and colour, so that it can be drawn from inside any dialog.
  void DrawTriggerIndicator();

  // After a configuration was read, and at a start without one (all words and the flag 0):
  // the settings from their saved form, matching if the trigger was on, the engine restarted
  // and the indicator drawn. Any flag byte other than 0 is on.
  void LoadTrigger(const TriggerWords& words, uint8_t armedFlag);
  // The settings packed into their saved form, as the programming screen does when left.
  void PackSettings() { saved_ = PackTriggerSettings(settings_); }
  // What a configuration saves: the words as last packed or loaded, and the flag (0 or 1).
  const TriggerWords& SavedWords() const { return saved_; }
  uint8_t ArmedFlag() const { return armed_ ? 1 : 0; }

  // The working settings; the programming screen edits them in place.
  TriggerSettings& Settings() { return settings_; }
  const TriggerSettings& Settings() const { return settings_; }

  bool Matching() const { return matching_; }
  bool Halted() const { return halted_; }
  size_t MatchPos() const { return matchPos_; }

 private:
  struct Held {
    uint8_t c;
    uint8_t channel;
    uint8_t lineStatus;
  };
  static constexpr size_t kHistorySize = 255;

  std::string_view Pattern() const;
  bool Matches(uint8_t c, std::string_view pattern) const;
  bool KeepsHistory() const { return preInForce_ >= 1 && preInForce_ < kPreAll; }
  void Remember(uint8_t c, uint8_t channel, uint8_t lineStatus);
  // The up to preInForce_ pairs before the newest patternLength ones, oldest first.
  void TakePreTrigger(size_t patternLength, display::ReceivedChars& out) const;
  void ClearHistory() { historyCount_ = 0; }
  // After the last post-trigger character, or at the match when none are collected.
  void Finish();

  ui::Toolkit& toolkit_;
  strings::StringTable& strings_;
  const display::CommSettings& comm_;
  platform::Clock& clock_;
  SendString send_;

  bool armed_ = false;
  TriggerSettings settings_;
  TriggerWords saved_;

  bool matching_ = false;
  bool halted_ = false;
  size_t matchPos_ = 1;
  display::ReceivedChars matchedText_;
  // The characters of the last match, which the move copies: in the compare modes other
  // than "=" they differ from the pattern.
  display::ReceivedChars triggerText_;
  std::array<Held, kHistorySize> history_{};
  size_t historyNext_ = 0;
  size_t historyCount_ = 0;
  uint8_t preInForce_ = 0;
  uint8_t postRemaining_ = 0;
  display::ReceivedChars preText_;
  display::ReceivedChars postText_;
};

}  // namespace veq::trigger
