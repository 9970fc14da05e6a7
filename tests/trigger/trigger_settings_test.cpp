/*
 * Checks how trigger settings are turned into six 16-bit words and back, and how the engine copes
 * with damaged values. Packing must give an exact bit layout, while unpacking must bring whatever
 * it reads into range. The later tests go through the engine, once by loading words and once by
 * writing bad values straight into the working settings, which bypasses unpacking.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/trigger_rig.h"
#include "trigger/TriggerSettings.h"

namespace veq::trigger {
namespace {

// All words are 0 here. The trigger string and the two move positions have no valid 0 and become
// 1, while 0 is a proper value for the rest.
TEST(TriggerSettings, WordsWithoutAConfigurationGiveTheStartSettings) {
  const TriggerSettings s = UnpackTriggerSettings(TriggerWords{});
  EXPECT_EQ(s.TriggerStringNo, 1);
  EXPECT_EQ(s.MoveFrom, 1);
  EXPECT_EQ(s.MoveTo, 1);
  EXPECT_EQ(s.PreTrigCount, 0);
  EXPECT_EQ(s.PostTrigCount, 0);
  EXPECT_FALSE(s.ShowTriggerString);
  EXPECT_FALSE(s.AutoRearm);
  EXPECT_EQ(s.CompareMode, kCompareEqual);
  EXPECT_EQ(s.AnswerStringNo, 0);
  EXPECT_EQ(s.MoveStringNo, 0);
  EXPECT_EQ(s.MoveCount, 0);
  EXPECT_EQ(s.SelectedField, 0);
}

TEST(TriggerSettings, PackedLayout) {
  TriggerSettings s;
  s.PostTrigCount = 254;
  s.PreTrigCount = 3;
  s.ShowTriggerString = true;
  s.AutoRearm = true;
  s.CompareMode = kCompareAnywhere;
  s.AnswerStringNo = 5;
  s.TriggerStringNo = 76;
  s.MoveStringNo = 10;
  s.MoveCount = 2;
  s.MoveFrom = 1;
  s.MoveTo = 3;
  s.SelectedField = 9;
  const TriggerWords words = PackTriggerSettings(s);
  // The flags word 0x6303 holds the compare mode 3 from bit 13 up, rearm as 0x0200, show as 0x0100
  // and the pre trigger count 3 in the low byte. In 0x4C05 the trigger string 76 is the high byte
  // and the answer 5 the low one. The move words hold the count above the string and the end
  // position above the start.
  EXPECT_EQ(words, (TriggerWords{0x00FE, 0x6303, 9, 0x4C05, 0x020A, 0x0301}));
  EXPECT_EQ(UnpackTriggerSettings(words), s);

  s.ShowTriggerString = false;
  s.CompareMode = kCompareGreater;
  // Compare mode 1 gives 0x2000, rearm adds 0x0200 and the count adds 3; the show bit is now
  // clear.
  EXPECT_EQ(PackTriggerSettings(s).Flags, 0x2203);
}

// Every value of every word, the others 0: the settings are in range, and packing them again
// and unpacking gives the same settings.
TEST(TriggerSettings, AnyWordValueUnpacksInRange) {
  for (int word = 0; word < 6; ++word) {
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
      TriggerWords words;
      // The pointers let the loop pick a word by its index. The words are made anew for each
      // value, so the other five stay 0.
      uint16_t* fields[] = {&words.PostTrigCount, &words.Flags, &words.ScreenField,
                            &words.StringNumbers, &words.Move,  &words.MoveRange};
      *fields[word] = static_cast<uint16_t>(value);
      const TriggerSettings s = UnpackTriggerSettings(words);
      ASSERT_GE(s.TriggerStringNo, 1) << word << " " << value;
      ASSERT_LE(s.TriggerStringNo, 76) << word << " " << value;
      ASSERT_LE(s.AnswerStringNo, 76) << word << " " << value;
      ASSERT_LE(s.MoveStringNo, 76) << word << " " << value;
      ASSERT_LE(s.CompareMode, kCompareAnywhere) << word << " " << value;
      ASSERT_GE(s.MoveFrom, 1) << word << " " << value;
      ASSERT_GE(s.MoveTo, 1) << word << " " << value;
      ASSERT_LE(s.SelectedField, kLastField) << word << " " << value;
      ASSERT_NE(s.SelectedField, kCompareModeField) << word << " " << value;
      // Settings are compared, not words, since a damaged word is repaired and doesn't come back
      // as it was.
      ASSERT_EQ(UnpackTriggerSettings(PackTriggerSettings(s)), s) << word << " " << value;
    }
  }
}

TEST(TriggerSettings, DamagedValuesAreReplaced) {
  struct Case {
    TriggerWords words;
    TriggerSettings expected;
  };
  TriggerSettings defaults;
  // Gives a changed copy, so each case lists just its differences and the defaults stay as they
  // are.
  auto with = [&](auto change) {
    TriggerSettings s = defaults;
    change(s);
    return s;
  };
  // A bad part is replaced alone and its neighbour kept: 0x05FF loses move string 255 but keeps
  // the count 5. The first word 0xFF00 gives a post trigger count of 0 because just its low byte
  // counts.
  const std::vector<Case> cases = {
      // Trigger string 77, answer 77.
      {{0, 0, 0, 0x4D4D, 0, 0}, defaults},
      // Trigger string 76, answer 76 are kept.
      {{0, 0, 0, 0x4C4C, 0, 0}, with([](TriggerSettings& s) {
         s.TriggerStringNo = 76;
         s.AnswerStringNo = 76;
       })},
      // Move string 255 with a count.
      {{0, 0, 0, 0, 0x05FF, 0}, with([](TriggerSettings& s) { s.MoveCount = 5; })},
      // Compare mode 7 and bits that mean nothing.
      {{0xFF00, 0xFCFF, 0, 0, 0, 0}, with([](TriggerSettings& s) { s.PreTrigCount = 255; })},
      // Fields 5 and 11.
      {{0, 0, 5, 0, 0, 0}, defaults},
      {{0, 0, 11, 0, 0, 0}, defaults},
      {{0, 0, 10, 0, 0, 0}, with([](TriggerSettings& s) { s.SelectedField = 10; })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnpackTriggerSettings(c.words), c.expected);
  }
}

TEST(TriggerSettings, LoadingStartsTheEngineFromTheSavedForm) {
  testing::TriggerRig rig;
  rig.strings.String(4).SetText("Z");
  // Trigger string 4, show, the armed flag as a damaged byte.
  rig.engine.LoadTrigger({0, 0x0100, 0, 0x0400, 0, 0}, 7);
  EXPECT_TRUE(rig.engine.TriggerArmed());
  EXPECT_EQ(rig.engine.ArmedFlag(), 1);
  EXPECT_TRUE(rig.engine.Matching());
  EXPECT_EQ(rig.Indicator(), "TRIG-ARM  ");
  // The "a" is dropped, as it doesn't match and no characters before the trigger are wanted. The
  // "Z" appears because the show bit is set.
  rig.Primary("aZ");
  EXPECT_EQ(rig.Shown(), "Z");
  // Saved as loaded, in range.
  EXPECT_EQ(rig.engine.SavedWords(), (TriggerWords{0, 0x0100, 0, 0x0400, 0, 0x0101}));

  // Empty words with a cleared flag switch the trigger off, so both characters pass to the display
  // and join the "Z" shown earlier.
  rig.engine.LoadTrigger({}, 0);
  EXPECT_FALSE(rig.engine.TriggerArmed());
  EXPECT_EQ(rig.Indicator(), std::string(10, ' '));
  rig.Primary("aZ");
  EXPECT_EQ(rig.Shown(), "ZaZ");
}

TEST(TriggerSettings, DamagedWorkingSettingsAreGuardedWhereUsed) {
  testing::TriggerRig rig;
  rig.Pattern("M");
  TriggerSettings& s = rig.Settings();
  s.TriggerStringNo = 200;  // reads as string 1
  s.CompareMode = 6;        // reads as "="
  s.ShowTriggerString = true;
  s.AutoRearm = true;
  s.AnswerStringNo = 99;
  s.MoveStringNo = 99;
  s.MoveCount = 1;
  rig.Arm();
  // "N" matches nothing under "=", and "M" matches string 1. The answer and move numbers of 99 lie
  // beyond the last string, so nothing is sent.
  rig.Primary("NM");
  EXPECT_EQ(rig.Shown(), "M");
  EXPECT_TRUE(rig.sent.empty());
}

}  // namespace
}  // namespace veq::trigger
