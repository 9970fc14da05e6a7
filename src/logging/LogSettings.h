#pragma once

namespace veq::logging {

// The switches of the logs, shown as the letters F L B P on row 2 and saved with the
// configuration. Booleans are 0 or 1 there.
struct LogSettings {
  bool FileLogOn = false;
  bool PrinterLogOn = false;
  bool BinaryLogOn = false;
  bool SplitFileOn = false;
  // Log a line only when it differs from the one before.
  bool ChangesOnly = false;
};

}  // namespace veq::logging
