// Bytes of a configuration file, read as the analyzer reads one: whatever a file holds, reading
// it gives settings that are safe to use, saving them back changes only the version and the two
// replaced limits, and saving what was saved changes nothing.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "config/ConfigRecord.h"

namespace {

using veq::config::ConfigRecord;
using veq::config::ConfigSettings;

void Check(bool ok) {
  if (!ok) std::abort();
}

uint16_t WordAt(const ConfigRecord& record, size_t offset) {
  return static_cast<uint16_t>(record.Bytes()[offset] | (record.Bytes()[offset + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs are padded from a repeat of themselves, so the fuzzer reaches whole records.
  std::span<const uint8_t> bytes(data, size);
  std::vector<uint8_t> padded;
  if (size > 0 && size < veq::config::kConfigRecordBytes) {
    padded.resize(veq::config::kConfigRecordBytes);
    for (size_t i = 0; i < padded.size(); ++i) padded[i] = data[i % size];
    bytes = padded;
  }
  std::optional<ConfigRecord> record = ConfigRecord::FromFile(bytes);
  Check(record.has_value() == (bytes.size() >= veq::config::kConfigRecordBytes));
  if (!record) return 0;
  Check(record->Version().size() <= veq::config::kConfigVersionMax);
  (void)ConfigRecord::IsCompatible(record->Version());

  const ConfigSettings s = record->Settings();
  Check(s.Strings.CurrentString >= 1 && s.Strings.CurrentString <= 76);
  Check(static_cast<uint8_t>(s.Mode) <= 4);
  Check(s.Strings.ChecksumAlgorithm >= 0 && s.Strings.ChecksumAlgorithm <= 2);
  Check(s.Strings.CounterPosition >= 0 && s.Strings.LengthPosition >= 0);
  Check(s.SplitLimitKb >= 10 && s.SplitLimitKb <= 30000);
  Check(s.CharDelayMs >= 0 && s.CharDelayMs <= 1000);
  for (int n = 1; n <= 76; ++n) Check(s.Strings.String(n).Name().size() <= 15);

  ConfigRecord saved = *record;
  saved.Store(s);
  for (size_t i = 7; i < veq::config::kConfigRecordBytes; ++i) {
    const bool limit = i == 0x0126 || i == 0x0127 || i == 0x023A || i == 0x023B;
    if (!limit) Check(saved.Bytes()[i] == bytes[i]);
  }
  Check(WordAt(saved, 0x0126) == static_cast<uint16_t>(s.SplitLimitKb));
  Check(WordAt(saved, 0x023A) == static_cast<uint16_t>(s.CharDelayMs));

  ConfigRecord again = saved;
  again.Store(saved.Settings());
  Check(std::equal(again.Bytes().begin(), again.Bytes().end(), saved.Bytes().begin()));
  return 0;
}
