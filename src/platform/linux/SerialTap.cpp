#include "platform/linux/SerialTap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/ReaderPriority.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {

namespace {

constexpr size_t kReadChunk = 4096;
// How often an idle tap looks at the application's line settings: a pseudo-terminal tells no
// one when they change. A byte the application sends is never passed on before a look.
constexpr int kLineLookMs = 50;
// A device whose queue is full is offered the rest again this soon.
constexpr int kDeviceRetryMs = 1;
constexpr int64_t kNsPerMs = 1'000'000;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// COM1 as the driver sees it: the device, with its bytes also passed on to the application.
class SerialTap::DevicePort final : public SerialPort {
 public:
  explicit DevicePort(SerialTap& tap) : tap_(tap) {}
  std::string Name() const override { return tap_.device_->Name(); }
  void Start(Receiver& receiver) override;
  void Stop() override { tap_.device_->Stop(); }
  void ApplyLineParams(const LineParams& params) override {
    tap_.ShowApplicationLine(params);
    tap_.ApplyDeviceLine(params);
  }
  void SetModemOutputs(bool dtr, bool rts) override { tap_.device_->SetModemOutputs(dtr, rts); }
  uint8_t ReadModemStatus() override { return tap_.device_->ReadModemStatus(); }
  uint8_t ReadLineStatus() override { return tap_.device_->ReadLineStatus(); }
  bool SendByte(uint8_t byte) override { return tap_.device_->SendByte(byte); }
  size_t SendBytes(std::span<const uint8_t> bytes) override {
    return tap_.device_->SendBytes(bytes);
  }
  size_t SendSome(std::span<const uint8_t> bytes) override { return tap_.device_->SendSome(bytes); }
  void SetBreak(bool on) override { tap_.device_->SetBreak(on); }
  std::optional<std::string> LostReason() const override { return tap_.device_->LostReason(); }
  uint32_t Reconnections() const override { return tap_.device_->Reconnections(); }
  LossRecord Losses() const override { return tap_.device_->Losses(); }
  bool Connecting() const override { return tap_.device_->Connecting(); }
  bool HasLineControl() const override { return tap_.device_->HasLineControl(); }
  void DiscardInput() override;
  std::optional<std::string> TakeProblem() override { return tap_.device_->TakeProblem(); }

 private:
  SerialTap& tap_;
};

// COM2 as the driver sees it: the application's side of the pseudo-terminal.
class SerialTap::AppPort final : public SerialPort {
 public:
  explicit AppPort(SerialTap& tap) : tap_(tap) {}
  std::string Name() const override { return tap_.slavePath_; }
  void Start(Receiver& receiver) override { tap_.StartLoop(receiver); }
  void Stop() override { tap_.StopLoop(); }
  // Only the stamps follow the analyzer's line: the application's own settings stay its own.
  void ApplyLineParams(const LineParams& params) override {
    tap_.appCharacterNs_ = params.CharacterNs();
  }
  void SetModemOutputs(bool, bool) override {}
  uint8_t ReadModemStatus() override { return kPtyModemStatus; }
  uint8_t ReadLineStatus() override { return tap_.device_->ReadLineStatus(); }
  // The analyzer sends to the device whichever port it takes for the primary one.
  bool SendByte(uint8_t byte) override { return tap_.device_->SendByte(byte); }
  size_t SendBytes(std::span<const uint8_t> bytes) override {
    return tap_.device_->SendBytes(bytes);
  }
  size_t SendSome(std::span<const uint8_t> bytes) override { return tap_.device_->SendSome(bytes); }
  void SetBreak(bool on) override { tap_.device_->SetBreak(on); }
  std::optional<std::string> LostReason() const override { return std::nullopt; }
  void DiscardInput() override;
  std::optional<std::string> TakeProblem() override {
    std::lock_guard lock(tap_.problemMutex_);
    if (tap_.problems_.empty()) return std::nullopt;
    std::string text = std::move(tap_.problems_.front());
    tap_.problems_.pop_front();
    return text;
  }
  std::optional<LineParams> TakeLineRequest() override {
    std::lock_guard lock(tap_.lineMutex_);
    return std::exchange(tap_.request_, std::nullopt);
  }

 private:
  SerialTap& tap_;
};

// What one side sent, in order (bytes, modem changes, losses), kept for the analyzer's receiver
// until it has room. Filled by that side's reader and emptied by it and by the tap thread (after
// the receiver's wake-up), one at a time, so that the receiver is never called concurrently.
// Bytes beyond kBacklogBytes are not kept: the analyzer is told of the loss where it happened and
// how many bytes it missed, and the line goes on.
class SerialTap::Backlog {
 public:
  Backlog(SerialTap& tap, RoomWake& wake, const char* side) : tap_(tap), wake_(wake), side_(side) {
    block_.reserve(kReadChunk);
  }
  void SetReceiver(Receiver& receiver) {
    std::lock_guard lock(mutex_);
    receiver_ = &receiver;
  }
  void AddBytes(std::span<const RxByte> bytes) {
    std::lock_guard lock(mutex_);
    // Nothing waits: straight to the receiver as far as it has room.
    size_t done = 0;
    while (items_.empty() && receiver_ != nullptr && done < bytes.size()) {
      const size_t room = receiver_->Reserve(wake_, 1, std::min(bytes.size() - done, kReadChunk));
      if (room == 0) break;
      receiver_->OnBytes(bytes.subspan(done, room));
      done += room;
    }
    const size_t kept = std::min(bytes.size() - done, kBacklogBytes - bytes_);
    for (const RxByte& byte : bytes.subspan(done, kept)) {
      items_.push_back({Item::Kind::Byte, byte});
    }
    bytes_ += kept;
    done += kept;
    if (done == bytes.size()) return;
    // Full: one loss for a run of bytes not kept, however long.
    if (items_.back().kind != Item::Kind::Lost) PushLost();
    lostCounts_.back() += bytes.size() - done;
  }
  void AddModem(uint8_t msr, int64_t ns) {
    std::lock_guard lock(mutex_);
    items_.push_back({Item::Kind::Modem, RxByte{0, 0, msr, ns}});
    DrainLocked();
  }
  void AddInputLost() {
    std::lock_guard lock(mutex_);
    PushLost();
    DrainLocked();
  }
  // Offers the receiver what it has room for.
  void Drain() {
    std::lock_guard lock(mutex_);
    DrainLocked();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
    lostCounts_.clear();
    bytes_ = 0;
  }

 private:
  struct Item {
    enum class Kind { Byte, Modem, Lost };
    Kind kind;
    RxByte byte;
  };

  void PushLost() {
    items_.push_back({Item::Kind::Lost, RxByte{}});
    lostCounts_.push_back(0);
  }

  void DrainLocked() {
    if (receiver_ == nullptr) return;
    while (!items_.empty()) {
      const Item& front = items_.front();
      switch (front.kind) {
        case Item::Kind::Modem:
          receiver_->OnModemStatus(front.byte.msr, front.byte.ns);
          items_.pop_front();
          continue;
        case Item::Kind::Lost:
          receiver_->OnInputLost();
          if (lostCounts_.front() != 0) {
            tap_.AddProblem("tap: the screen was held, " + std::to_string(lostCounts_.front()) +
                            " bytes of the " + side_ + " were passed on but not recorded");
          }
          lostCounts_.pop_front();
          items_.pop_front();
          continue;
        case Item::Kind::Byte:
          break;
      }
      size_t run = 0;
      while (run < items_.size() && run < kReadChunk && items_[run].kind == Item::Kind::Byte) {
        ++run;
      }
      const size_t room = receiver_->Reserve(wake_, 1, run);
      if (room == 0) return;  // the wake-up says when to go on
      block_.clear();
      for (size_t i = 0; i < room; ++i) {
        block_.push_back(items_.front().byte);
        items_.pop_front();
      }
      bytes_ -= room;
      receiver_->OnBytes(block_);
    }
  }

  SerialTap& tap_;
  RoomWake& wake_;
  const char* const side_;
  std::mutex mutex_;
  Receiver* receiver_ = nullptr;
  std::deque<Item> items_;
  std::deque<uint64_t> lostCounts_;  // one for each Lost item: the bytes not kept there
  size_t bytes_ = 0;
  std::vector<RxByte> block_;
};

// What the device's reader delivers to: the queue toward the application, and the device's
// backlog toward the driver's receiver.
class SerialTap::DeviceSide final : public Receiver {
 public:
  explicit DeviceSide(SerialTap& tap) : tap_(tap) {}

  void OnBytes(std::span<const RxByte> bytes) override {
    if (bytes.empty()) return;
    {
      std::lock_guard lock(tap_.queueMutex_);
      if (tap_.passing_) {
        for (const RxByte& byte : bytes) tap_.queue_.push_back(byte.ch);
      } else {
        tap_.notPassed_ += bytes.size();
      }
    }
    tap_.NotifyLoop();
    tap_.deviceBacklog_->AddBytes(bytes);
  }
  void OnModemStatus(uint8_t msr, int64_t ns) override { tap_.deviceBacklog_->AddModem(msr, ns); }
  size_t Reserve(RoomWake& wake, size_t atLeast, size_t atMost) override {
    size_t room = atMost;
    {
      std::lock_guard lock(tap_.queueMutex_);
      if (tap_.passing_) {
        const size_t queued = tap_.queue_.size() - tap_.queueHead_;
        room = std::min(room, queued < kQueueBytes ? kQueueBytes - queued : 0);
      }
      if (room >= atLeast) return room;
      tap_.deviceWaiting_ = &wake;
    }
    // The tap thread looks at the room once more after this, so that no wake-up is missed.
    tap_.NotifyLoop();
    return 0;
  }
  void OnInputLost() override { tap_.deviceBacklog_->AddInputLost(); }

 private:
  SerialTap& tap_;
};

void SerialTap::DevicePort::Start(Receiver& receiver) {
  tap_.deviceBacklog_->SetReceiver(receiver);
  tap_.device_->Start(*tap_.deviceSide_);
}

void SerialTap::DevicePort::DiscardInput() {
  tap_.deviceBacklog_->Clear();
  tap_.WakeDeviceIfRoom();
}

void SerialTap::AppPort::DiscardInput() {
  tap_.appBacklog_->Clear();
  tap_.NotifyLoop();
}

class SerialTap::LoopWake final : public RoomWake {
 public:
  explicit LoopWake(SerialTap& tap) : tap_(tap) {}
  void Wake() override { tap_.NotifyLoop(); }

 private:
  SerialTap& tap_;
};

Result<std::unique_ptr<SerialTap>> SerialTap::Create(std::unique_ptr<SerialPort>& device,
                                                     Clock& clock) {
  auto fail = [](int error) -> Result<std::unique_ptr<SerialTap>> {
    return Failure{"tap: " + ErrnoText(error), error};
  };
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return fail(errno);
  std::array<char, 128> slavePath{};
  int slave = -1;
  int error = 0;
  termios tio{};
  int packet = 1;
  const int flags = fcntl(master, F_GETFL);
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      (error = ptsname_r(master, slavePath.data(), slavePath.size())) != 0 || flags < 0 ||
      fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 ||
      // Packet mode: an application that flushes its input is told apart from its data.
      ioctl(master, TIOCPKT, &packet) != 0 ||
      (slave = open(slavePath.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0 ||
      tcgetattr(slave, &tio) != 0) {
    if (error == 0) error = errno;
    if (slave >= 0) close(slave);
    close(master);
    return fail(error);
  }
  // Raw, as an application that opens a serial port expects to find it; the device's line is
  // shown to it once the analyzer sets it (ShowApplicationLine).
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL;
  cfsetspeed(&tio, B9600);
  int wake = -1;
  if (tcsetattr(slave, TCSANOW, &tio) != 0 || (wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    error = errno;
    close(slave);
    close(master);
    return fail(error);
  }
  auto tap = std::unique_ptr<SerialTap>(new SerialTap(std::move(device), clock, slavePath.data()));
  tap->master_ = master;
  tap->slave_ = slave;
  tap->wake_ = wake;
  // What the tap set up is no request of the application's.
  ReadTermios2KeptLine(slave, tap->keptLine_);
  return tap;
}

SerialTap::SerialTap(std::unique_ptr<SerialPort> device, Clock& clock, std::string slavePath)
    : device_(std::move(device)),
      clock_(clock),
      slavePath_(std::move(slavePath)),
      devicePort_(std::make_unique<DevicePort>(*this)),
      appPort_(std::make_unique<AppPort>(*this)),
      deviceSide_(std::make_unique<DeviceSide>(*this)),
      roomWake_(std::make_unique<LoopWake>(*this)),
      deviceBacklog_(std::make_unique<Backlog>(*this, *roomWake_, "device")),
      appBacklog_(std::make_unique<Backlog>(*this, *roomWake_, "application")),
      readBuffer_(kReadChunk + 1),
      rxBuffer_(kReadChunk) {
  queue_.reserve(kQueueBytes);
  toDevice_.reserve(kReadChunk);
}

SerialTap::~SerialTap() {
  StopLoop();
  device_->Stop();
  CloseFd(wake_);
  CloseFd(slave_);
  CloseFd(master_);
}

SerialPort& SerialTap::Device() {
  return *devicePort_;
}

SerialPort& SerialTap::Application() {
  return *appPort_;
}

void SerialTap::StartLoop(Receiver& receiver) {
  if (loop_.joinable()) return;
  appBacklog_->SetReceiver(receiver);
  stopping_ = false;
  lastProgressNs_ = clock_.MonotonicNs();
  loop_ = std::thread([this] {
    RaiseReaderPriority();
    Loop();
  });
}

void SerialTap::StopLoop() {
  if (!loop_.joinable()) return;
  stopping_ = true;
  NotifyLoop();
  loop_.join();
}

void SerialTap::NotifyLoop() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void SerialTap::AddProblem(std::string text) {
  constexpr size_t kMaxProblems = 4;
  std::lock_guard lock(problemMutex_);
  if (problems_.size() == kMaxProblems) problems_.pop_front();
  problems_.push_back(std::move(text));
}

void SerialTap::ApplyDeviceLine(const LineParams& params) {
  // One setter at a time: the main thread (the analyzer's line) or the tap thread (the
  // application's).
  std::lock_guard lock(applyMutex_);
  device_->ApplyLineParams(params);
}

void SerialTap::ShowApplicationLine(const LineParams& params) {
  std::lock_guard lock(lineMutex_);
  line_ = params;
  // What the pseudo-terminal keeps of it (the rate and the stop bits) is what the application
  // reads back; set here, it is no request of the application's.
  Termios2KeptLine kept;
  if (ApplyTermios2LineParams(slave_, params) == 0 && ReadTermios2KeptLine(slave_, kept) == 0) {
    keptLine_ = kept;
  }
}

void SerialTap::CheckApplicationLine() {
  LineParams params;
  {
    // Under the lock ShowApplicationLine takes, so that the analyzer's own setting is never
    // read as the application's.
    std::lock_guard lock(lineMutex_);
    Termios2KeptLine kept;
    if (ReadTermios2KeptLine(slave_, kept) != 0 || kept == keptLine_) return;
    keptLine_ = kept;
    if (kept.rate == 0) return;  // B0 hangs a line up; the device keeps its rate
    params = line_;
    params.bitRate = kept.rate;
    params.stopBits = kept.stopBits;
    if (params == line_) return;
    line_ = params;
    request_ = params;
  }
  ApplyDeviceLine(params);
}

void SerialTap::PassToApplication(int64_t now) {
  std::lock_guard lock(queueMutex_);
  const size_t queued = queue_.size() - queueHead_;
  if (queued != 0) {
    const ssize_t n = write(master_, queue_.data() + queueHead_, queued);
    if (n > 0) {
      queueHead_ += static_cast<size_t>(n);
      lastProgressNs_ = now;
    } else if (passing_ && deviceWaiting_ != nullptr &&
               now - lastProgressNs_ >= kStallMs * kNsPerMs) {
      // The device's reader waits for the application, and the application takes nothing.
      passing_ = false;
      AddProblem("tap: the application reads nothing, the device's bytes are not passed on");
    }
  }
  if (queueHead_ == queue_.size()) {
    lastProgressNs_ = now;  // nothing is owed
    queue_.clear();
    queueHead_ = 0;
  } else if (queueHead_ >= kQueueBytes / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
    queueHead_ = 0;
  }
  if (!passing_ && queue_.empty()) {
    passing_ = true;
    AddProblem("tap: the application reads again, " + std::to_string(notPassed_) +
               " bytes of the device were not passed on");
    notPassed_ = 0;
  }
}

void SerialTap::WakeDeviceIfRoom() {
  std::lock_guard lock(queueMutex_);
  if (deviceWaiting_ != nullptr &&
      (!passing_ || queue_.size() - queueHead_ < kQueueBytes / 2)) {
    std::exchange(deviceWaiting_, nullptr)->Wake();
  }
}

void SerialTap::ReadApplication() {
  const ssize_t n = read(master_, readBuffer_.data(), kReadChunk + 1);
  if (n <= 1) {
    // A status byte: the application flushed its input. What waited for it while it read
    // nothing goes too; otherwise the queue holds only bytes the kernel had no room for yet,
    // which may have come after the flush and are kept.
    if (n == 1 && readBuffer_[0] != TIOCPKT_DATA && (readBuffer_[0] & TIOCPKT_FLUSHREAD)) {
      {
        std::lock_guard lock(queueMutex_);
        if (passing_) return;
        queue_.clear();
        queueHead_ = 0;
      }
      WakeDeviceIfRoom();
    }
    return;
  }
  const size_t count = static_cast<size_t>(n) - 1;
  const uint8_t* data = readBuffer_.data() + 1;
  // Stamped as a tty read is: the last byte at the read, each earlier one a character before.
  const int64_t readNs = clock_.MonotonicNs();
  const int64_t characterNs = appCharacterNs_.load(std::memory_order_relaxed);
  int64_t ns = readNs - static_cast<int64_t>(count - 1) * characterNs;
  for (size_t i = 0; i < count; ++i, ns += characterNs) {
    rxBuffer_[i] = RxByte{data[i], 0, kPtyModemStatus, std::max(ns, lastStampNs_)};
  }
  lastStampNs_ = rxBuffer_[count - 1].ns;
  toDevice_.assign(data, data + count);
  appBacklog_->AddBytes(std::span<const RxByte>(rxBuffer_.data(), count));
  toDeviceHead_ = 0;
}

void SerialTap::Loop() {
  while (true) {
    bool queued = false;
    {
      std::lock_guard lock(queueMutex_);
      queued = queue_.size() != queueHead_;
    }
    const bool sending = toDeviceHead_ < toDevice_.size();
    short events = 0;
    if (!sending) events |= POLLIN;
    if (queued) events |= POLLOUT;
    pollfd fds[2] = {{master_, events, 0}, {wake_, POLLIN, 0}};
    const int ready = poll(fds, 2, sending ? kDeviceRetryMs : kLineLookMs);
    if (ready < 0 && errno != EINTR) {
      AddProblem("tap: " + ErrnoText(errno));
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
    }
    if (stopping_) return;
    // Before any byte of the application goes on: it may have set the line up for it.
    CheckApplicationLine();
    PassToApplication(clock_.MonotonicNs());
    // What the analyzer has room for again, and the device's reader once it has room.
    deviceBacklog_->Drain();
    appBacklog_->Drain();
    WakeDeviceIfRoom();
    if (toDeviceHead_ < toDevice_.size()) {
      toDeviceHead_ +=
          device_->SendSome(std::span<const uint8_t>(toDevice_).subspan(toDeviceHead_));
    }
    if (toDeviceHead_ < toDevice_.size()) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ReadApplication();
    }
  }
}

}  // namespace veq::platform
