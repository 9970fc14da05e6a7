#include "platform/linux/TelnetClient.h"

#include <cmath>

namespace veq::platform {

using namespace telnet;

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kNul = 0x00;

void AppendOption(uint8_t verb, uint8_t option, std::string& out) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

TelnetClient::TelnetClient(bool comPortControl) : comPortControl_(comPortControl) {}

uint8_t TelnetClient::ParityValue(Parity parity) {
  switch (parity) {
    case Parity::None:
      return 1;
    case Parity::Odd:
      return 2;
    case Parity::Even:
      return 3;
    case Parity::Mark:
      return 4;
    case Parity::Space:
      return 5;
  }
  return 1;
}

std::optional<Parity> TelnetClient::ParityOfValue(uint8_t value) {
  for (const Parity parity :
       {Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space}) {
    if (ParityValue(parity) == value) return parity;
  }
  return std::nullopt;
}

std::string TelnetClient::Greeting() {
  std::string out;
  // Offered now and counted as in force: the server's agreement is then an acknowledgement that
  // needs no answer, and its refusal turns the option off again.
  for (const uint8_t option : {kOptBinary, kOptSuppressGoAhead}) {
    AppendOption(kWill, option, out);
    AppendOption(kDo, option, out);
    weDo_[option] = true;
    serverDoes_[option] = true;
  }
  if (comPortControl_) {
    AppendOption(kWill, kOptComPort, out);
    weDo_[kOptComPort] = true;
  }
  return out;
}

bool TelnetClient::Accepts(uint8_t verb, uint8_t option) const {
  if (option == kOptBinary || option == kOptSuppressGoAhead) return true;
  // The server may not echo: what it sent back would read as received data.
  return verb == kDo && option == kOptComPort && comPortControl_;
}

void TelnetClient::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
  if (option == kOptComPort && verb == kDont) comPortRefused_ = true;
  // Answers only a change of state, so that two sides cannot negotiate in a loop.
  switch (verb) {
    case kDo:
      if (weDo_[option]) break;
      if (Accepts(kDo, option)) {
        weDo_[option] = true;
        AppendOption(kWill, option, reply);
      } else {
        AppendOption(kWont, option, reply);
      }
      break;
    case kDont:
      if (!weDo_[option]) break;
      weDo_[option] = false;
      AppendOption(kWont, option, reply);
      break;
    case kWill:
      if (serverDoes_[option]) break;
      if (Accepts(kWill, option)) {
        serverDoes_[option] = true;
        AppendOption(kDo, option, reply);
      } else {
        AppendOption(kDont, option, reply);
      }
      break;
    case kWont:
      if (!serverDoes_[option]) break;
      serverDoes_[option] = false;
      AppendOption(kDont, option, reply);
      break;
    default:
      break;
  }
}

size_t TelnetClient::Parse(std::span<const uint8_t> raw, uint8_t* data, TelnetEvents& events,
                           std::string& reply) {
  size_t count = 0;
  for (const uint8_t byte : raw) {
    switch (state_) {
      case State::Cr:
        state_ = State::Data;
        // CR NUL is a lone CR outside binary mode.
        if (byte == kNul) break;
        [[fallthrough]];
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data[count++] = byte;
          if (byte == kCr && !serverDoes_[kOptBinary]) state_ = State::Cr;
        }
        break;
      case State::Iac:
        switch (byte) {
          case kIac:
            data[count++] = kIac;
            state_ = State::Data;
            break;
          case kDo:
          case kDont:
          case kWill:
          case kWont:
            verb_ = byte;
            state_ = State::Option;
            break;
          case kSb:
            subLength_ = 0;
            subOverlong_ = false;
            state_ = State::Sub;
            break;
          default:
            // NOP, go-ahead, data mark and the rest carry nothing for a serial line.
            state_ = State::Data;
            break;
        }
        break;
      case State::Option:
        Negotiate(verb_, byte, reply);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else if (subLength_ < kMaxSub) {
          sub_[subLength_++] = byte;
        } else {
          subOverlong_ = true;
        }
        break;
      case State::SubIac:
        if (byte == kSe) {
          EndSubnegotiation(count, events);
          state_ = State::Data;
        } else if (byte == kIac) {
          if (subLength_ < kMaxSub) {
            sub_[subLength_++] = kIac;
          } else {
            subOverlong_ = true;
          }
          state_ = State::Sub;
        } else {
          // IAC and anything but SE or IAC ends a malformed subnegotiation; the byte is taken
          // as the command it names.
          ++malformed_;
          state_ = State::Iac;
          const uint8_t command[] = {byte};
          count += Parse(command, data + count, events, reply);
        }
        break;
    }
  }
  return count;
}

void TelnetClient::EndSubnegotiation(size_t dataSoFar, TelnetEvents& events) {
  // Other options' subnegotiations are not ours to judge: we take none of them.
  if (subLength_ == 0 || sub_[0] != kOptComPort) return;
  if (subOverlong_ || subLength_ < 2) {
    ++malformed_;
    return;
  }
  const uint8_t command = sub_[1];
  const uint8_t* value = sub_.data() + 2;
  const size_t length = subLength_ - 2;
  switch (command) {
    case kServerOffset + kSetBaudRate:
      if (length != 4) {
        ++malformed_;
        break;
      }
      events.OnBaudRate(static_cast<uint32_t>(value[0]) << 24 |
                        static_cast<uint32_t>(value[1]) << 16 |
                        static_cast<uint32_t>(value[2]) << 8 | value[3]);
      break;
    case kServerOffset + kNotifyModemState:
    case kServerOffset + kNotifyLineState:
      if (length != 1) {
        ++malformed_;
      } else if (command == kServerOffset + kNotifyModemState) {
        events.OnModemState(value[0], dataSoFar);
      } else {
        events.OnLineState(value[0], dataSoFar);
      }
      break;
    case kServerOffset + kSetDataSize:
    case kServerOffset + kSetParity:
    case kServerOffset + kSetStopSize:
      if (length != 1) {
        ++malformed_;
        break;
      }
      events.OnLineSetting(static_cast<uint8_t>(command - kServerOffset), value[0]);
      break;
    case kServerOffset + kFlowControlSuspend:
      events.OnFlowSuspend(true);
      break;
    case kServerOffset + kFlowControlResume:
      events.OnFlowSuspend(false);
      break;
    default:
      // The answers to the controls repeat what we asked for.
      break;
  }
}

void TelnetClient::AppendData(uint8_t byte, bool binary, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kIac) out.push_back(static_cast<char>(kIac));
  if (byte == kCr && !binary) out.push_back(static_cast<char>(kNul));
}

void TelnetClient::AppendCommand(uint8_t command, std::span<const uint8_t> payload,
                                 std::string& out) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSb));
  out.push_back(static_cast<char>(kOptComPort));
  out.push_back(static_cast<char>(command));
  for (const uint8_t byte : payload) {
    out.push_back(static_cast<char>(byte));
    if (byte == kIac) out.push_back(static_cast<char>(kIac));
  }
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
}

void TelnetClient::AppendLineParams(const LineParams& params, std::string& out) {
  // The protocol carries whole bits per second; 115200 / 11 goes as its nearest.
  const auto rate = static_cast<uint32_t>(std::lround(params.bitRate));
  const uint8_t rateBytes[] = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                               static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
  AppendCommand(kSetBaudRate, rateBytes, out);
  const uint8_t dataBits[] = {static_cast<uint8_t>(params.dataBits)};
  AppendCommand(kSetDataSize, dataBits, out);
  const uint8_t parity[] = {ParityValue(params.parity)};
  AppendCommand(kSetParity, parity, out);
  const uint8_t stopBits[] = {StopSizeValue(params.stopBits)};
  AppendCommand(kSetStopSize, stopBits, out);
}

void TelnetClient::AppendNotifyMasks(std::string& out) {
  const uint8_t modemMask[] = {0xFF};
  AppendCommand(kSetModemStateMask, modemMask, out);
  // Overrun, parity, framing and break: the line errors a received byte can carry.
  const uint8_t lineMask[] = {kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak};
  AppendCommand(kSetLineStateMask, lineMask, out);
  // Flow control is the analyzer's own business (RTS/CTS by hand, XON/XOFF as data).
  const uint8_t noFlow[] = {kControlNoFlowControl};
  AppendCommand(kSetControl, noFlow, out);
}

}  // namespace veq::platform
