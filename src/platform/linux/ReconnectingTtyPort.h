#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {

// A tty device path that is opened again when its device comes back: a USB adapter plugged in
// again (its /dev/serial/by-id link comes back under the same name), a pseudo-terminal made
// anew behind the same link. Once the device is lost a watcher thread waits for the path to
// change (DeviceWatch: inotify and udev, no polling) and tries to open it; the new device gets
// the line settings and modem outputs of the moment and delivers to the same receiver.
//
// Every call goes to the device of the moment under one lock, which the watcher takes only to
// put a new device in place.
class ReconnectingTtyPort final : public SerialPort {
 public:
  static OpenResult<ReconnectingTtyPort> Open(const std::string& path, Clock& clock);
  ~ReconnectingTtyPort() override;
  ReconnectingTtyPort(const ReconnectingTtyPort&) = delete;
  ReconnectingTtyPort& operator=(const ReconnectingTtyPort&) = delete;

  std::string Name() const override { return path_; }
  void Start(Receiver& receiver) override;
  void Stop() override;
  void ApplyLineParams(const LineParams& params) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  uint8_t ReadModemStatus() override;
  uint8_t ReadLineStatus() override;
  bool SendByte(uint8_t byte) override;
  size_t SendBytes(std::span<const uint8_t> bytes) override;
  size_t SendSome(std::span<const uint8_t> bytes) override;
  void SetBreak(bool on) override;
  std::optional<std::string> LostReason() const override;
  uint32_t Reconnections() const override { return reconnections_.load(); }
  LossRecord Losses() const override;
  void DiscardInput() override;
  std::optional<std::string> TakeProblem() override;
  std::optional<std::string> StampLimit() const override;

 private:
  ReconnectingTtyPort(std::string path, Clock& clock, std::unique_ptr<TtySerialPort> device);

  void Adopt(TtySerialPort& device);
  void WatchLoop();
  // Opens the path again if the device of the moment is lost; true when a new one is in place.
  bool TryReopen();
  void Notify();

  const std::string path_;
  Clock& clock_;
  int wakeFd_ = -1;  // eventfd: a loss, or Stop
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> reconnections_{0};
  Receiver* receiver_ = nullptr;
  std::thread watcher_;

  mutable std::mutex mutex_;
  std::unique_ptr<TtySerialPort> device_;
  // The settings to give a device that comes back (under mutex_).
  std::optional<LineParams> params_;
  std::optional<std::pair<bool, bool>> modemOutputs_;  // DTR, RTS
  LossRecord pastLosses_;                              // of the devices replaced (under mutex_)
};

}  // namespace veq::platform
