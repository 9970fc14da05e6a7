#pragma once

#include <cstdint>

namespace veq::capture {

// The parameter codes: one shared code space for the five line-parameter fields, the same codes
// naming the status-line texts.
constexpr uint8_t kPortCom1 = 0;
constexpr uint8_t kPortCom2 = 1;
constexpr uint8_t kBaud110 = 2;
constexpr uint8_t kBaud150 = 3;
constexpr uint8_t kBaud300 = 4;
constexpr uint8_t kBaud600 = 5;
constexpr uint8_t kBaud1200 = 6;
constexpr uint8_t kBaud2400 = 7;
constexpr uint8_t kBaud4800 = 8;
constexpr uint8_t kBaud9600 = 9;
constexpr uint8_t kDataBits7 = 10;
constexpr uint8_t kDataBits8 = 11;
constexpr uint8_t kParityEven = 12;
constexpr uint8_t kParityOdd = 13;
constexpr uint8_t kParityNone = 14;
constexpr uint8_t kStopBits2 = 15;
constexpr uint8_t kStopBits1 = 16;
constexpr uint8_t kParityMark = 17;
constexpr uint8_t kParitySpace = 18;
constexpr uint8_t kParityNineBit = 19;  // programmed as space; the first byte of a string as mark
constexpr uint8_t kBaud19200 = 20;
constexpr uint8_t kBaud38400 = 21;
constexpr uint8_t kBaud57600 = 22;
constexpr uint8_t kBaud115200 = 23;
constexpr uint8_t kBaud14400 = 24;
constexpr uint8_t kBaud10K5 = 25;  // 115200 / 11

// Line parameters as byte codes.
struct CommParams {
  uint8_t PortCode = kPortCom1;
  uint8_t BaudCode = kBaud9600;
  uint8_t DataBitsCode = kDataBits8;
  uint8_t ParityCode = kParityNone;
  uint8_t StopBitsCode = kStopBits1;
  bool operator==(const CommParams&) const = default;
};

}  // namespace veq::capture
