#include "transmit/StringTransmit.h"

#include <algorithm>

#include "strings/Composition.h"

namespace veq::transmit {
namespace {

constexpr int kPauseSliceMs = 50;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

void StringTransmit::TransmitString(int n) {
  const strings::ComposedString composed = strings::ComposeString(table_, n);
  const bool cleared = keyboard_.BeginHandshake(false);
  if (cleared) {
    SendBytes(composed.Bytes());
    strings::AdvanceTransmissionCounter(table_);
  }
  keyboard_.EndHandshake(false, DrainLimitMs(cleared ? composed.size : 0));
}

void StringTransmit::SendBytes(std::span<const uint8_t> bytes) {
  // Nine-bit multidrop: the address byte goes out with the parity bit 1, the rest with 0.
  const bool nineBit = comm_.Settings().codes.ParityCode == capture::kParityNineBit;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 && nineBit) ReprogramWithParity(capture::kParityMark);
    if (keyboard_.CharDelayMs() > 0) Pause(keyboard_.CharDelayMs());
    driver_.SendChar(bytes[i]);
    if (i == 0 && nineBit) {
      // The parity may change only once the address byte has left the line.
      keyboard_.WaitTransmitterEmpty(DrainLimitMs(1));
      ReprogramWithParity(capture::kParityNineBit);
    }
  }
}

void StringTransmit::ReprogramWithParity(uint8_t parityCode) {
  capture::CommParams codes = comm_.Settings().codes;
  codes.ParityCode = parityCode;
  driver_.ReprogramPorts(codes, comm_.Settings().ModemControlBits);
}

void StringTransmit::Pause(int ms) {
  // A string of 256 bytes at a second each: the clock and indicators stay alive meanwhile, and a
  // signal to end is not kept waiting (Idle throws for it). Keys typed stay buffered.
  const int64_t end = clock_.MonotonicNs() + int64_t{ms} * kNsPerMs;
  for (;;) {
    const int64_t leftNs = end - clock_.MonotonicNs();
    if (leftNs <= 0) return;
    refreshStatus_();
    toolkit_.PresentIfDue();
    if (toolkit_.Stopping()) toolkit_.Idle(0);
    clock_.SleepMs(
        static_cast<int>(std::min<int64_t>(kPauseSliceMs, (leftNs + kNsPerMs - 1) / kNsPerMs)));
  }
}

int64_t StringTransmit::DrainLimitMs(size_t count) const {
  // The device queues what is sent, so the last stop bit may be many character times away.
  const int64_t characterNs = capture::LineParamsFor(comm_.Settings().codes).CharacterNs();
  return KeyboardTransmit::kDrainLimitMs + static_cast<int64_t>(count) * characterNs / kNsPerMs;
}

}  // namespace veq::transmit
