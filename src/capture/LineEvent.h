#pragma once

#include <cstdint>

namespace veq::capture {

// Event kinds as stored in the high byte of an event's first word.
constexpr uint8_t kKindPrimaryChar = 0;
constexpr uint8_t kKindPrimaryModem = 2;
constexpr uint8_t kKindSecondaryChar = 3;
constexpr uint8_t kKindSecondaryModem = 5;

constexpr uint8_t kChannelPrimary = 0;
constexpr uint8_t kChannelSecondary = 1;

// The one record through which the main loop and the driver exchange requests and events.
struct LineEvent {
  uint8_t Present = 0;
  uint8_t TxChar = 0;
  uint8_t Channel = 0;
  uint8_t LineStatus = 0;
  uint8_t ModemControl = 0;  // bit 0 DTR, bit 1 RTS of the primary port
  uint8_t ModemStatus = 0;
  uint16_t Usage = 0;  // ring fill in percent after the event was taken
  uint8_t Kind = 0;
  uint8_t Char = 0;
  uint16_t Ticks = 0;
  uint16_t TimerCount = 0;
  bool operator==(const LineEvent&) const = default;
};

}  // namespace veq::capture
