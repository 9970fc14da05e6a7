/*
 * Splits "HOST:PORT" text at its last colon and checks the host before the port, so the first
 * fault met is the one reported.
 */
#include "platform/NetAddress.h"

#include <charconv>

namespace veq::platform {

Result<NetAddress> ParseNetAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Failure{"no port"};
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return Failure{"an IPv6 address goes in brackets, as [::1]:2000"};
  }
  // Tested after the brackets are off, so "[]:80" is refused like ":80".
  if (host.empty()) return Failure{"no host"};
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops at the first non-digit, so "80x" parses as 80 and only the end check refuses
  // it.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 ||
      number > 65535) {
    return Failure{"the port is a number from 1 to 65535"};
  }
  return NetAddress{std::string(host), static_cast<uint16_t>(number)};
}

}  // namespace veq::platform
