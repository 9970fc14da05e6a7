/*
 * Converts between the fixed byte image of a configuration file and the ConfigSettings the rest of
 * the program uses. Encode turns settings into a complete image through Writer, and Settings reads
 * one back through Reader, replacing values out of range. Both share the offset table, so an
 * offset must mean the same field in each. Store encodes the new settings and those the record
 * already gives, then copies over only the stretches that differ or are marked to be written
 * regardless. The image is therefore the lasting state, and bytes the program reads differently
 * from how they stand survive a save.
 */
#include "config/ConfigRecord.h"

#include <algorithm>
#include <cstring>

#include "platform/Version.h"
#include "strings/Composition.h"

namespace veq::config {
namespace {

// Offsets in the record.
constexpr size_t kVersion = 0x0000;
constexpr size_t kSetupField = 0x0007;
constexpr size_t kPortCode = 0x0008;
constexpr size_t kBaudCode = 0x0009;
constexpr size_t kDataBitsCode = 0x000A;
constexpr size_t kParityCode = 0x000B;
constexpr size_t kStopBitsCode = 0x000C;
constexpr size_t kNewlineChar = 0x000D;
constexpr size_t kModemControlBits = 0x000E;
constexpr size_t kRtsCtsMode = 0x000F;
constexpr size_t kEntries = 0x0010;
// This and the next two offsets lie inside the string block. The block is 0x51F0 = 20976 bytes,
// 276 for each of 76 strings, so entry 2 begins at 0x0124 and entry 3 at 0x0238.
constexpr size_t kSplitFileOn = 0x0124;   // entry 2, spare byte
constexpr size_t kSplitLimitKb = 0x0126;  // entry 2, spare word
constexpr size_t kCharDelayMs = 0x023A;   // entry 3, spare word
constexpr size_t kHexProgramming = 0x5200;
constexpr size_t kCurrentString = 0x5201;
constexpr size_t kChecksumStart = 0x5203;
constexpr size_t kChecksumEnd = 0x5205;
constexpr size_t kCounterPosition = 0x5207;
constexpr size_t kLengthPosition = 0x5209;
constexpr size_t kFileLogOn = 0x520B;
constexpr size_t kPrinterLogOn = 0x520C;
constexpr size_t kDisplayMode = 0x520D;
constexpr size_t kTimestampsOn = 0x520E;
constexpr size_t kChangesOnly = 0x520F;
constexpr size_t kSecondaryOn = 0x5210;
constexpr size_t kBinaryLogOn = 0x5211;
constexpr size_t kControlCharsOn = 0x5212;
constexpr size_t kNewlineBefore = 0x5213;
constexpr size_t kXonXoffEnabled = 0x5214;
constexpr size_t kTriggerArmed = 0x5215;
constexpr size_t kChannelIdentityOn = 0x5216;
constexpr size_t kLengthCompensation = 0x5217;
constexpr size_t kChecksumAlgorithm = 0x5219;
constexpr size_t kTriggerWord1 = 0x521B;
constexpr size_t kTriggerWord2 = 0x521D;
constexpr size_t kTriggerScreenField = 0x521F;
constexpr size_t kTriggerWord3 = 0x5221;
constexpr size_t kNationalLanguage = 0x5223;
// Belongs to the strings although it lies between trigger words. The positions are the file
// format, so moving one for tidiness would misread files already saved.
constexpr size_t kChecksumAfter = 0x5225;
constexpr size_t kTriggerWord4 = 0x5227;
constexpr size_t kTriggerWord5 = 0x5229;
// One past the last byte: the word at 0x5229 fills 0x5229 and 0x522A, and 0x522B is 21035.
constexpr size_t kEnd = 0x522B;
static_assert(kEnd == kConfigRecordBytes);
static_assert(kEntries + sizeof(strings::StringEntries) == kHexProgramming);

constexpr uint8_t kLastDisplayMode = static_cast<uint8_t>(display::DisplayMode::TtyNoNewline);
// The table stores an algorithm's number less one.
constexpr int16_t kLastChecksumCode = strings::kLastChecksumAlgorithm - 1;

// One stretch of the record that a setting (or the strings) owns. The stretches of `Store` tile
// the record; `asStands` ones are written as the setting stands, the others only when the
// setting changed from what the record gave.
struct Stretch {
  size_t offset;
  size_t width;
  // True for the version, the setup field, the string block, the split limit and the character
  // delay. The string bytes are read without change, so writing them back loses nothing.
  bool asStands;
};

// Kept in offset order without gaps. A setting given a place of its own inside a wider stretch
// needs that stretch split around it, as the string block is split here.
constexpr Stretch kStretches[] = {
    {kVersion, 7, true},
    {kSetupField, 1, true},
    {kPortCode, 1, false},
    {kBaudCode, 1, false},
    {kDataBitsCode, 1, false},
    {kParityCode, 1, false},
    {kStopBitsCode, 1, false},
    {kNewlineChar, 1, false},
    {kModemControlBits, 1, false},
    {kRtsCtsMode, 1, false},
    // The strings are stored as they are; the spares of entries 2 and 3 are settings of their
    // own.
    {kEntries, kSplitFileOn - kEntries, true},
    {kSplitFileOn, 1, false},
    {kSplitFileOn + 1, kSplitLimitKb - kSplitFileOn - 1, true},
    {kSplitLimitKb, 2, true},
    {kSplitLimitKb + 2, kCharDelayMs - kSplitLimitKb - 2, true},
    {kCharDelayMs, 2, true},
    {kCharDelayMs + 2, kHexProgramming - kCharDelayMs - 2, true},
    {kHexProgramming, 1, false},
    {kCurrentString, 2, false},
    {kChecksumStart, 2, false},
    {kChecksumEnd, 2, false},
    {kCounterPosition, 2, false},
    {kLengthPosition, 2, false},
    {kFileLogOn, 1, false},
    {kPrinterLogOn, 1, false},
    {kDisplayMode, 1, false},
    {kTimestampsOn, 1, false},
    {kChangesOnly, 1, false},
    {kSecondaryOn, 1, false},
    {kBinaryLogOn, 1, false},
    {kControlCharsOn, 1, false},
    {kNewlineBefore, 1, false},
    {kXonXoffEnabled, 1, false},
    {kTriggerArmed, 1, false},
    {kChannelIdentityOn, 1, false},
    {kLengthCompensation, 2, false},
    {kChecksumAlgorithm, 2, false},
    {kTriggerWord1, 2, false},
    {kTriggerWord2, 2, false},
    {kTriggerScreenField, 2, false},
    {kTriggerWord3, 2, false},
    {kNationalLanguage, 2, false},
    {kChecksumAfter, 2, false},
    {kTriggerWord4, 2, false},
    {kTriggerWord5, 2, false},
};

// Each stretch must start where the one before ended: the version covers 0 to 6, so the next must
// begin at 7. Store copies only by this table, so a byte left out would never be saved. The
// assertion below makes a gap, an overlap or a short table a compile error.
constexpr bool StretchesTileTheRecord() {
  size_t next = 0;
  for (const Stretch& stretch : kStretches) {
    if (stretch.offset != next || stretch.width == 0) return false;
    next += stretch.width;
  }
  return next == kConfigRecordBytes;
}
static_assert(StretchesTileTheRecord());

class Writer {
 public:
  explicit Writer(ConfigRecord::Image& image) : image_(image) {}
  void Byte(size_t offset, uint8_t value) { image_[offset] = value; }
  void Flag(size_t offset, bool on) { image_[offset] = on ? 1 : 0; }
  // Low byte first whatever the machine's own order: 0x1234 is stored as 34 12. It also writes
  // offset + 1, so the offset must be at most kEnd - 2.
  void Word(size_t offset, uint16_t value) {
    image_[offset] = static_cast<uint8_t>(value & 0xFF);
    image_[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  void Signed(size_t offset, int16_t value) { Word(offset, static_cast<uint16_t>(value)); }

 private:
  ConfigRecord::Image& image_;
};

class Reader {
 public:
  explicit Reader(const ConfigRecord::Image& image) : image_(image) {}
  uint8_t Byte(size_t offset) const { return image_[offset]; }
  bool Flag(size_t offset) const { return image_[offset] != 0; }
  uint16_t Word(size_t offset) const {
    // The bytes are widened to int before the shift, so the high byte is not lost; 34 12 gives
    // 0x1234 again.
    return static_cast<uint16_t>(image_[offset] | (image_[offset + 1] << 8));
  }
  int16_t Signed(size_t offset) const { return static_cast<int16_t>(Word(offset)); }

 private:
  const ConfigRecord::Image& image_;
};

// The result depends on nothing but the settings and the program version. Store needs that: equal
// settings must give equal bytes, or unchanged fields would look changed.
ConfigRecord::Image Encode(const ConfigSettings& s) {
  ConfigRecord::Image image{};
  Writer w(image);
  // Cut to 6 characters so that length and text end at byte 6, just before the setup field. A
  // shorter text leaves zeros behind it.
  const std::string_view version = platform::kVersionText.substr(0, kConfigVersionMax);
  w.Byte(kVersion, static_cast<uint8_t>(version.size()));
  std::copy(version.begin(), version.end(), image.begin() + kVersion + 1);
  w.Byte(kSetupField, s.Comm.SetupField);
  w.Byte(kPortCode, s.Comm.codes.PortCode);
  w.Byte(kBaudCode, s.Comm.codes.BaudCode);
  w.Byte(kDataBitsCode, s.Comm.codes.DataBitsCode);
  w.Byte(kParityCode, s.Comm.codes.ParityCode);
  w.Byte(kStopBitsCode, s.Comm.codes.StopBitsCode);
  w.Byte(kNewlineChar, s.Comm.NewlineChar);
  w.Byte(kModemControlBits, s.Transmit.ModemControlBits);
  w.Flag(kRtsCtsMode, s.Transmit.RtsCtsMode);

  const strings::StringTable& t = s.Strings;
  // Must come before the three writes that follow: it copies the whole block, spares included, and
  // would otherwise overwrite the split switch, the split limit and the character delay.
  std::memcpy(image.data() + kEntries, t.Entries.data(), sizeof t.Entries);
  w.Flag(kSplitFileOn, s.SplitFileOn);
  w.Signed(kSplitLimitKb, s.SplitLimitKb);
  w.Signed(kCharDelayMs, s.Transmit.CharDelayMs);

  w.Flag(kHexProgramming, t.HexProgramming);
  w.Word(kCurrentString, t.CurrentString);
  w.Signed(kChecksumStart, t.ChecksumStart);
  w.Signed(kChecksumEnd, t.ChecksumEnd);
  w.Signed(kCounterPosition, t.CounterPosition);
  w.Signed(kLengthPosition, t.LengthPosition);
  w.Flag(kFileLogOn, s.FileLogOn);
  w.Flag(kPrinterLogOn, s.PrinterLogOn);
  w.Byte(kDisplayMode, static_cast<uint8_t>(s.Mode));
  w.Flag(kTimestampsOn, s.TimestampsOn);
  w.Flag(kChangesOnly, s.ChangesOnly);
  w.Flag(kSecondaryOn, s.SecondaryOn);
  w.Flag(kBinaryLogOn, s.BinaryLogOn);
  w.Flag(kControlCharsOn, s.ControlCharsOn);
  w.Flag(kNewlineBefore, s.Comm.NewlineBefore);
  w.Flag(kXonXoffEnabled, s.Transmit.XonXoffEnabled);
  w.Flag(kTriggerArmed, s.TriggerArmed);
  w.Flag(kChannelIdentityOn, s.ChannelIdentityOn);
  w.Signed(kLengthCompensation, t.LengthCompensation);
  w.Signed(kChecksumAlgorithm, t.ChecksumAlgorithm);
  w.Word(kTriggerWord1, s.Trigger.PostTrigCount);
  w.Word(kTriggerWord2, s.Trigger.Flags);
  w.Word(kTriggerScreenField, s.Trigger.ScreenField);
  w.Word(kTriggerWord3, s.Trigger.StringNumbers);
  w.Word(kNationalLanguage, s.NationalLanguage);
  w.Signed(kChecksumAfter, t.ChecksumAfter);
  w.Word(kTriggerWord4, s.Trigger.Move);
  w.Word(kTriggerWord5, s.Trigger.MoveRange);
  return image;
}

// A position below 1 would point before the string: none.
int16_t Position(int16_t value) {
  // So -5 and 0 both give 0, while 1 stays 1.
  return value < 1 ? 0 : value;
}

}  // namespace

// A fresh record carries nothing from a file read earlier, which is how ApplyDefaults drops the
// old bytes by assigning one.
ConfigRecord::ConfigRecord() : image_(Encode(ConfigSettings{})) {}

std::optional<ConfigRecord> ConfigRecord::FromFile(std::span<const uint8_t> bytes) {
  // An empty file ends here too. Bytes beyond the record are ignored, and the version is not
  // looked at: ReadConfig checks it before it uses the settings.
  if (bytes.size() < kConfigRecordBytes) return std::nullopt;
  Image image;
  std::copy_n(bytes.begin(), kConfigRecordBytes, image.begin());
  return ConfigRecord(image);
}

std::string ConfigRecord::Version() const {
  // The length byte comes from the file and can be up to 255; a value of 200 still gives 6
  // characters. A length of 0 gives an empty text, which IsCompatible refuses.
  const size_t length = std::min<size_t>(image_[kVersion], kConfigVersionMax);
  return std::string(reinterpret_cast<const char*>(image_.data() + kVersion + 1), length);
}

bool ConfigRecord::IsCompatible(std::string_view version) {
  // char_traits<char> compares as unsigned bytes.
  return version.compare(kOldestConfigVersion) >= 0;
}

// Replacements go only into the returned settings; the image keeps the file's own bytes until
// Store.
ConfigSettings ConfigRecord::Settings() const {
  const Reader r(image_);
  ConfigSettings s;
  s.Comm.SetupField = r.Byte(kSetupField);
  s.Comm.codes.PortCode = r.Byte(kPortCode);
  s.Comm.codes.BaudCode = r.Byte(kBaudCode);
  s.Comm.codes.DataBitsCode = r.Byte(kDataBitsCode);
  s.Comm.codes.ParityCode = r.Byte(kParityCode);
  s.Comm.codes.StopBitsCode = r.Byte(kStopBitsCode);
  s.Comm.NewlineChar = r.Byte(kNewlineChar);
  s.Transmit.ModemControlBits = r.Byte(kModemControlBits);
  s.Transmit.RtsCtsMode = r.Flag(kRtsCtsMode);
  s.Comm.NewlineBefore = r.Flag(kNewlineBefore);

  strings::StringTable& t = s.Strings;
  std::memcpy(t.Entries.data(), image_.data() + kEntries, sizeof t.Entries);
  t.HexProgramming = r.Flag(kHexProgramming);
  const uint16_t current = r.Word(kCurrentString);
  // Both 0 and 77 become 1.
  t.CurrentString = current >= 1 && current <= strings::kStringCount ? current : 1;
  t.ChecksumStart = r.Signed(kChecksumStart);
  t.ChecksumEnd = r.Signed(kChecksumEnd);
  t.ChecksumAfter = r.Signed(kChecksumAfter);
  t.CounterPosition = Position(r.Signed(kCounterPosition));
  t.LengthPosition = Position(r.Signed(kLengthPosition));
  t.LengthCompensation = r.Signed(kLengthCompensation);
  const int16_t algorithm = r.Signed(kChecksumAlgorithm);
  // The value is signed, so FF FF reads as -1 and needs the lower test.
  t.ChecksumAlgorithm = algorithm >= 0 && algorithm <= kLastChecksumCode ? algorithm : 0;

  s.FileLogOn = r.Flag(kFileLogOn);
  s.PrinterLogOn = r.Flag(kPrinterLogOn);
  s.BinaryLogOn = r.Flag(kBinaryLogOn);
  s.SplitFileOn = r.Flag(kSplitFileOn);
  const int16_t limit = r.Signed(kSplitLimitKb);
  // A replacement made here reaches the file at the next save even if the user changes nothing,
  // because Store writes this stretch as it stands.
  s.SplitLimitKb = limit >= logging::kSplitLimitMinKb && limit <= logging::kSplitLimitMaxKb
                       ? limit
                       : kSplitLimitReplacementKb;
  s.ChangesOnly = r.Flag(kChangesOnly);
  const uint8_t mode = r.Byte(kDisplayMode);
  // Checked as a number before the cast, so no value outside the enumeration gets out. A stored 5
  // shows as Hex, and the byte stays 5 for as long as the mode is Hex.
  s.Mode = mode <= kLastDisplayMode ? static_cast<display::DisplayMode>(mode)
                                    : display::DisplayMode::Hex;
  s.TimestampsOn = r.Flag(kTimestampsOn);
  s.ControlCharsOn = r.Flag(kControlCharsOn);
  s.ChannelIdentityOn = r.Flag(kChannelIdentityOn);
  s.NationalLanguage = r.Word(kNationalLanguage);
  s.SecondaryOn = r.Flag(kSecondaryOn);
  s.Transmit.XonXoffEnabled = r.Flag(kXonXoffEnabled);
  s.TriggerArmed = r.Flag(kTriggerArmed);
  // The trigger words are passed on raw. CurrentSettings later compares them with what the trigger
  // engine holds, to keep bits the engine does not use.
  s.Trigger.PostTrigCount = r.Word(kTriggerWord1);
  s.Trigger.Flags = r.Word(kTriggerWord2);
  s.Trigger.ScreenField = r.Word(kTriggerScreenField);
  s.Trigger.StringNumbers = r.Word(kTriggerWord3);
  s.Trigger.Move = r.Word(kTriggerWord4);
  s.Trigger.MoveRange = r.Word(kTriggerWord5);
  const int16_t delay = r.Signed(kCharDelayMs);
  s.Transmit.CharDelayMs = delay >= 0 && delay <= transmit::kCharDelayMaxMs ? delay : 0;
  return s;
}

void ConfigRecord::Store(const ConfigSettings& settings) {
  const Image wanted = Encode(settings);
  // Taken before the loop changes the image, since Settings reads from it. These are the bytes the
  // record would have if it held only what the program understood.
  const Image asRead = Encode(Settings());
  for (const Stretch& stretch : kStretches) {
    const auto from = wanted.begin() + static_cast<std::ptrdiff_t>(stretch.offset);
    const auto to = from + static_cast<std::ptrdiff_t>(stretch.width);
    // Compares setting with setting, not with the raw image. A switch stored as 7 reads as on and
    // encodes as 1 on both sides, so the 7 stays; turned off, the new side is 0 and replaces it.
    if (stretch.asStands ||
        !std::equal(from, to, asRead.begin() + static_cast<std::ptrdiff_t>(stretch.offset))) {
      std::copy(from, to, image_.begin() + static_cast<std::ptrdiff_t>(stretch.offset));
    }
  }
}

}  // namespace veq::config
