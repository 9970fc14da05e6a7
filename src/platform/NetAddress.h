#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace veq::platform {

// Where a remote port is: "HOST:PORT", the host may be "[v6 address]" (kept without the
// brackets).
struct NetAddress {
  std::string host;
  uint16_t port = 0;
  bool operator==(const NetAddress&) const = default;
};

// The address, or why the text is none ("no port", "the port is a number from 1 to 65535").
Result<NetAddress> ParseNetAddress(std::string_view text);

}  // namespace veq::platform
