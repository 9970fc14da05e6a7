#pragma once

#include <span>
#include <string_view>

namespace veq::shell {

constexpr int kHelpPageCount = 21;

// One line of a help page in CP437. A non-blank in marks puts the character of text above it in
// the blinking highlight; marks may end before text does.
struct HelpLine {
  std::string_view text;
  std::string_view marks = {};
};

// The lines of page 1 to 21, from the title down; empty for a page outside them.
std::span<const HelpLine> HelpPageLines(int page);

}  // namespace veq::shell
