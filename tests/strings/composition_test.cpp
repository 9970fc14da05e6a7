/*
 * Checks how a stored string becomes the bytes for the line: counter and length fields overwrite
 * characters at their positions, then a checksum over a chosen range is inserted. Most tests
 * describe a case as a Settings value, which TableWith turns into a fresh table with its text in
 * string 1, and compare the composed bytes whole. The rest call the checksum, counter and field
 * helpers directly. Positions count from 1, and L in the comments is the length of the text.
 */
#include "strings/Composition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/StringTable.h"

namespace veq::strings {
namespace {

using Bytes = std::vector<uint8_t>;

// The composed string stays in a named local so that both iterators point into the same object;
// the copy returned then outlives it.
Bytes Composed(const StringTable& table, int n) {
  const ComposedString composed = ComposeString(table, n);
  return {composed.Bytes().begin(), composed.Bytes().end()};
}

Bytes Checksum(const StringTable& table, std::string_view text, int lastPosition) {
  const ChecksumBytes sum = StringChecksum(table, text, lastPosition);
  return {sum.Bytes().begin(), sum.Bytes().end()};
}

// Built from a range, not from a pointer, so that a 00 byte does not end the text.
std::string Text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The settings of a case; the defaults are those of a fresh table.
struct Settings {
  // Start is a position counted from the front, while end and after are distances back from L. The
  // defaults thus cover the whole text and put the checksum behind its last character; 0 for the
  // counter or length position means no such field.
  int16_t start = 1, end = 0, after = 0, counterPos = 0, lengthPos = 0, compensation = 0;
  int algorithm = 1;
  uint8_t counter = 0;
  bool checksumOn = false;
};

StringTable TableWith(const Bytes& text, const Settings& s) {
  StringTable table;
  table.ChecksumStart = s.start;
  table.ChecksumEnd = s.end;
  table.ChecksumAfter = s.after;
  table.CounterPosition = s.counterPos;
  table.LengthPosition = s.lengthPos;
  table.LengthCompensation = s.compensation;
  // The case gives the algorithm number counted from 1, but the table stores it from 0: number 3,
  // ADD, is stored as 2.
  table.ChecksumAlgorithm = static_cast<int16_t>(s.algorithm - 1);
  table.TransmissionCounter = s.counter;
  table.String(1).SetText(Text(text));
  table.String(1).ChecksumOn = s.checksumOn ? 1 : 0;
  return table;
}

// STX, the placeholders N and L, a b c, ETX; checksum over 2 to L-1, counter in 2, length in 3.
const Bytes kExample = {0x02, 0x4E, 0x4C, 0x61, 0x62, 0x63, 0x03};
// With 7 characters, the checksum covers positions 2 to 6, leaving out STX and ETX. The length
// field then reads 8, as it counts the checksum byte too, and XOR gives 00 ^ 08 ^ 61 ^ 62 ^ 63 =
// 68.
Settings Example(int algorithm = 1) {
  Settings s;
  s.start = 2;
  s.end = 1;
  s.counterPos = 2;
  s.lengthPos = 3;
  s.algorithm = algorithm;
  s.checksumOn = true;
  return s;
}

TEST(ComposeString, ProducesTheLineBytesOfEachCase) {
  struct Case {
    const char* what;
    Bytes text;
    Settings settings;
    Bytes expected;
  };
  // The counter lies inside the covered range, so raising it from 0 to 1 also changes the checksum
  // from 68 to 69.
  Settings next = Example();
  next.counter = 1;
  Settings afterOne = Example();
  afterOne.after = 1;
  Settings noChecksum = Example();
  noChecksum.checksumOn = false;
  Settings plain;
  plain.checksumOn = true;
  Settings emptyOn = Example();
  // When both fields claim one position, the length wins: 41 42 43 becomes 41 03 43, and the
  // counter's 77 is not sent.
  Settings samePos;
  samePos.counterPos = 2;
  samePos.lengthPos = 2;
  samePos.counter = 0x77;
  // The checksum would go behind position 7 - 7 = 0, which does not exist, so no byte is inserted.
  // The length field still says 8, because it follows the checksum switch and not the insertion.
  Settings afterAtLength = Example();
  afterAtLength.after = 7;
  Settings afterBeyond = Example();
  afterBeyond.after = 9;
  Settings noCounter = Example();
  noCounter.counterPos = 0;
  noCounter.counter = 5;
  // A compensation of 8 is more than the 7 characters, so the placeholder 4C stays and enters the
  // checksum: 4C ^ 61 ^ 62 ^ 63 = 2C.
  Settings overCompensated = Example();
  overCompensated.compensation = 8;
  Settings compensated = Example();
  compensated.compensation = 2;
  // A start of exactly 0 covers nothing and leaves the checksum at 00, unlike a negative start,
  // which counts from the first position.
  Settings startOff = Example();
  startOff.start = 0;
  Settings shortText = Example();
  shortText.counterPos = 5;
  shortText.lengthPos = 6;
  // XOR with a rotation to the right after each byte: 61 becomes B0, B0 ^ 62 = D2 becomes 69, and
  // 69 ^ 63 = 0A becomes 05.
  Settings plainXorRor = plain;
  plainXorRor.algorithm = 2;
  Settings plainAdd = plain;
  plainAdd.algorithm = 3;

  const Case cases[] = {
      {"example, XOR", kExample, Example(1), {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x68}},
      {"example, XOR and ROR",
       kExample,
       Example(2),
       {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x85}},
      {"example, ADD", kExample, Example(3), {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x2E}},
      {"next counter", kExample, next, {0x02, 0x01, 0x08, 0x61, 0x62, 0x63, 0x03, 0x69}},
      {"checksum after L-1", kExample, afterOne, {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x68, 0x03}},
      {"checksum off", kExample, noChecksum, {0x02, 0x00, 0x07, 0x61, 0x62, 0x63, 0x03}},
      {"abc XOR", {0x61, 0x62, 0x63}, plain, {0x61, 0x62, 0x63, 0x60}},
      {"abc XOR and ROR", {0x61, 0x62, 0x63}, plainXorRor, {0x61, 0x62, 0x63, 0x05}},
      {"abc ADD", {0x61, 0x62, 0x63}, plainAdd, {0x61, 0x62, 0x63, 0x26}},
      {"empty with checksum on", {}, emptyOn, {}},
      {"counter and length in one position", {0x41, 0x42, 0x43}, samePos, {0x41, 0x03, 0x43}},
      {"checksum after at the length",
       kExample,
       afterAtLength,
       {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03}},
      {"checksum after beyond the length",
       kExample,
       afterBeyond,
       {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03}},
      {"no counter position",
       kExample,
       noCounter,
       {0x02, 0x4E, 0x08, 0x61, 0x62, 0x63, 0x03, 0x26}},
      {"length below the compensation",
       kExample,
       overCompensated,
       {0x02, 0x00, 0x4C, 0x61, 0x62, 0x63, 0x03, 0x2C}},
      {"compensation", kExample, compensated, {0x02, 0x00, 0x06, 0x61, 0x62, 0x63, 0x03, 0x66}},
      {"no position covered", kExample, startOff, {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x00}},
      {"positions beyond the text", {0x31, 0x32, 0x33}, shortText, {0x31, 0x32, 0x33, 0x32}},
  };
  for (const Case& c : cases) {
    const StringTable table = TableWith(c.text, c.settings);
    EXPECT_EQ(Composed(table, 1), c.expected) << c.what;
  }
}

TEST(ComposeString, DamagedSettingsNeverReachOutsideTheText) {
  struct Case {
    const char* what;
    Settings settings;
    Bytes expected;
  };
  Settings negativePositions = Example();
  negativePositions.counterPos = -1;
  negativePositions.lengthPos = -300;
  Settings badAlgorithm = Example();
  badAlgorithm.algorithm = 7;
  // Minus 2 asks for a place behind position 7 + 2 = 9, past the end, so no checksum is inserted
  // while the length field still counts one.
  Settings negativeAfter = Example();
  negativeAfter.after = -2;
  Settings negativeStart = Example();
  // The end works out as 7 + 5 = 12 and is held to 7, so all seven bytes are covered: 68 from the
  // middle five, then ^ 02 ^ 03 gives 69.
  negativeStart.start = -5;
  negativeStart.end = -5;
  const Case cases[] = {
      {"positions below 1 are none",
       negativePositions,
       {0x02, 0x4E, 0x4C, 0x61, 0x62, 0x63, 0x03, 0x62}},
      {"an unknown algorithm is XOR",
       badAlgorithm,
       {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x68}},
      {"checksum after beyond the end", negativeAfter, {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03}},
      {"start below 1 covers from the first",
       negativeStart,
       {0x02, 0x00, 0x08, 0x61, 0x62, 0x63, 0x03, 0x69}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Composed(TableWith(kExample, c.settings), 1), c.expected) << c.what;
  }
  // A number outside the table is string 1, and so is a damaged current string.
  StringTable table = TableWith(kExample, Example());
  // Strings are numbered 1 to 76, so 0 and 77 are the nearest numbers on either side of the valid
  // range.
  EXPECT_EQ(Composed(table, 0), Composed(table, 1));
  EXPECT_EQ(Composed(table, 77), Composed(table, 1));
  table.CurrentString = 0;
  EXPECT_EQ(CurrentStringNumber(table), 1);
  table.CurrentString = 77;
  EXPECT_EQ(CurrentStringNumber(table), 1);
  table.CurrentString = 76;
  EXPECT_EQ(CurrentStringNumber(table), 76);
}

TEST(ComposeString, AFullStringWithEveryFieldComposesTo256Bytes) {
  Bytes text(255, 0x55);
  Settings s;
  s.counterPos = 255;
  s.lengthPos = 1;
  s.counter = 0xAB;
  s.checksumOn = true;
  s.algorithm = 3;
  const Bytes out = Composed(TableWith(text, s), 1);
  ASSERT_EQ(out.size(), 256u);
  // 255 + 1 for the checksum byte wraps to 0.
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[254], 0xAB);
  // 253 bytes of 55h, the length field 00 and the counter AB, added.
  EXPECT_EQ(out[255], static_cast<uint8_t>(253 * 0x55 + 0xAB));
  // A text of 255 characters is stored whole.
  const StringTable table = TableWith(text, s);
  EXPECT_EQ(table.String(1).Text(), Text(text));
}

// The two CRCs take two bytes at the checksum's place, each in its own order, and the length
// field counts both.
TEST(ComposeString, CrcKindsInsertTwoBytesInTheirOrder) {
  struct Case {
    const char* what;
    Bytes text;
    Settings settings;
    Bytes expected;
  };
  Settings modbus;
  modbus.checksumOn = true;
  modbus.algorithm = kChecksumCrc16Modbus;
  Settings ccitt = modbus;
  ccitt.algorithm = kChecksumCrc16CcittFalse;
  // The covered range is still 2 to 6, so the CRC equals that of the case without the shift; just
  // its place before the ETX differs.
  Settings modbusAfterOne = Example(kChecksumCrc16Modbus);
  modbusAfterOne.after = 1;
  Settings noneCovered = ccitt;
  noneCovered.start = 0;
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // Takes the text by value, so the check string shared by two cases stays as it is.
  auto with = [](Bytes text, std::initializer_list<uint8_t> tail) {
    text.insert(text.end(), tail);
    return text;
  };
  const Case cases[] = {
      {"Modbus read holding registers",
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x02},
       modbus,
       {0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}},
      {"MODBUS check value 4B37h, low byte first", check, modbus, with(check, {0x37, 0x4B})},
      {"CCITT-FALSE check value 29B1h, high byte first", check, ccitt, with(check, {0x29, 0xB1})},
      {"example: the length field counts two bytes",
       kExample,
       Example(kChecksumCrc16Modbus),
       {0x02, 0x00, 0x09, 0x61, 0x62, 0x63, 0x03, 0x1F, 0x0B}},
      {"example, CCITT-FALSE",
       kExample,
       Example(kChecksumCrc16CcittFalse),
       {0x02, 0x00, 0x09, 0x61, 0x62, 0x63, 0x03, 0x7F, 0xAD}},
      {"inserted after L-1",
       kExample,
       modbusAfterOne,
       {0x02, 0x00, 0x09, 0x61, 0x62, 0x63, 0x1F, 0x0B, 0x03}},
      {"no position covered: the initial value", {0x41}, noneCovered, {0x41, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Composed(TableWith(c.text, c.settings), 1), c.expected) << c.what;
  }

  Settings full = modbus;
  full.lengthPos = 1;
  full.counterPos = 255;
  full.counter = 0xAB;
  const Bytes out = Composed(TableWith(Bytes(255, 0x55), full), 1);
  ASSERT_EQ(out.size(), 257u);
  // 255 + 2 wraps to 1.
  EXPECT_EQ(out[0], 0x01);
  // Low byte first, as for the other Modbus cases: the CRC is 6F0Ah.
  EXPECT_EQ(out[255], 0x0A);
  EXPECT_EQ(out[256], 0x6F);
}

TEST(StringChecksum, CoversOnlyPositionsUpToTheLastGiven) {
  StringTable table;
  table.ChecksumStart = 2;
  table.ChecksumEnd = 1;
  // The explicit size is needed because the second byte is 00, where a plain C string would end.
  const std::string text("\x02\x00\x08\x61\x62\x63\x03", 7);
  EXPECT_EQ(Checksum(table, text, 7), Bytes{0x68});
  // A last position past the text changes nothing: the range already ends at 7 - 1 = 6.
  EXPECT_EQ(Checksum(table, text, 255), Bytes{0x68});
  // Positions 2 to 3 only.
  EXPECT_EQ(Checksum(table, text, 3), Bytes{0x08});
  // The range starts at 2, so a last position of 1 leaves it empty, and the same 00 results as for
  // an empty text below.
  EXPECT_EQ(Checksum(table, text, 1), Bytes{0x00});
  SetChecksumAlgorithmNumber(table, 3);
  EXPECT_EQ(ChecksumAlgorithmNumber(table), 3);
  EXPECT_EQ(table.ChecksumAlgorithm, 2);
  EXPECT_EQ(Checksum(table, text, 7), Bytes{0x2E});
  EXPECT_EQ(Checksum(table, "", 7), Bytes{0x00});
  // The CRCs are stored as the codes after the three bytes' kinds.
  SetChecksumAlgorithmNumber(table, kChecksumCrc16CcittFalse);
  EXPECT_EQ(table.ChecksumAlgorithm, 4);
  EXPECT_EQ(Checksum(table, text, 3), (Bytes{0x9C, 0x07}));
  // Numbers run from 1 to 5; 6 is outside them and falls back to the code for XOR.
  SetChecksumAlgorithmNumber(table, 6);
  EXPECT_EQ(table.ChecksumAlgorithm, 0);
}

TEST(AdvanceTransmissionCounter, RunsThroughEveryValueAndWrapsOnlyWithACounterPosition) {
  StringTable table = TableWith(kExample, Example());
  std::vector<uint8_t> seen;
  // Composing reads the counter and does not move it; it takes the separate call to advance. 257
  // rounds show 0 to 255 and then 0 again, and leave the counter at 1.
  for (int i = 0; i < 257; ++i) {
    seen.push_back(Composed(table, 1)[1]);
    AdvanceTransmissionCounter(table);
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(seen[256], 0);
  EXPECT_EQ(table.TransmissionCounter, 1);

  for (const int16_t none : {int16_t{0}, int16_t{-3}}) {
    table.CounterPosition = none;
    AdvanceTransmissionCounter(table);
    EXPECT_EQ(table.TransmissionCounter, 1) << none;
  }
}

TEST(PlaceFields, LengthFirstThenCounterAsTheEditorShowsThem) {
  StringTable table;
  table.CounterPosition = 1;
  table.LengthPosition = 1;
  table.TransmissionCounter = 9;
  uint8_t text[] = {'a', 'b', 'c'};
  // Three characters plus the checksum byte announced by the true argument make 4.
  PlaceLengthField(table, true, text);
  EXPECT_EQ(text[0], 4);
  // Called second, the counter overwrites the length here, the opposite of what composing the same
  // settings yields.
  PlaceCounter(table, text);
  EXPECT_EQ(text[0], 9);
  // The composed byte there stays the length field.
  table.String(1).SetText("abc");
  table.String(1).ChecksumOn = 1;
  EXPECT_EQ(Composed(table, 1)[0], 4);
}

}  // namespace
}  // namespace veq::strings
