// Configuration files as the analyzer reads them: whatever a file holds, reading it gives
// settings that are safe to use, saving them back changes only the version and the two replaced
// limits, and saving what was saved changes nothing.
//
// The input changes a valid record, so that every run reaches the fields past the version. Its
// first bytes replace, in order, the bytes that hold settings (the header, the spare bytes of
// the first three strings, the tail), so that each is one input byte the fuzzer can steer. What
// follows are changes anywhere, three bytes each: the offset (little-endian, modulo the record's
// size) and the byte to put there. One or two bytes left over at the end cut the file short by
// the first of them times 83 bytes, for the files that end early.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "config/ConfigRecord.h"
#include "strings/Composition.h"

namespace {

using veq::config::ConfigRecord;
using veq::config::ConfigSettings;
using veq::config::kConfigRecordBytes;

constexpr size_t kChangeBytes = 3;
constexpr size_t kCutStep = 83;

void Check(bool ok) {
  if (!ok) std::abort();
}

uint16_t WordAt(const ConfigRecord& record, size_t offset) {
  return static_cast<uint16_t>(record.Bytes()[offset] | (record.Bytes()[offset + 1] << 8));
}

// The bytes of the record that are not string texts or names.
std::vector<size_t> SettingOffsets() {
  std::vector<size_t> offsets;
  const auto add = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) offsets.push_back(i);
  };
  add(0x0000, 0x0014);
  add(0x0124, 0x0128);
  add(0x0238, 0x023C);
  add(0x5200, kConfigRecordBytes);
  return offsets;
}

// A record as a saved file holds it: the current version, the defaults and a named string.
std::vector<uint8_t> ValidRecord() {
  ConfigRecord record;
  ConfigSettings s = record.Settings();
  s.Strings.String(3).SetText("HELLO\r");
  s.Strings.String(3).SetName("Greeting");
  record.Store(s);
  return std::vector<uint8_t>(record.Bytes().begin(), record.Bytes().end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> kValid = ValidRecord();
  static const std::vector<size_t> kSettings = SettingOffsets();
  std::vector<uint8_t> bytes = kValid;
  size_t at = 0;
  for (; at < size && at < kSettings.size(); ++at) bytes[kSettings[at]] = data[at];
  for (; at + kChangeBytes <= size; at += kChangeBytes) {
    bytes[(data[at] | (data[at + 1] << 8)) % kConfigRecordBytes] = data[at + 2];
  }
  if (at < size) bytes.resize(bytes.size() - std::min(bytes.size(), data[at] * kCutStep));

  std::optional<ConfigRecord> record = ConfigRecord::FromFile(bytes);
  Check(record.has_value() == (bytes.size() >= kConfigRecordBytes));
  if (!record) return 0;
  Check(record->Version().size() <= veq::config::kConfigVersionMax);
  (void)ConfigRecord::IsCompatible(record->Version());

  const ConfigSettings s = record->Settings();
  Check(s.Strings.CurrentString >= 1 && s.Strings.CurrentString <= 76);
  Check(static_cast<uint8_t>(s.Mode) <= 4);
  Check(s.Strings.ChecksumAlgorithm >= 0 &&
        s.Strings.ChecksumAlgorithm < veq::strings::kLastChecksumAlgorithm);
  Check(s.Strings.CounterPosition >= 0 && s.Strings.LengthPosition >= 0);
  Check(s.SplitLimitKb >= 10 && s.SplitLimitKb <= 30000);
  Check(s.Transmit.CharDelayMs >= 0 && s.Transmit.CharDelayMs <= 1000);
  for (int n = 1; n <= 76; ++n) Check(s.Strings.String(n).Name().size() <= 15);

  ConfigRecord saved = *record;
  saved.Store(s);
  for (size_t i = 7; i < kConfigRecordBytes; ++i) {
    const bool limit = i == 0x0126 || i == 0x0127 || i == 0x023A || i == 0x023B;
    if (!limit) Check(saved.Bytes()[i] == bytes[i]);
  }
  Check(WordAt(saved, 0x0126) == static_cast<uint16_t>(s.SplitLimitKb));
  Check(WordAt(saved, 0x023A) == static_cast<uint16_t>(s.Transmit.CharDelayMs));

  ConfigRecord again = saved;
  again.Store(saved.Settings());
  Check(std::equal(again.Bytes().begin(), again.Bytes().end(), saved.Bytes().begin()));
  return 0;
}
