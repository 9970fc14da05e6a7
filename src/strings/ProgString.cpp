/*
 * Copies characters into the record's fixed fields and sets the length byte last; bytes beyond the
 * new length keep what they held before.
 */
#include "strings/ProgString.h"

#include <algorithm>

namespace veq::strings {

void ProgString::SetText(std::string_view text) {
  text = text.substr(0, kTextMax);
  std::copy(text.begin(), text.end(), TextBytes.begin());
  TextLength = static_cast<uint8_t>(text.size());
}

void ProgString::SetName(std::string_view name) {
  name = name.substr(0, kNameMax);
  std::copy(name.begin(), name.end(), NameBytes.begin());
  NameLength = static_cast<uint8_t>(name.size());
}

}  // namespace veq::strings
