#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "display/DisplaySettings.h"
#include "logging/LogPrinter.h"
#include "strings/StringTable.h"
#include "ui/Toolkit.h"

namespace veq::strings {

// F6 of the editor: one string or all of them on the printer as a paged listing in hex and as
// characters.
class StringPrintout {
 public:
  // configName names the configuration in every page's title.
  StringPrintout(ui::Toolkit& toolkit, const StringTable& table, logging::LogPrinter& printer,
                 const display::DisplaySettings& display, std::function<std::string()> configName)
      : toolkit_(toolkit),
        table_(table),
        printer_(printer),
        display_(display),
        configName_(std::move(configName)) {}

  // Asks for the string on row 24 (ENTER alone for all); a printer that is not ready, a number
  // above 76 or a failing write rings the bell.
  void PrintStrings();

 private:
  static constexpr int kLineWidth = 79;
  void PrintString(int k);
  void PageCheck(int length);

  ui::Toolkit& toolkit_;
  const StringTable& table_;
  logging::LogPrinter& printer_;
  const display::DisplaySettings& display_;
  std::function<std::string()> configName_;

  int page_ = 0;
  // Decides the page breaks; not an exact count of the lines printed.
  int lines_ = 0;
  std::string buffer_;
  int onLine_ = 0;
};

}  // namespace veq::strings
