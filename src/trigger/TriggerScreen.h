#pragma once

#include <cstdint>
#include <functional>

#include "strings/StringTable.h"
#include "trigger/TriggerEngine.h"
#include "ui/Toolkit.h"

namespace veq::trigger {

// Alt F5: the trigger's settings edited in place, field by field with the arrows and "+"/"-";
// Alt A arms, Alt F3 edits the trigger string. Esc packs the settings and restarts the engine.
// Modal: no events are taken from the ring while it is shown.
class TriggerScreen {
 public:
  // programStrings: the string editor on the current string; returns when the user leaves it.
  TriggerScreen(ui::Toolkit& toolkit, TriggerEngine& engine, strings::StringTable& strings,
                std::function<void()> programStrings);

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
  std::function<void()> programStrings_;
};

}  // namespace veq::trigger
