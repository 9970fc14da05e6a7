/*
 * Scripted keys join the back of a queue and are read from its front; an empty queue gives nullopt
 * at once.
 */
#include "platform/sim/SimKeyboard.h"

namespace veq::platform {

std::optional<KeyStroke> SimKeyboard::ReadKey() {
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void SimKeyboard::PushText(std::string_view cp437) {
  for (const char c : cp437) keys_.push_back(KeyStroke{static_cast<uint8_t>(c), 0, false});
}

}  // namespace veq::platform
