#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "display/DisplaySettings.h"
#include "display/ModemSignals.h"
#include "strings/ProgString.h"
#include "strings/StringTable.h"
#include "transmit/StringTransmit.h"
#include "ui/Toolkit.h"

namespace veq::strings {

// The screens the editor starts for the current string; one not given leaves its key storing
// the string only.
struct EditorScreens {
  std::function<void(int)> BitErrorTest;
  std::function<void(int)> RepeatString;
  std::function<void(int)> RunScript;
  std::function<void()> PrintStrings;
};

// Alt F3: the full-screen editor of the programmable strings, in ASCII or hex, with their names
// and the shared checksum, counter and length settings. It edits a working copy of the current
// string and stores it back before every command that leaves the screen and on leaving.
class StringEditor {
 public:
  StringEditor(ui::Toolkit& toolkit, StringTable& table, transmit::StringTransmit& transmit,
               display::ModemSignals& signals, const display::DisplaySettings& display,
               EditorScreens screens = {})
      : toolkit_(toolkit),
        table_(table),
        transmit_(transmit),
        signals_(signals),
        display_(display),
        screens_(std::move(screens)) {}

  // Edits the current string until Esc; PgUp and PgDn move the current string on.
  void ProgramStrings();

  // Kept from one use of the editor to the next; on at start-up.
  bool InsertMode() const { return insertMode_; }

 private:
  int Length() const { return work_.TextLength; }
  std::span<uint8_t> WorkText() { return {work_.TextBytes.data(), work_.TextLength}; }
  void Store();
  // The working copy from the current string's entry, the cursor and the view at its start.
  void Load();
  void DrawScreen();
  // The view adjusted, the length field and the counter placed, the string area, the value
  // fields and the cursor drawn.
  void RedrawStringArea();
  // The 96 positions of the view from v; with the cursor position marked when cursor > 0.
  void DrawPositions(std::span<const uint8_t> text, int v, int cursor);
  void DrawValueFields();
  void PlaceCursor();
  void ApplyCursorShape();
  void Bell();

  // The keys; false from HandleExtended when Esc ends the editor.
  bool HandleExtended(uint8_t scan);
  void Backspace();
  void Type(uint8_t byte);
  void TypeHex(uint8_t ch);
  void PutByte(uint8_t byte);
  void DeleteAt(int position);
  // A movement to c, or the bell when ok is false.
  void MoveTo(bool ok, int c);

  // The commands of the prompt line (screen row 24).
  void BeginPrompt();
  void ClearPromptLine();
  void EndPrompt();
  void CopyFromString();
  void ChangeName();
  void ProtocolParameters();
  void SelectAlgorithm();
  // One digit for a setting; false when the answer keeps it.
  bool AskDigit(std::string_view prompt, std::string_view allowed, std::string initial, int& digit);
  void StepString(int step);
  // Another screen, with the stored string; the editor's screen comes back as it was left.
  void StartScreen(const std::function<void()>& start);

  ui::Toolkit& toolkit_;
  StringTable& table_;
  transmit::StringTransmit& transmit_;
  display::ModemSignals& signals_;
  const display::DisplaySettings& display_;
  EditorScreens screens_;

  ProgString work_;
  int c_ = 1;
  int v_ = 1;
  bool insertMode_ = true;
  bool nibblePending_ = false;
  uint8_t pendingByte_ = 0;
};

}  // namespace veq::strings
