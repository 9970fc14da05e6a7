#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "display/CommSettings.h"
#include "display/DisplaySettings.h"
#include "logging/LogWriter.h"
#include "strings/StringTable.h"
#include "transmit/settings/TransmitSettings.h"
#include "trigger/TriggerSettings.h"

namespace veq::config {

constexpr size_t kConfigRecordBytes = 21035;
// Files saved by versions before this one lay the record out otherwise.
constexpr std::string_view kOldestConfigVersion = "V1.04L";
// What a file too short to hold a record counts as: older than every version.
constexpr std::string_view kUnreadableConfigVersion = "V0.00 ";
constexpr size_t kConfigVersionMax = 6;
// A loaded split limit outside its limits becomes this.
constexpr int16_t kSplitLimitReplacementKb = 100;

// Every saved setting, as the analyzer uses it. Its defaults are those of a start without a
// configuration file.
struct ConfigSettings {
  // The line and the newline; SetupField as stored.
  display::CommSettings Comm;
  // The modem outputs, the handshakes and the character delay; the modem status is not saved.
  transmit::TransmitSettings Transmit;
  // The strings with their shared settings and the menu's two settings in entry 1's spares;
  // the transmission counter is not saved.
  strings::StringTable Strings;
  bool FileLogOn = false;
  bool PrinterLogOn = false;
  bool BinaryLogOn = false;
  bool SplitFileOn = false;
  int16_t SplitLimitKb = logging::kSplitLimitMinKb;
  bool ChangesOnly = false;
  display::DisplayMode Mode = display::DisplayMode::Hex;
  bool TimestampsOn = false;
  bool ControlCharsOn = false;
  bool ChannelIdentityOn = false;
  uint16_t NationalLanguage = 0;
  bool SecondaryOn = false;
  bool TriggerArmed = false;
  // The trigger's settings in their saved form.
  trigger::TriggerWords Trigger;
};

// The 21035-byte configuration record, the whole of a configuration file: 16-bit
// little-endian words, texts as a length byte and CP437 characters, no padding. The image is
// kept as it was read, so that bytes no setting owns (spares, unknown bits, values the
// analyzer reads otherwise than they stand) go back into the file unchanged.
class ConfigRecord {
 public:
  using Image = std::array<uint8_t, kConfigRecordBytes>;

  // The record of the defaults, saved by this version.
  ConfigRecord();

  // A file's first 21035 bytes; nullopt when the file is shorter.
  static std::optional<ConfigRecord> FromFile(std::span<const uint8_t> bytes);

  // The version text of the program that saved the record, at most 6 characters.
  std::string Version() const;
  // Not older than V1.04L, compared byte by byte, a shorter text below a longer one it begins.
  static bool IsCompatible(std::string_view version);

  // The settings the record holds, made safe to use: a string number outside 1 to 76 is 1, a
  // display mode above 4 HEX, a checksum algorithm outside 0 to 4 the first, a counter or
  // length position below 1 none (0), any boolean byte other than 0 true, and the split limit
  // and the character delay outside their limits their replacements.
  ConfigSettings Settings() const;

  // Saves the settings into the record under this version. A field whose setting is still
  // what Settings() gives for it keeps its bytes as read; the split limit, the character
  // delay and the setup field are written as they stand.
  void Store(const ConfigSettings& settings);

  const Image& Bytes() const { return image_; }

 private:
  explicit ConfigRecord(const Image& image) : image_(image) {}

  Image image_{};
};

}  // namespace veq::config
