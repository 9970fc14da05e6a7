/*
 * Appends what is written to a record; once closed, writes fail with EBADF, ahead of a failure the
 * test has set.
 */
#include "platform/sim/SimPrinter.h"

#include <cerrno>

namespace veq::platform {

Result<void> SimPrinter::Write(std::span<const uint8_t> bytes) {
  if (closed_) return Failure{"sim: printer closed", EBADF};
  if (failure_) return *failure_;
  bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

Result<void> SimPrinter::Close() {
  closed_ = true;
  return {};
}

}  // namespace veq::platform
