/*
 * Converts the trigger's settings to and from the words they are saved as. Packing puts bytes and
 * flags in place and masks only the compare mode. Unpacking takes the words apart and replaces
 * each value out of range, so its result can be used without further checks.
 */
#include "trigger/TriggerSettings.h"

#include "strings/StringTable.h"

namespace veq::trigger {
namespace {

constexpr uint16_t kShowBit = 0x0100;
constexpr uint16_t kRearmBit = 0x0200;
constexpr int kCompareShift = 13;

uint8_t Low(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}
uint8_t High(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}
uint16_t Word(uint8_t low, uint8_t high) {
  return static_cast<uint16_t>(low | (high << 8));
}

}  // namespace

TriggerWords PackTriggerSettings(const TriggerSettings& s) {
  TriggerWords words;
  words.PostTrigCount = s.PostTrigCount;
  // Pre-trigger count 5 with both flags set and compare mode 3 gives 0x0005 | 0x0100 | 0x0200 |
  // 0x6000 = 0x6305. The mask keeps the mode within the top three bits.
  words.Flags = static_cast<uint16_t>(s.PreTrigCount | (s.ShowTriggerString ? kShowBit : 0) |
                                      (s.AutoRearm ? kRearmBit : 0) |
                                      ((s.CompareMode & 0x07) << kCompareShift));
  words.StringNumbers = Word(s.AnswerStringNo, s.TriggerStringNo);
  words.Move = Word(s.MoveStringNo, s.MoveCount);
  words.MoveRange = Word(s.MoveFrom, s.MoveTo);
  words.ScreenField = s.SelectedField;
  return words;
}

// All-zero words give the default settings: trigger string, MoveFrom and MoveTo become 1, the rest
// stays 0.
TriggerSettings UnpackTriggerSettings(const TriggerWords& words) {
  constexpr uint8_t kStrings = strings::kStringCount;
  TriggerSettings s;
  s.PostTrigCount = Low(words.PostTrigCount);
  s.PreTrigCount = Low(words.Flags);
  s.ShowTriggerString = (words.Flags & kShowBit) != 0;
  s.AutoRearm = (words.Flags & kRearmBit) != 0;
  // The shift leaves just the top three bits, so 0x6305 gives 3; bits 10 to 12 are ignored.
  const auto mode = static_cast<uint8_t>(words.Flags >> kCompareShift);
  s.CompareMode = mode <= kCompareAnywhere ? mode : kCompareEqual;
  const uint8_t answer = Low(words.StringNumbers);
  s.AnswerStringNo = answer <= kStrings ? answer : 0;
  const uint8_t pattern = High(words.StringNumbers);
  s.TriggerStringNo = pattern >= 1 && pattern <= kStrings ? pattern : 1;
  const uint8_t move = Low(words.Move);
  s.MoveStringNo = move <= kStrings ? move : 0;
  s.MoveCount = High(words.Move);
  s.MoveFrom = Low(words.MoveRange) != 0 ? Low(words.MoveRange) : 1;
  s.MoveTo = High(words.MoveRange) != 0 ? High(words.MoveRange) : 1;
  s.SelectedField = words.ScreenField <= kLastField && words.ScreenField != kCompareModeField
                        ? words.ScreenField
                        : 0;
  return s;
}

}  // namespace veq::trigger
