#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "capture/LineEvent.h"
#include "capture/PortDriver.h"
#include "capture/TimeBase.h"
#include "display/DispatchHooks.h"
#include "display/DisplaySettings.h"
#include "ui/Toolkit.h"

namespace veq::display {

// The CNT and cnt displays: one line per event with the four modem inputs and the time in
// milliseconds, the inputs as digits (CNT) or as box-drawn traces running down the screen (cnt).
class CntDisplay {
 public:
  static constexpr size_t kLineLength = 76;

  CntDisplay(ui::Toolkit& toolkit, const DisplaySettings& display,
             const capture::PortDriver& driver, ReceiveLog& log)
      : toolkit_(toolkit), display_(display), driver_(driver), log_(log) {}

  void ShowCntEvent(const capture::LineEvent& event);
  // After a clear of the data window: no previous event, every trace on its negated side.
  void ResetCntState();

  // The event line as last built (also while muted).
  std::string_view Line() const { return {line_.data(), length_}; }

 private:
  // The line from its template, when both times fit their columns; false otherwise.
  bool FillTemplate(const capture::LineEvent& event, double ms, bool traces);
  // The line piece by piece, whatever the widths.
  void BuildLine(const capture::LineEvent& event, double ms, bool traces);
  void Append(std::string_view text);
  void AppendChar(char c) {
    if (length_ < line_.size()) line_[length_++] = c;
  }
  void AppendMs(double ms);
  void AppendSignal(uint8_t status, uint8_t bit, uint8_t& trace, bool traces);

  ui::Toolkit& toolkit_;
  const DisplaySettings& display_;
  const capture::PortDriver& driver_;
  ReceiveLog& log_;
  double previousEventMs_ = 0;
  // The last stamp and its time in milliseconds (0, 0 is 0 ms).
  capture::TickStamp stamp_;
  double stampMs_ = 0;
  // CTS, DSR, DCD, RI: 1 while the trace was last drawn in its right-hand (negated) column.
  std::array<uint8_t, 4> traces_{};
  // Wide enough for two times that do not fit in their nine columns.
  std::array<char, 128> line_{};
  size_t length_ = 0;
  // line_ holds the template's fixed texts and these times in tenths (the last line was built
  // from the template).
  bool templateInLine_ = false;
  long long msTenths_ = 0;
  long long dmsTenths_ = 0;
};

}  // namespace veq::display
