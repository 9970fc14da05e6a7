#pragma once

#include <cstdint>

namespace veq::logging {

// The switches of the logs, shown as the letters F L B P on row 2 and saved with the
// configuration. Booleans are 0 or 1 there.
struct LogSettings {
  bool FileLogOn = false;
  bool PrinterLogOn = false;
  bool BinaryLogOn = false;
  bool SplitFileOn = false;
  // The split-file size limit in units of 1024 bytes, 10 to 30000 on the ladder of the setup.
  int16_t SplitLimitKb = 10;
  // Log a line only when it differs from the one before.
  bool ChangesOnly = false;
};

}  // namespace veq::logging
