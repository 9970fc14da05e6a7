#pragma once

#include <cstdint>

namespace veq::trigger {

// Compare modes: how a received primary character is tried against the trigger string.
constexpr uint8_t kCompareEqual = 0;
constexpr uint8_t kCompareGreater = 1;
constexpr uint8_t kCompareLess = 2;
constexpr uint8_t kCompareAnywhere = 3;

// Pre-trigger count: nothing is held back, the trigger string shows as it arrives.
constexpr uint8_t kPreAll = 255;
// Post-trigger counts: up to the next primary newline character, or without end.
constexpr uint8_t kPostUntilNewline = 254;
constexpr uint8_t kPostAll = 255;

// The fields of the programming screen; field 5 (the compare mode) is shown, never selected.
constexpr uint16_t kLastField = 10;
constexpr uint16_t kCompareModeField = 5;

// What the trigger looks for and what it does after a match, as the programming screen edits
// them. String numbers are 1 to 76; 0 means none for the answer and the move.
struct TriggerSettings {
  uint8_t TriggerStringNo = 1;
  uint8_t PreTrigCount = 0;
  bool ShowTriggerString = false;
  uint8_t PostTrigCount = 0;
  bool AutoRearm = false;
  uint8_t CompareMode = kCompareEqual;
  uint8_t AnswerStringNo = 0;
  uint8_t MoveStringNo = 0;
  uint8_t MoveCount = 0;
  uint8_t MoveFrom = 1;
  uint8_t MoveTo = 1;
  // The programming screen's selected field, saved with the settings.
  uint16_t SelectedField = 0;
  bool operator==(const TriggerSettings&) const = default;
};

// The saved form: five little-endian words and the screen's field, in the order the
// configuration record holds them. A start without a configuration has all of them 0.
struct TriggerWords {
  uint16_t PostTrigCount = 0;  // word 1, low: PostTrigCount, high: 0
  // word 2, low: PreTrigCount, high bit 0 ShowTriggerString, bit 1 AutoRearm, bits 5-7
  // CompareMode
  uint16_t Flags = 0;
  uint16_t ScreenField = 0;    // the field selected on the programming screen
  uint16_t StringNumbers = 0;  // word 3, low: AnswerStringNo, high: TriggerStringNo
  uint16_t Move = 0;           // word 4, low: MoveStringNo, high: MoveCount
  uint16_t MoveRange = 0;      // word 5, low: MoveFrom, high: MoveTo
  bool operator==(const TriggerWords&) const = default;
};

TriggerWords PackTriggerSettings(const TriggerSettings& settings);
// Any word values give settings in range, whatever a damaged file holds: a trigger string of 0
// or above 76 is 1, an answer or move string above 76 is none, a compare mode above "*" is "=",
// a move position of 0 is 1, a field outside the screen or on the compare mode is the first.
TriggerSettings UnpackTriggerSettings(const TriggerWords& words);

}  // namespace veq::trigger
