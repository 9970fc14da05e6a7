#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/SerialPort.h"

namespace veq::platform {

// The two ends of the demo line: COM1 watches a controller's requests (and carries the modem
// inputs and the echo of what the analyzer sends), COM2 the equipment's answers.
enum class DemoChannel : uint8_t { Com1, Com2 };

constexpr uint32_t kDemoSeed = 4051;
// The demo equipment talks at 9600 baud, 8N1: one character every 1.04 ms.
constexpr int64_t kDemoCharacterNs = 10 * 1'000'000'000LL / 9600;

// One thing that happens on the demo line, at a time counted from the start of the script.
struct DemoEvent {
  int64_t atNs = 0;
  DemoChannel channel = DemoChannel::Com1;
  bool modem = false;  // a change of COM1's modem inputs: msr holds the inputs and delta bits
  uint8_t ch = 0;
  uint8_t lsr = 0;  // error bits of a received character
  uint8_t msr = 0;
  bool operator==(const DemoEvent&) const = default;
};

// The equipment behind the demo line, as a deterministic sequence: a controller polls a sensor
// in text ("?T1\r" answered by "TEMP=21.4C\r\n") and in Modbus-style binary telegrams with a
// CRC-16; now and then a character arrives with a parity or framing error, rarely a break; DSR,
// CTS and DCD change every few seconds and RI rings now and then.
class DemoScript {
 public:
  explicit DemoScript(uint32_t seed = kDemoSeed);
  // The next event; times never decrease.
  DemoEvent Next();

 private:
  void PlanExchange();
  void Add(DemoChannel channel, uint8_t ch, uint8_t lsr = 0);
  void AddText(DemoChannel channel, const char* text);
  void AddTelegram(DemoChannel channel, const uint8_t* bytes, size_t size);
  void AddModem(uint8_t inputs);
  uint32_t Random(uint32_t below) { return rng_() % below; }

  static constexpr size_t kMaxPlanned = 96;
  std::mt19937 rng_;
  std::array<DemoEvent, kMaxPlanned> planned_{};
  size_t plannedCount_ = 0;
  size_t plannedNext_ = 0;
  int64_t cursorNs_ = 0;  // when the line is free for what is planned next
  int64_t nextModemNs_ = 0;
  int64_t nextRingNs_ = 0;
  uint32_t exchange_ = 0;
  uint8_t modemInputs_ = kMsrCts | kMsrDsr | kMsrDcd;
  int temperatureTenths_ = 214;
  int humidityTenths_ = 452;
  uint8_t errorChannelFlip_ = 0;
};

// The running demo line: one thread plays the script in real time to both channels and echoes
// what is sent. Shared by the demo ports of COM1 and COM2; the thread runs while a port is
// started.
class DemoLine {
 public:
  explicit DemoLine(Clock& clock, uint32_t seed = kDemoSeed);
  ~DemoLine();
  DemoLine(const DemoLine&) = delete;
  DemoLine& operator=(const DemoLine&) = delete;

  void Attach(DemoChannel channel, Receiver& receiver);
  // After it returns the receiver is called no more.
  void Detach(DemoChannel channel);
  // The byte comes back on the same channel shortly after, as from a device that echoes; lsr
  // kLsrBreak echoes a break.
  void Echo(DemoChannel channel, uint8_t byte, uint8_t lsr = 0);
  // COM1's MSR with the delta bits since the last read; COM2 has no modem inputs.
  uint8_t ReadModemStatus(DemoChannel channel);
  // Nothing of the channel due before now is delivered after this returns.
  void DiscardUntilNow(DemoChannel channel);

 private:
  static constexpr size_t kMaxEchoes = 256;
  static constexpr size_t kMaxBatch = 64;
  static constexpr int64_t kEchoDelayNs = 2'000'000;

  void Run();
  void StopThread();
  int64_t NextDueLocked() const;  // absolute time of the next event
  void Deliver(const DemoEvent* events, size_t count);

  Clock& clock_;
  std::mutex mutex_;  // script, echoes, modem state, stopping_
  std::condition_variable wake_;
  DemoScript script_;
  DemoEvent nextScript_{};
  int64_t originNs_ = 0;                        // absolute time of script time 0
  std::array<DemoEvent, kMaxEchoes> echoes_{};  // absolute times, in order
  size_t echoHead_ = 0;
  size_t echoCount_ = 0;
  uint8_t modemInputs_ = kMsrCts | kMsrDsr | kMsrDcd;
  uint8_t modemDeltas_ = 0;
  bool stopping_ = false;

  std::mutex deliveryMutex_;  // held while a receiver is called, and to change receivers
  std::array<Receiver*, 2> receivers_{};
  std::array<int64_t, 2> discardBeforeNs_{};  // under deliveryMutex_
  std::thread thread_;
};

// One channel of the demo line, as a serial port.
class DemoSerialPort final : public SerialPort {
 public:
  DemoSerialPort(std::shared_ptr<DemoLine> line, DemoChannel channel);
  ~DemoSerialPort() override;
  DemoSerialPort(const DemoSerialPort&) = delete;
  DemoSerialPort& operator=(const DemoSerialPort&) = delete;

  std::string Name() const override { return "demo"; }
  void Start(Receiver& receiver) override;
  void Stop() override;
  // The demo equipment keeps its own 9600 8N1 whatever is set.
  void ApplyLineParams(const LineParams&) override {}
  void SetModemOutputs(bool, bool) override {}
  uint8_t ReadModemStatus() override { return line_->ReadModemStatus(channel_); }
  uint8_t ReadLineStatus() override { return kLsrThre | kLsrTemt; }
  bool SendByte(uint8_t byte) override {
    line_->Echo(channel_, byte);
    return true;
  }
  // A break sent comes back as a break received once it ends.
  void SetBreak(bool on) override;
  std::optional<std::string> LostReason() const override { return std::nullopt; }
  void DiscardInput() override;

 private:
  std::shared_ptr<DemoLine> line_;
  DemoChannel channel_;
  bool started_ = false;
  bool breakOn_ = false;
};

}  // namespace veq::platform
