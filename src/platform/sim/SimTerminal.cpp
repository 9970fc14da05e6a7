/*
 * Keeps the newest frame and counts each present, repeats included.
 */
#include "platform/sim/SimTerminal.h"

namespace veq::platform {

void SimTerminal::Present(const Frame& frame) {
  lastFrame_ = frame;
  ++presents_;
}

}  // namespace veq::platform
