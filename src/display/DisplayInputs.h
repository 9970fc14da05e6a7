#pragma once

#include <string>

#include "capture/PortDriver.h"
#include "display/CommSettings.h"
#include "display/DisplaySettings.h"
#include "strings/StringTable.h"

namespace veq::display {

// The date and time texts as the status refresh last read them (two digits each), read when a
// text line begins.
struct ClockView {
  const std::string& year;
  const std::string& month;
  const std::string& day;
  const std::string& hour;
  const std::string& minute;
  const std::string& second;
};

// The settings the received-data displays read, from the Parts that own them. The display mode
// is written too: Alt E steps it and a damaged value is put right.
struct DisplayInputs {
  DisplaySettings& display;
  const CommSettings& comm;
  const capture::PortDriver& driver;  // SecondaryOn
  const strings::StringTable& strings;
  ClockView clock;
};

}  // namespace veq::display
