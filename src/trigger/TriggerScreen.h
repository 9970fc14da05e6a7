#pragma once

#include <cstdint>
#include <functional>

#include "strings/StringTable.h"
#include "trigger/TriggerEngine.h"
#include "ui/Help.h"
#include "ui/Toolkit.h"

namespace veq::trigger {

// What the programming screen calls outside the trigger.
struct TriggerScreenHooks {
  // Keeps the clock and indicators alive.
  std::function<void()> RefreshStatus;
  // Sleeps until a key or the next refresh.
  std::function<void()> Idle;
  // The string editor on the current string; returns when the user leaves it.
  std::function<void()> ProgramStrings;
};

// Alt F5: the trigger's settings edited in place, field by field with the arrows and "+"/"-";
// Alt A arms, Alt F3 edits the trigger string. Esc packs the settings and restarts the engine.
// Modal: no events are taken from the ring while it is shown.
class TriggerScreen {
 public:
  TriggerScreen(ui::Toolkit& toolkit, TriggerEngine& engine, strings::StringTable& strings,
                ui::Help& help, TriggerScreenHooks hooks);

  // Runs until Esc.
  void Run();

 private:
  void DrawFieldValues();
  // "  9   name" for a string number, then the rest of the line cleared.
  void WriteStringField(int n);
  void Raise();
  void Lower();

  ui::Toolkit& toolkit_;
  TriggerEngine& engine_;
  strings::StringTable& strings_;
  ui::Help& help_;
  TriggerScreenHooks hooks_;
};

}  // namespace veq::trigger
