#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/NetAddress.h"
#include "platform/Result.h"
#include "platform/SerialPort.h"
#include "platform/linux/ProblemList.h"
#include "platform/linux/TelnetClient.h"

namespace veq::platform {

// A serial line on another machine, reached over TCP: "tcp:HOST:PORT" is the raw byte stream
// (nothing but data: the line settings, modem outputs and break stay here), "rfc2217:HOST:PORT"
// a Telnet connection with COM-PORT-OPTION (ser2net's "telnet(rfc2217)"), which carries the
// line settings, DTR, RTS and break to the server's line and brings its modem and line state
// back.
//
// The reader thread plays the receive interrupt as the tty reader does: it asks the receiver
// for room before each read and leaves the bytes with the kernel (and TCP's window, which holds
// back the server) while there is none, and stamps each byte of a read back by one character
// time. It also makes the connection: at start and whenever the connection ends it connects
// again (each try bounded, with a growing pause between tries); meanwhile the port reads as lost,
// and the settings of the moment are sent again on every new connection.
//
// Nothing waits for the server: what we send (data in blocks, commands, the answers to the
// server's negotiation) goes into one queue toward the socket that the caller hands over as
// far as the socket takes it at once, and the reader thread sends the rest as the socket takes
// it. Data finds room for at most kOutQueueBytes: beyond it SendBytes takes less (SendByte
// false). Commands and answers may go further, to kCommandQueueBytes, so that a server that
// never reads cannot make them grow without bound: beyond it they are dropped (a setting, DTR,
// RTS or break is then reported as not sent).
class NetSerialPort final : public SerialPort {
 public:
  enum class Protocol { Raw, Rfc2217 };

  // "tcp:..." and "rfc2217:...": the DEVICE forms this port takes.
  static bool IsNetDevice(std::string_view device);
  // Parses the DEVICE; connecting starts with Start, so a server that is not there yet makes a
  // lost port, not a failure here.
  static Result<std::unique_ptr<NetSerialPort>> Open(std::string_view device, Clock& clock);

  ~NetSerialPort() override;
  NetSerialPort(const NetSerialPort&) = delete;
  NetSerialPort& operator=(const NetSerialPort&) = delete;

  std::string Name() const override { return name_; }
  void Start(Receiver& receiver) override;
  void Stop() override;
  void ApplyLineParams(const LineParams& params) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  uint8_t ReadModemStatus() override;
  uint8_t ReadLineStatus() override;
  bool SendByte(uint8_t byte) override;
  size_t SendBytes(std::span<const uint8_t> bytes) override;
  size_t SendSome(std::span<const uint8_t> bytes) override { return SendBytes(bytes); }
  void SetBreak(bool on) override;
  std::optional<std::string> LostReason() const override;
  uint32_t Reconnections() const override { return reconnections_.load(); }
  LossRecord Losses() const override;
  bool Connecting() const override { return connecting_.load(); }
  bool HasLineControl() const override { return protocol_ == Protocol::Rfc2217; }
  void DiscardInput() override;
  std::optional<std::string> TakeProblem() override;

  static constexpr size_t kReadChunk = 4096;
  static constexpr size_t kOutQueueBytes = 256 * 1024;
  // Commands and answers may go beyond the data's room, up to this.
  static constexpr size_t kCommandQueueBytes = 2 * kOutQueueBytes;
  static constexpr int kConnectTimeoutMs = 3000;

 private:
  class ReaderWake final : public RoomWake {
   public:
    explicit ReaderWake(NetSerialPort& port) : port_(port) {}
    void Wake() override;

   private:
    NetSerialPort& port_;
  };

  // Collects what the server said besides data during one read, so that it can be delivered in
  // order with the data.
  class Controls final : public TelnetEvents {
   public:
    explicit Controls(NetSerialPort& port) : port_(port) {}
    void OnModemState(uint8_t state, size_t dataSoFar) override;
    void OnLineState(uint8_t state, size_t dataSoFar) override;
    void OnBaudRate(uint32_t rate) override;
    void OnLineSetting(uint8_t command, uint8_t value) override;
    void OnFlowSuspend(bool suspended) override;

    struct Item {
      bool modem = false;  // a modem state; otherwise line errors
      uint8_t state = 0;
      size_t at = 0;  // data bytes before it
    };
    std::vector<Item> items;

   private:
    NetSerialPort& port_;
  };

  NetSerialPort(Protocol protocol, std::string name, NetAddress address, Clock& clock);

  void ReaderLoop();
  // A connected socket, or -1 with why set; gives up at the deadline or on Stop.
  int Connect(std::string& why);
  // Reads until the connection ends; returns why, or "" when stopping.
  std::string RunSession();
  void BeginSession(int fd);
  void EndSession();
  // Waits up to ms, or less when stopping.
  void Pause(int ms);
  void DeliverRead(const uint8_t* raw, size_t n);
  void DeliverBytes(size_t from, size_t to);
  void UpdateModemStatus(uint8_t inputs, uint8_t extraDeltas, int64_t ns);
  void SetLost(std::string reason);
  // Queues commands (whole, so that the stream is never garbled) and sends what the socket
  // takes now; false while there is no connection. writeMutex_ held.
  bool QueueLocked(std::string_view bytes);
  // Hands the socket what it takes of the queue without waiting. writeMutex_ held.
  void FlushLocked();
  // The reader: sends more of the queue; true while some is left.
  bool FlushQueue();
  // The settings of the moment as commands, for a new connection (writeMutex_ held).
  std::string SettingsCommands() const;
  // The line parameters last asked for, if any.
  std::optional<LineParams> AskedParams();

  const Protocol protocol_;
  const std::string name_;
  const NetAddress address_;
  Clock& clock_;

  int wakeFd_ = -1;  // eventfd: Stop, room for the reader
  Receiver* receiver_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  ReaderWake readerWake_{*this};

  // The connection: written by the reader under writeMutex_; sends take it too, and no one
  // waits while holding it.
  std::mutex writeMutex_;
  int fd_ = -1;
  std::string out_;  // toward the socket, in order; out_[outHead_] goes next
  size_t outHead_ = 0;
  std::string scratch_;
  // The settings to carry to every new connection (under writeMutex_).
  std::optional<LineParams> params_;
  std::optional<std::pair<bool, bool>> modemOutputs_;  // DTR, RTS
  std::atomic<bool> binaryOut_{false};                 // the server takes our bytes unchanged
  std::atomic<bool> flowSuspended_{false};

  std::atomic<int64_t> characterNs_{LineParams{}.CharacterNs()};
  std::atomic<uint8_t> modemInputs_{0};
  std::atomic<uint8_t> modemDeltas_{0};

  // Reader state, under deliveryMutex_ (the reader and DiscardInput).
  std::mutex deliveryMutex_;
  std::unique_ptr<TelnetClient> telnet_;
  Controls controls_{*this};
  std::string replies_;
  uint8_t lastDelivered_ = 0;
  bool refusalTold_ = false;  // per connection, so that each is told once
  bool malformedTold_ = false;
  uint8_t pendingLsr_ = 0;  // line errors the server reported before the byte they belong to
  bool discardPending_ = false;
  int64_t lastStampNs_ = 0;
  int64_t readNs_ = 0;
  std::unique_ptr<std::array<uint8_t, kReadChunk>> rawBuffer_;
  std::unique_ptr<std::array<uint8_t, kReadChunk>> dataBuffer_;
  std::unique_ptr<std::array<RxByte, kReadChunk>> rxBuffer_;

  mutable std::mutex lostMutex_;
  std::optional<std::string> lostReason_;
  LossRecord losses_;                   // under lostMutex_
  std::atomic<bool> connecting_{true};  // until the first connection is made or fails
  ProblemList problems_;
  std::atomic<uint32_t> reconnections_{0};
};

}  // namespace veq::platform
