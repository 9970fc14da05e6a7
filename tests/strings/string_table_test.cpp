/*
 * Pins down the string table: the byte layout of its entries, the state DefaultStrings brings
 * back, the cutting of texts and names to their fields, and the handling of numbers outside 1 to
 * 76. The layout matters because the entries are compared as raw bytes, so a reordered or padded
 * field fails here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "strings/StringTable.h"

namespace veq::strings {
namespace {

TEST(StringTable, EntriesAreLaidOutAsTheConfigurationRecordHoldsThem) {
  StringTable table;
  ProgString& entry = table.String(1);
  entry.ChecksumOn = 1;
  entry.SetSpareWord(0x1234);
  entry.SetText("AB");
  entry.SetName("N");
  // Entry 1 starts the record's string area; entry n follows at 276 (n - 1).
  const auto* bytes = reinterpret_cast<const uint8_t*>(table.Entries.data());
  // The word 0x1234 lies low byte first. The text length is at offset 4 and the text from 5, so
  // 255 text bytes put the name length at 260 and the 15 name bytes at 261 to 275, 276 in all.
  const uint8_t head[] = {0x00, 0x01, 0x34, 0x12, 0x02, 'A', 'B'};
  EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
  EXPECT_EQ(bytes[260], 1);
  EXPECT_EQ(bytes[261], 'N');
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&table.String(76)) - bytes, 276 * 75);
  EXPECT_EQ(sizeof table.Entries, 20976u);
}

TEST(StringTable, DefaultsAreEmptyUnnamedStringsWithTheSharedSettings) {
  StringTable table;
  // The settings are changed first so that the reset has something to undo. The closing memcmp
  // covers whole fields, so setting only the length to 0 would leave this x behind and fail.
  table.String(5).SetText("x");
  table.String(5).ChecksumOn = 1;
  table.String(9).Spare = 7;
  table.ChecksumStart = 4;
  table.ChecksumAlgorithm = 2;
  table.CurrentString = 12;
  table.HexProgramming = true;
  table.SetMenuSortByName(true);
  table.TransmissionCounter = 9;
  DefaultStrings(table);
  for (int n = 1; n <= kStringCount; ++n) {
    const ProgString& entry = table.String(n);
    EXPECT_TRUE(entry.Text().empty()) << n;
    // A lone 0xFF byte is the marker of an unnamed string, which HasName reports as no name.
    EXPECT_EQ(entry.Name(), "\xFF") << n;
    EXPECT_FALSE(entry.HasName()) << n;
    EXPECT_EQ(entry.ChecksumOn, 0) << n;
    EXPECT_EQ(entry.Spare, 0) << n;
    // Entry 1 alone starts with 1 in its spare word.
    EXPECT_EQ(entry.SpareWordValue(), n == 1 ? 1 : 0) << n;
  }
  EXPECT_EQ(table.ChecksumStart, 1);
  EXPECT_EQ(table.ChecksumEnd, 0);
  EXPECT_EQ(table.ChecksumAfter, 0);
  EXPECT_EQ(table.CounterPosition, 0);
  EXPECT_EQ(table.LengthPosition, 0);
  EXPECT_EQ(table.LengthCompensation, 0);
  EXPECT_EQ(table.ChecksumAlgorithm, 0);
  EXPECT_EQ(table.CurrentString, 1);
  EXPECT_FALSE(table.HexProgramming);
  EXPECT_EQ(table.MenuSelection(), 1);
  EXPECT_FALSE(table.MenuSortByName());
  // The counter runs on across a reset of the table.
  EXPECT_EQ(table.TransmissionCounter, 9);
  // A fresh table is the default one.
  EXPECT_EQ(std::memcmp(StringTable().Entries.data(), table.Entries.data(), sizeof table.Entries),
            0);
}

TEST(StringTable, TextsHoldAnyByteAndAreCutToTheirFields) {
  ProgString entry;
  std::string all;
  // These are 256 bytes, one more than the field holds, so the final 0 is cut off.
  for (int c = 255; c >= 0; --c) all.push_back(static_cast<char>(c));
  entry.SetText(all);
  EXPECT_EQ(entry.Text(), all.substr(0, 255));
  entry.SetName("A name longer than fifteen");
  EXPECT_EQ(entry.Name(), "A name longer t");
  // A damaged name length never reads beyond the field.
  entry.NameLength = 200;
  EXPECT_EQ(entry.Name().size(), 15u);
}

TEST(StringTable, NumbersOutsideTheTableGiveStringOne) {
  StringTable table;
  table.String(1).SetText("one");
  table.String(75).SetText("P");
  table.String(76).SetText("S");
  for (int n : {0, -1, 77, 1000}) EXPECT_EQ(table.String(n).Text(), "one") << n;
  // Entries 75 and 76 also serve as the identity texts, picked by the flag.
  EXPECT_EQ(table.IdentityText(false), "P");
  EXPECT_EQ(table.IdentityText(true), "S");
}

}  // namespace
}  // namespace veq::strings
