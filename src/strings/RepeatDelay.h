#pragma once

#include <cstdint>
#include <string>

namespace veq::strings {

// The pause of every repeated sending: continuous transmission, repetition, scripts and the
// bit error test all read it, and their screens set it. Lives for the run; never saved.
struct RepeatDelay {
  static constexpr int32_t kMaxMs = 10'000'000;

  int32_t Ms = 1000;
  // The delay as last typed, up to 8 digits: the starting text of the delay entry. A script's W
  // changes Ms but not this.
  std::string Text = "1000";
};

}  // namespace veq::strings
