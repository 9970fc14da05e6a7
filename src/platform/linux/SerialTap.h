#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Result.h"
#include "platform/SerialPort.h"
#include "platform/linux/LinuxTermios2.h"

namespace veq::platform {

// A pseudo-terminal between an application and a device, so that both directions of the line are
// seen as through a Y cable: what the device sends is delivered by Device() as the device itself
// delivers it and passed on to the application; what the application sends is delivered by
// Application() and passed on to the device. The analyzer's own sending goes to the device
// through either port.
//
// Nothing is lost or reordered while the application reads: the device's reader is given no more
// room than the queue toward the application has, and the application's bytes are read only as
// fast as the device takes them. An application that takes nothing for kStallMs while that queue
// is full is not waited for: what the device sends from then on is received but not passed on
// until the application reads again, and that is reported once per stall. An application that
// flushes its input (as most do when they open a port) after such a stall flushes the queue too.
//
// The application's line settings: a pseudo-terminal keeps the rate and the stop bits a program
// sets (it always reads 8 data bits and no parity) and has no DTR or RTS. It finds the device's
// line there (the analyzer's, whenever that changes). A new rate or stop-bit setting of its own
// is applied to the device before any byte the application sends after it, with the data bits
// and parity the analyzer's line has, and Application().TakeLineRequest tells it.
//
// Passing on never waits for the analyzer: what each side sends is kept for the analyzer's
// receiver, in order, up to kBacklogBytes a side, and given to it as it has room (a dialog or a
// message may hold the main loop for seconds). What a full backlog cannot keep is passed on but
// not recorded: the receiver is told of the loss where it happened, and the count is reported
// once the receiver reaches it. A discard asked for by the analyzer
// drops what is kept for it, never what is owed to the other side.
class SerialTap {
 public:
  static constexpr size_t kQueueBytes = 1 << 20;
  static constexpr size_t kBacklogBytes = 1 << 19;
  static constexpr int kStallMs = 2000;

  // Takes the device over, only once the tap stands (a failure leaves it where it was).
  // Application().Name() is the path of the pseudo-terminal's slave.
  static Result<std::unique_ptr<SerialTap>> Create(std::unique_ptr<SerialPort>& device,
                                                   Clock& clock);
  ~SerialTap();
  SerialTap(const SerialTap&) = delete;
  SerialTap& operator=(const SerialTap&) = delete;

  SerialPort& Device();
  SerialPort& Application();

 private:
  class DevicePort;
  class AppPort;
  class DeviceSide;
  class LoopWake;
  class Backlog;

  SerialTap(std::unique_ptr<SerialPort> device, Clock& clock, std::string slavePath);

  // The tap's thread: the application's bytes to the device and the receiver, the device's to
  // the application, the application's line settings to the device.
  void Loop();
  void StartLoop(Receiver& receiver);
  void StopLoop();
  void NotifyLoop();
  // Writes what the master takes of the queue; notes a stalled application.
  void PassToApplication(int64_t now);
  // Reads the application's bytes and delivers them.
  void ReadApplication();
  // Wakes the device's reader once there is room toward the application again (while it is
  // waited for).
  void WakeDeviceIfRoom();
  // The analyzer's line: shown to the application as the pseudo-terminal's settings.
  void ShowApplicationLine(const LineParams& params);
  void CheckApplicationLine();
  void ApplyDeviceLine(const LineParams& params);
  void AddProblem(std::string text);

  std::unique_ptr<SerialPort> device_;
  Clock& clock_;
  const std::string slavePath_;
  int master_ = -1;
  int slave_ = -1;  // held open, so that the master never reads as hung up
  int wake_ = -1;   // eventfd: Stop, room in the receiver, bytes queued for the application

  std::unique_ptr<DevicePort> devicePort_;
  std::unique_ptr<AppPort> appPort_;
  std::unique_ptr<DeviceSide> deviceSide_;
  std::unique_ptr<LoopWake> roomWake_;
  // What each side sent and the analyzer has not taken yet.
  std::unique_ptr<Backlog> deviceBacklog_;
  std::unique_ptr<Backlog> appBacklog_;
  std::thread loop_;
  std::atomic<bool> stopping_{false};

  // Toward the application, filled by the device's reader.
  std::mutex queueMutex_;
  std::vector<uint8_t> queue_;
  size_t queueHead_ = 0;
  bool passing_ = true;  // false while a stalled application is not waited for
  uint64_t notPassed_ = 0;
  RoomWake* deviceWaiting_ = nullptr;  // the device's reader, waiting for room

  // The tap thread's own.
  std::vector<uint8_t> toDevice_;
  size_t toDeviceHead_ = 0;
  std::vector<uint8_t> readBuffer_;
  std::vector<RxByte> rxBuffer_;
  int64_t lastProgressNs_ = 0;
  int64_t lastStampNs_ = 0;

  // The line: the analyzer's settings, and the application's last request.
  std::mutex lineMutex_;
  LineParams line_;
  std::optional<LineParams> request_;
  Termios2KeptLine keptLine_;  // the pseudo-terminal's settings last seen or set
  std::mutex applyMutex_;      // the device's line set by one thread at a time
  std::atomic<int64_t> appCharacterNs_{LineParams{}.CharacterNs()};

  std::mutex problemMutex_;
  std::deque<std::string> problems_;
};

}  // namespace veq::platform
