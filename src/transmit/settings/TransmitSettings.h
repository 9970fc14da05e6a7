#pragma once

#include <cstdint>

#include "capture/PortDriver.h"

namespace veq::transmit {

constexpr int16_t kCharDelayMaxMs = 1000;

// How the keyboard, strings and files go out on the primary port: edited by the communication
// setup and the setup screen, saved with the configuration, read by every transmission.
struct TransmitSettings {
  uint8_t ModemControlBits = capture::kMcrDtr | capture::kMcrRts;
  bool RtsCtsMode = false;
  bool XonXoffEnabled = false;
  int16_t CharDelayMs = 0;
  // The modem status last drawn; FFh at start, so that the first status taken differs.
  uint8_t LastModemStatus = 0xFF;
};

}  // namespace veq::transmit
