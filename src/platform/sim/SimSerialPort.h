#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/SerialPort.h"
#include "platform/sim/FakeClock.h"

namespace veq::platform {

// A scripted serial line for tests: input bytes and modem-input changes at given times,
// delivered when the fake clock reaches them (no threads); everything the driver does to the
// port is recorded.
class SimSerialPort final : public SerialPort, private FakeClock::Listener {
 public:
  struct SentByte {
    uint8_t byte = 0;
    Parity parity = Parity::None;  // as the line parameters stood when it was sent
    int64_t ns = 0;
    bool operator==(const SentByte&) const = default;
  };
  struct OutputChange {
    bool dtr = false;
    bool rts = false;
    int64_t ns = 0;
    bool operator==(const OutputChange&) const = default;
  };
  struct BreakChange {
    bool on = false;
    int64_t ns = 0;
    bool operator==(const BreakChange&) const = default;
  };

  // Without a clock the port delivers only through DeliverNow and stamps with time 0.
  explicit SimSerialPort(std::string name = "sim", FakeClock* clock = nullptr);
  ~SimSerialPort() override;
  SimSerialPort(const SimSerialPort&) = delete;
  SimSerialPort& operator=(const SimSerialPort&) = delete;

  // SerialPort
  std::string Name() const override { return name_; }
  void Start(Receiver& receiver) override;
  void Stop() override;
  void ApplyLineParams(const LineParams& params) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  uint8_t ReadModemStatus() override;
  uint8_t ReadLineStatus() override;
  bool SendByte(uint8_t byte) override;
  void SetBreak(bool on) override;
  std::optional<std::string> LostReason() const override;
  // A simulated port holds nothing back: only counted.
  void DiscardInput() override { ++discards_; }
  std::optional<std::string> TakeProblem() override;

  // Script. lsr carries error bits (overrun, parity, framing, break) for every byte given.
  void ScheduleBytes(int64_t atNs, std::span<const uint8_t> bytes, uint8_t lsr = 0);
  void ScheduleModemInputs(int64_t atNs, uint8_t msrInputs);
  // Delivers at once as one read, stamped with the clock's time.
  void DeliverNow(std::span<const uint8_t> bytes, uint8_t lsr = 0);
  void DeliverNow(std::span<const RxByte> bytes);
  // New modem inputs (bits 4-7): the delta bits of the change accumulate for ReadModemStatus,
  // and a started port delivers a modem-status change when anything changed.
  void SetModemInputs(uint8_t msrInputs);
  void SetLineStatus(uint8_t lsr) { lineStatus_ = lsr; }
  void SetLost(std::string reason);
  // The device is back (after SetLost), as a reopened one.
  void Reconnect();
  uint32_t Reconnections() const override;
  LossRecord Losses() const override;
  // As a remote port before its first connection.
  void SetConnecting(bool connecting) { connecting_ = connecting; }
  bool Connecting() const override { return connecting_.load(); }
  // As a USB adapter whose latency timer limits the stamps.
  void SetStampLimit(std::string text) { stampLimit_ = std::move(text); }
  std::optional<std::string> StampLimit() const override { return stampLimit_; }
  // A run-time failure for TakeProblem.
  void SetProblem(std::string text) { problem_ = std::move(text); }
  // As a driver's overrun count: input lost before it could be read.
  void ReportInputLost();
  // The next count bytes are not taken (a line that takes none for a while); kRefuseAlways
  // refuses until changed.
  static constexpr int kRefuseAlways = -1;
  void RefuseBytes(int count) { refusing_ = count; }
  int Refused() const { return refused_; }
  // Called for every byte sent (for example to echo it back).
  void OnSend(std::function<void(uint8_t)> hook) { sendHook_ = std::move(hook); }

  // Records.
  bool Started() const;
  // The receiver the port delivers to, for a test that plays a reader thread itself.
  Receiver* ReceiverForTest() const;
  int Discards() const { return discards_; }
  const std::vector<SentByte>& Sent() const { return sent_; }
  const std::vector<LineParams>& AppliedParams() const { return applied_; }
  std::optional<LineParams> CurrentParams() const;
  const std::vector<OutputChange>& OutputHistory() const { return outputs_; }
  const std::vector<BreakChange>& BreakHistory() const { return breaks_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  bool BreakOn() const { return breakOn_; }
  uint8_t ModemInputs() const { return msrInputs_; }

 private:
  struct Scheduled {
    int64_t ns = 0;
    bool modem = false;
    uint8_t value = 0;  // byte, or modem inputs
    uint8_t lsr = 0;
  };

  std::optional<int64_t> NextDueNs() const override;
  void DeliverDue(int64_t nowNs) override;
  int64_t Now() const { return clock_ != nullptr ? clock_->MonotonicNs() : 0; }
  // Returns the delta bits of a change to the given inputs and records them.
  uint8_t ChangeInputs(uint8_t msrInputs);

  std::string name_;
  FakeClock* clock_;
  mutable std::mutex mutex_;
  Receiver* receiver_ = nullptr;
  std::optional<std::string> lost_;
  uint32_t reconnections_ = 0;
  LossRecord losses_;
  std::atomic<bool> connecting_{false};
  std::optional<std::string> stampLimit_;
  std::deque<Scheduled> script_;  // in time order
  std::vector<RxByte> batch_;     // reused for every delivery
  uint8_t msrInputs_ = 0;
  uint8_t msrDeltas_ = 0;
  uint8_t lineStatus_ = kLsrThre | kLsrTemt;
  bool dtr_ = false;
  bool rts_ = false;
  bool breakOn_ = false;
  std::vector<SentByte> sent_;
  std::vector<LineParams> applied_;
  std::vector<OutputChange> outputs_;
  std::vector<BreakChange> breaks_;
  std::function<void(uint8_t)> sendHook_;
  std::optional<std::string> problem_;
  int discards_ = 0;
  int refusing_ = 0;
  int refused_ = 0;
};

}  // namespace veq::platform
