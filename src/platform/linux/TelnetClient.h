#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/SerialPort.h"

namespace veq::platform {

// Telnet codes (RFC 854) and the COM-PORT-OPTION commands (RFC 2217).
namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSuppressGoAhead = 3;
constexpr uint8_t kOptComPort = 44;

// Client to server; the server answers with the same command plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kFlowControlSuspend = 8;
constexpr uint8_t kFlowControlResume = 9;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr uint8_t kControlNoFlowControl = 1;
constexpr uint8_t kControlBreakOn = 5;
constexpr uint8_t kControlBreakOff = 6;
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;
}  // namespace telnet

// What the server said besides data, in the order it said it.
class TelnetEvents {
 public:
  virtual ~TelnetEvents() = default;
  // dataSoFar: how many data bytes of the current Parse came before it.
  virtual void OnModemState(uint8_t state, size_t dataSoFar) = 0;
  virtual void OnLineState(uint8_t state, size_t dataSoFar) = 0;
  // The rate the server runs at, in answer to a rate we asked for.
  virtual void OnBaudRate(uint32_t rate) = 0;
  // The data size, parity or stop size (command kSetDataSize, kSetParity or kSetStopSize) the
  // server runs at, in answer to the one we asked for, as the protocol's value.
  virtual void OnLineSetting(uint8_t command, uint8_t value) = 0;
  // The server asks us to stop (true) or go on (false) sending.
  virtual void OnFlowSuspend(bool suspended) = 0;
};

// The client side of a Telnet connection, with or without COM-PORT-OPTION: splits what the
// server sends into data and commands, answers its option negotiation, and builds the commands
// and the escaped data we send. Pure protocol: it does no I/O and allocates only when a reply
// grows its buffer. Any byte sequence is accepted; a malformed one is dropped, never more data
// comes out than went in.
class TelnetClient {
 public:
  explicit TelnetClient(bool comPortControl);

  // What we offer as the connection starts: binary both ways, no go-aheads and, with
  // COM-PORT-OPTION, that option.
  std::string Greeting();

  // Parses what one read brought. Data bytes go to data (room for raw.size() bytes), commands
  // to events; answers the server is owed are appended to reply.
  size_t Parse(std::span<const uint8_t> raw, uint8_t* data, TelnetEvents& events,
               std::string& reply);

  // Appends one data byte as it must travel: IAC doubled; CR followed by NUL unless we send
  // binary (WeSendBinary).
  static void AppendData(uint8_t byte, bool binary, std::string& out);
  bool WeSendBinary() const { return weDo_[telnet::kOptBinary]; }
  // Appends IAC SB COM-PORT-OPTION command payload IAC SE, with IAC in the payload doubled.
  static void AppendCommand(uint8_t command, std::span<const uint8_t> payload, std::string& out);
  // The commands that carry the line parameters (rate, data bits, parity, stop bits).
  static void AppendLineParams(const LineParams& params, std::string& out);
  // The protocol's values of the parity and the stop bits, both ways; a value outside the
  // protocol gives none.
  static uint8_t ParityValue(Parity parity);
  static std::optional<Parity> ParityOfValue(uint8_t value);
  static uint8_t StopSizeValue(int stopBits) { return stopBits == 2 ? 2 : 1; }
  // Asks for every modem-state change and the line errors.
  static void AppendNotifyMasks(std::string& out);

  // COM-PORT-OPTION commands from the server that were dropped as malformed (wrong length,
  // overlong, cut short by another command), since the connection began.
  size_t Malformed() const { return malformed_; }
  // The server said it will not take COM-PORT-OPTION: line settings cannot reach its line.
  bool ComPortRefused() const { return comPortRefused_; }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac, Cr };

  void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
  void EndSubnegotiation(size_t dataSoFar, TelnetEvents& events);
  bool Accepts(uint8_t verb, uint8_t option) const;

  const bool comPortControl_;
  State state_ = State::Data;
  uint8_t verb_ = 0;
  // Options in force: what we do (WILL) and what the server does (DO), by option number.
  std::array<bool, 256> weDo_{};
  std::array<bool, 256> serverDoes_{};
  bool comPortRefused_ = false;
  size_t malformed_ = 0;
  // A subnegotiation being read; longer ones than any COM-PORT command are dropped.
  static constexpr size_t kMaxSub = 16;
  std::array<uint8_t, kMaxSub> sub_{};
  size_t subLength_ = 0;
  bool subOverlong_ = false;
};

}  // namespace veq::platform
