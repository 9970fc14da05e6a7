#include "transmit/StringTransmit.h"

#include <string>

#include "strings/Composition.h"

namespace veq::transmit {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

void StringTransmit::TransmitString(int n) {
  if (missingDevice_) {
    if (const std::string missing = missingDevice_(); !missing.empty()) {
      toolkit_.ShowMessage("\a" + missing);
      return;
    }
  }
  const strings::ComposedString composed = strings::ComposeString(table_, n);
  const std::span<const uint8_t> bytes = composed.Bytes();
  keyboard_.TakeEscape();
  const KeyboardTransmit::RtsGuard guard(keyboard_, false);
  const bool cleared = keyboard_.BeginHandshake(false);
  const size_t sent = cleared ? SendBytes(bytes) : 0;
  keyboard_.EndHandshake(false, DrainLimitMs(sent));
  if (!cleared) return;
  if (sent < bytes.size()) {
    // Counted only once whole: the far end has not seen this number.
    toolkit_.ShowMessage("\aString " + std::to_string(n) + ": " + std::to_string(sent) + " of " +
                         std::to_string(bytes.size()) + " bytes sent, transmission aborted");
    return;
  }
  strings::AdvanceTransmissionCounter(table_);
}

size_t StringTransmit::SendBytes(std::span<const uint8_t> bytes) {
  // Nine-bit multidrop: the address byte goes out with the parity bit 1, the rest with 0.
  const bool nineBit = comm_.codes.ParityCode == capture::kParityNineBit;
  const int delayMs = keyboard_.CharDelayMs();
  size_t sent = 0;
  while (sent < bytes.size()) {
    const bool address = sent == 0 && nineBit;
    if (address) ReprogramWithParity(capture::kParityMark);
    if (delayMs > 0 && !keyboard_.Hold(delayMs, true)) break;
    // Without a delay the bytes go to the line together, the address byte alone.
    const size_t count = delayMs > 0 || address ? 1 : bytes.size() - sent;
    const size_t taken = keyboard_.SendWaiting(bytes.subspan(sent, count));
    sent += taken;
    if (address) {
      // The parity may change only once the address byte has left the line.
      keyboard_.WaitTransmitterEmpty(DrainLimitMs(1));
      ReprogramWithParity(capture::kParityNineBit);
    }
    if (taken < count) break;
  }
  return sent;
}

void StringTransmit::ReprogramWithParity(uint8_t parityCode) {
  capture::CommParams codes = comm_.codes;
  codes.ParityCode = parityCode;
  driver_.ReprogramPorts(codes, keyboard_.Settings().ModemControlBits);
}

int64_t StringTransmit::DrainLimitMs(size_t count) const {
  // The device queues what is sent, so the last stop bit may be many character times away.
  const int64_t characterNs = capture::LineParamsFor(comm_.codes).CharacterNs();
  return KeyboardTransmit::kDrainLimitMs + static_cast<int64_t>(count) * characterNs / kNsPerMs;
}

}  // namespace veq::transmit
