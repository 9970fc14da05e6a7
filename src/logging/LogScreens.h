#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "logging/AsciiLog.h"
#include "logging/LogSettings.h"
#include "logging/LogWriter.h"
#include "logging/TransactionLog.h"
#include "ui/Toolkit.h"

namespace veq::logging {

// What the log screens need from the shell besides the toolkit's dialog context.
struct LogScreenHooks {
  std::function<void()> DrawLogIndicators;
};

// One step along the ladder 10, 20, ... 100, 200, ... 1000, 2000, ... 10000, 20000, 30000 (KB);
// a limit outside 10 to 30000 stays as it is.
int16_t IncreaseSplitLimit(int16_t limitKb);
int16_t DecreaseSplitLimit(int16_t limitKb);
// "10 KB   " below 1000, "1 MB   " from 1000 on.
std::string SplitLimitText(int16_t limitKb);

// Alt F8, the split-file setup, and Alt F9, clearing the log files. Both are modal and take no
// events meanwhile.
class LogScreens {
 public:
  LogScreens(ui::Toolkit& toolkit, LogSettings& settings, LogWriter& writer, AsciiLog& ascii,
             TransactionLog& transactions, LogScreenHooks hooks);

  void SplitFileSetup();
  void ClearLogFiles();

  // The + and - keys of the setup on its line 0 (on/off) or 1 (size).
  void IncreaseSplit(int line);
  void DecreaseSplit(int line);

 private:
  void DrawSplitFields(int selected);

  ui::Toolkit& toolkit_;
  LogSettings& settings_;
  LogWriter& writer_;
  AsciiLog& ascii_;
  TransactionLog& transactions_;
  LogScreenHooks hooks_;
};

}  // namespace veq::logging
