#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"

namespace veq::config {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kSize = 21035;

void Put16(Bytes& b, size_t offset, uint16_t value) {
  b[offset] = static_cast<uint8_t>(value & 0xFF);
  b[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutText(Bytes& b, size_t offset, std::string_view text) {
  b[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) b[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// A record as another program would write it, offset by offset. `flags` sets the byte
// switches in one of two complementary patterns, so that two switches swapped show in one of
// them.
Bytes GoldenRecord(bool flags) {
  Bytes b(kSize, 0);
  PutText(b, 0x0000, "V2.31a");
  b[0x0007] = 5;     // setup field
  b[0x0008] = 1;     // COM2
  b[0x0009] = 23;    // 115200
  b[0x000A] = 10;    // 7 data bits
  b[0x000B] = 19;    // nine-bit
  b[0x000C] = 15;    // 2 stop bits
  b[0x000D] = 0x0D;  // newline character
  b[0x000E] = 0x02;  // RTS only
  b[0x000F] = flags ? 1 : 0;
  for (int n = 1; n <= 76; ++n) {
    const size_t entry = 0x0010 + 276 * static_cast<size_t>(n - 1);
    b[entry] = static_cast<uint8_t>(0x80 + n);               // spare byte
    b[entry + 1] = static_cast<uint8_t>(n % 2);              // checksum switch
    Put16(b, entry + 2, static_cast<uint16_t>(0x0300 + n));  // spare word
    b[entry + 4] = static_cast<uint8_t>(n * 3);              // text length
    for (int i = 0; i < n * 3; ++i) b[entry + 5 + i] = static_cast<uint8_t>(n + i * 7);
    const std::string name = "Name" + std::to_string(n);
    PutText(b, entry + 260, name);
  }
  b[0x0010] = flags ? 1 : 0;  // entry 1: menu sorted by name
  Put16(b, 0x0012, 42);       // entry 1: menu selection
  b[0x0124] = flags ? 0 : 1;  // entry 2: split file
  Put16(b, 0x0126, 2500);     // entry 2: split limit
  Put16(b, 0x023A, 250);      // entry 3: character delay
  b[0x5200] = flags ? 0 : 1;  // hex programming
  Put16(b, 0x5201, 33);       // current string
  Put16(b, 0x5203, 2);        // checksum start
  Put16(b, 0x5205, 0xFFFD);   // checksum end -3
  Put16(b, 0x5207, 4);        // counter position
  Put16(b, 0x5209, 5);        // length position
  const uint8_t on = flags ? 1 : 0;
  const uint8_t off = flags ? 0 : 1;
  b[0x520B] = on;            // file log
  b[0x520C] = off;           // printer log
  b[0x520D] = 3;             // cnt
  b[0x520E] = on;            // time stamps
  b[0x520F] = off;           // changes only
  b[0x5210] = on;            // secondary
  b[0x5211] = off;           // binary log
  b[0x5212] = on;            // control characters
  b[0x5213] = off;           // newline before
  b[0x5214] = on;            // XON/XOFF
  b[0x5215] = off;           // trigger armed
  b[0x5216] = on;            // channel identity
  Put16(b, 0x5217, 0xFFFE);  // length compensation -2
  Put16(b, 0x5219, 2);       // checksum algorithm 3
  Put16(b, 0x521B, 0x0123);  // post-trigger count
  Put16(b, 0x521D, 0xE305);  // pre-trigger 5, show, rearm, compare mode 7
  Put16(b, 0x521F, 0x0007);  // trigger screen field
  Put16(b, 0x5221, 0x0A0B);  // trigger string 10, answer 11
  Put16(b, 0x5223, 0x0001);  // Swedish
  Put16(b, 0x5225, 0x0006);  // checksum after
  Put16(b, 0x5227, 0x0304);  // move count 3, move string 4
  Put16(b, 0x5229, 0x0908);  // move to 9, from 8
  return b;
}

ConfigRecord Load(const Bytes& bytes) {
  std::optional<ConfigRecord> record = ConfigRecord::FromFile(bytes);
  EXPECT_TRUE(record.has_value());
  return record.value_or(ConfigRecord());
}

Bytes Saved(const ConfigRecord& record) {
  return Bytes(record.Bytes().begin(), record.Bytes().end());
}

TEST(ConfigRecord, EveryOffsetLoadsIntoItsSettingAndSavesBackByteForByte) {
  for (const bool flags : {true, false}) {
    SCOPED_TRACE(flags);
    const Bytes file = GoldenRecord(flags);
    ConfigRecord record = Load(file);
    EXPECT_EQ(record.Version(), "V2.31a");
    const ConfigSettings s = record.Settings();
    EXPECT_EQ(s.Comm.SetupField, 5);
    EXPECT_EQ(s.Comm.codes.PortCode, 1);
    EXPECT_EQ(s.Comm.codes.BaudCode, 23);
    EXPECT_EQ(s.Comm.codes.DataBitsCode, 10);
    EXPECT_EQ(s.Comm.codes.ParityCode, 19);
    EXPECT_EQ(s.Comm.codes.StopBitsCode, 15);
    EXPECT_EQ(s.Comm.NewlineChar, 0x0D);
    EXPECT_EQ(s.Transmit.ModemControlBits, 0x02);
    EXPECT_EQ(s.Transmit.RtsCtsMode, flags);
    for (int n = 1; n <= 76; ++n) {
      const strings::ProgString& entry = s.Strings.String(n);
      EXPECT_EQ(entry.ChecksumOn, n % 2) << n;
      ASSERT_EQ(entry.Text().size(), static_cast<size_t>(n * 3)) << n;
      for (int i = 0; i < n * 3; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(entry.Text()[i]), static_cast<uint8_t>(n + i * 7));
      }
      EXPECT_EQ(entry.Name(), "Name" + std::to_string(n));
    }
    EXPECT_EQ(s.Strings.MenuSortByName(), flags);
    EXPECT_EQ(s.Strings.MenuSelection(), 42);
    EXPECT_EQ(s.SplitFileOn, !flags);
    EXPECT_EQ(s.SplitLimitKb, 2500);
    EXPECT_EQ(s.Transmit.CharDelayMs, 250);
    EXPECT_EQ(s.Strings.HexProgramming, !flags);
    EXPECT_EQ(s.Strings.CurrentString, 33);
    EXPECT_EQ(s.Strings.ChecksumStart, 2);
    EXPECT_EQ(s.Strings.ChecksumEnd, -3);
    EXPECT_EQ(s.Strings.CounterPosition, 4);
    EXPECT_EQ(s.Strings.LengthPosition, 5);
    EXPECT_EQ(s.FileLogOn, flags);
    EXPECT_EQ(s.PrinterLogOn, !flags);
    EXPECT_EQ(s.Mode, display::DisplayMode::CntTraces);
    EXPECT_EQ(s.TimestampsOn, flags);
    EXPECT_EQ(s.ChangesOnly, !flags);
    EXPECT_EQ(s.SecondaryOn, flags);
    EXPECT_EQ(s.BinaryLogOn, !flags);
    EXPECT_EQ(s.ControlCharsOn, flags);
    EXPECT_EQ(s.Comm.NewlineBefore, !flags);
    EXPECT_EQ(s.Transmit.XonXoffEnabled, flags);
    EXPECT_EQ(s.TriggerArmed, !flags);
    EXPECT_EQ(s.ChannelIdentityOn, flags);
    EXPECT_EQ(s.Strings.LengthCompensation, -2);
    EXPECT_EQ(s.Strings.ChecksumAlgorithm, 2);
    EXPECT_EQ(s.Trigger.PostTrigCount, 0x0123);
    EXPECT_EQ(s.Trigger.Flags, 0xE305);
    EXPECT_EQ(s.Trigger.ScreenField, 0x0007);
    EXPECT_EQ(s.Trigger.StringNumbers, 0x0A0B);
    EXPECT_EQ(s.NationalLanguage, 1);
    EXPECT_EQ(s.Strings.ChecksumAfter, 6);
    EXPECT_EQ(s.Trigger.Move, 0x0304);
    EXPECT_EQ(s.Trigger.MoveRange, 0x0908);

    record.Store(s);
    Bytes expected = file;
    PutText(expected, 0x0000, "V4.05 ");
    EXPECT_EQ(Saved(record), expected);
  }
}

TEST(ConfigRecord, TheDefaultsAreTheRecordOfAStartWithoutAFile) {
  Bytes b(kSize, 0);
  PutText(b, 0x0000, "V4.05 ");
  b[0x0009] = 9;   // 9600 baud
  b[0x000A] = 11;  // 8 data bits
  b[0x000B] = 14;  // no parity
  b[0x000C] = 16;  // 1 stop bit
  b[0x000D] = 0x0A;
  b[0x000E] = 3;  // DTR and RTS
  for (size_t n = 0; n < 76; ++n) {
    b[0x0010 + 276 * n + 260] = 1;  // the name is the single character FFh
    b[0x0010 + 276 * n + 261] = 0xFF;
  }
  Put16(b, 0x0012, 1);   // menu selection
  Put16(b, 0x0126, 10);  // split limit
  Put16(b, 0x5201, 1);   // current string
  Put16(b, 0x5203, 1);   // checksum start
  EXPECT_EQ(Saved(ConfigRecord()), b);
}

TEST(ConfigRecord, VersionsBelowTheOldestReadableAreRefused) {
  struct Case {
    std::string version;
    bool compatible;
  } cases[] = {
      {"V1.04L", true},
      {"V1.04 ", false},
      {"V4.05 ", true},
      {"V2.00 ", true},
      {"V1.04", false},
      {"V1.04M", true},
      {"V0.00 ", false},
      {"", false},
      // Bytes compare unsigned: a high byte is above every letter.
      {"V1.04\xE9", true},
  };
  for (const Case& c : cases) {
    Bytes file = GoldenRecord(true);
    PutText(file, 0, c.version);
    const ConfigRecord record = Load(file);
    EXPECT_EQ(record.Version(), c.version);
    EXPECT_EQ(ConfigRecord::IsCompatible(record.Version()), c.compatible) << c.version;
  }
}

TEST(ConfigRecord, ShortFilesHoldNoRecordAndLongOnesTheirFirstBytes) {
  EXPECT_FALSE(ConfigRecord::FromFile(Bytes(kSize - 1, 0x11)).has_value());
  EXPECT_FALSE(ConfigRecord::FromFile(Bytes{}).has_value());

  Bytes longer = GoldenRecord(false);
  longer.resize(kSize + 300, 0x5A);
  const ConfigRecord record = Load(longer);
  EXPECT_EQ(Saved(record), GoldenRecord(false));
}

TEST(ConfigRecord, SplitLimitAndCharacterDelayOutsideTheirLimitsAreReplacedAndSavedSo) {
  struct Case {
    uint16_t limit;
    int16_t limitLoaded;
    uint16_t delay;
    int16_t delayLoaded;
  } cases[] = {
      {9, 100, 0xFFFF, 0},   {10, 10, 0, 0},      {30000, 30000, 1000, 1000},
      {30001, 100, 1001, 0}, {5, 100, 0x8000, 0}, {0xFFF6, 100, 1, 1},
  };
  for (const Case& c : cases) {
    Bytes file = GoldenRecord(true);
    Put16(file, 0x0126, c.limit);
    Put16(file, 0x023A, c.delay);
    ConfigRecord record = Load(file);
    const ConfigSettings s = record.Settings();
    EXPECT_EQ(s.SplitLimitKb, c.limitLoaded) << c.limit;
    EXPECT_EQ(s.Transmit.CharDelayMs, c.delayLoaded) << c.delay;
    record.Store(s);
    EXPECT_EQ(record.Bytes()[0x0126] | record.Bytes()[0x0127] << 8,
              static_cast<uint16_t>(c.limitLoaded));
    EXPECT_EQ(record.Bytes()[0x023A] | record.Bytes()[0x023B] << 8,
              static_cast<uint16_t>(c.delayLoaded));
  }
}

// Values the analyzer would index tables with are made safe on loading; the bytes as read go
// back into a file as long as the setting is not changed.
TEST(ConfigRecord, UnsafeValuesLoadSafelyAndSaveBackAsTheyWere) {
  Bytes file = GoldenRecord(true);
  file[0x0007 + 0] = 5;
  Put16(file, 0x5201, 77);      // current string
  file[0x520D] = 5;             // display mode
  Put16(file, 0x5219, 5);       // checksum algorithm
  Put16(file, 0x5207, 0xFFFF);  // counter position -1
  Put16(file, 0x5209, 0);       // length position
  file[0x520B] = 0x80;          // file log
  file[0x0124] = 7;             // split file
  file[0x0010 + 260] = 200;     // entry 1 name length
  file[0x0000] = 40;            // version length
  ConfigRecord record = Load(file);
  ConfigSettings s = record.Settings();
  EXPECT_EQ(s.Strings.CurrentString, 1);
  EXPECT_EQ(s.Mode, display::DisplayMode::Hex);
  EXPECT_EQ(s.Strings.ChecksumAlgorithm, 0);
  EXPECT_EQ(s.Strings.CounterPosition, 0);
  EXPECT_EQ(s.Strings.LengthPosition, 0);
  EXPECT_TRUE(s.FileLogOn);
  EXPECT_TRUE(s.SplitFileOn);
  EXPECT_EQ(s.Strings.String(1).Name().size(), 15u);
  EXPECT_EQ(record.Version(), "V2.31a");

  for (const uint16_t current : {0, 77, 0xFFFF}) {
    Put16(file, 0x5201, current);
    EXPECT_EQ(Load(file).Settings().Strings.CurrentString, 1) << current;
  }
  Put16(file, 0x5201, 77);
  Put16(file, 0x5219, 0xFFFF);
  EXPECT_EQ(Load(file).Settings().Strings.ChecksumAlgorithm, 0);
  Put16(file, 0x5219, 5);

  record.Store(s);
  Bytes expected = file;
  PutText(expected, 0x0000, "V4.05 ");
  EXPECT_EQ(Saved(record), expected);

  // A setting changed is written as it stands.
  s.Strings.CurrentString = 12;
  s.Mode = display::DisplayMode::Tty;
  s.FileLogOn = false;
  record.Store(s);
  EXPECT_EQ(record.Bytes()[0x5201], 12);
  EXPECT_EQ(record.Bytes()[0x520D], 1);
  EXPECT_EQ(record.Bytes()[0x520B], 0);
  EXPECT_EQ(record.Bytes()[0x0124], 7);
}

// The round trip over random records: loading and saving unchanged settings gives the file's
// bytes but for the version and the two replaced limits, and reading again gives the same
// settings.
TEST(ConfigRecord, RandomRecordsSaveBackAsTheyWereRead) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    Bytes file(kSize);
    for (uint8_t& byte : file) byte = static_cast<uint8_t>(random());
    // Half of them with small values where settings live, so the in-range paths are taken.
    if (round % 2 == 0) {
      for (size_t offset : {0x0126, 0x023A, 0x5201, 0x5219}) Put16(file, offset, random() % 40);
      file[0x520D] = static_cast<uint8_t>(random() % 6);
    }
    ConfigRecord record = Load(file);
    const ConfigSettings s = record.Settings();
    record.Store(s);
    Bytes expected = file;
    PutText(expected, 0x0000, "V4.05 ");
    Put16(expected, 0x0126, static_cast<uint16_t>(s.SplitLimitKb));
    Put16(expected, 0x023A, static_cast<uint16_t>(s.Transmit.CharDelayMs));
    ASSERT_EQ(Saved(record), expected) << round;

    ConfigRecord again = record;
    again.Store(record.Settings());
    ASSERT_EQ(Saved(again), Saved(record)) << round;
  }
}

}  // namespace
}  // namespace veq::config
