#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Result.h"
#include "platform/SerialPort.h"
#include "platform/linux/LinuxTermios2.h"
#include "platform/linux/ParmrkParser.h"
#include "platform/linux/ProblemList.h"
#include "platform/linux/UsbTiming.h"

namespace veq::platform {

// A port, or why it could not be opened ("/dev/ttyUSB9: No such file or directory").
template <class Port>
using OpenResult = Result<std::unique_ptr<Port>>;

// What a pseudo-terminal reads as modem status: it has no modem lines, so every input is
// asserted except RI (CTS, DSR, DCD), and it never reports a change.
constexpr uint8_t kPtyModemStatus = kMsrCts | kMsrDsr | kMsrDcd;

// The termios backends: `tty` on a device path and `pty`, a pseudo-terminal the analyzer creates
// so that another program can connect to it as to a serial device.
//
// Stop (and the destructor) joins the reader thread, so it must not be called while holding a
// lock that the receiver takes. SendByte and SendBytes wait for room in the kernel's queue for up
// to 2 s without progress (a pseudo-terminal, which nobody may be reading: 0.1 s) and then drop
// what is left, reporting it as not taken, so that a stalled line never hangs the main loop. The
// line status of a pseudo-terminal counts what the far end has not read yet. Line parameters
// change, and the found settings are put back at close, only once the bytes already queued have
// left (waiting as long as the queue shrinks, at most that patience without progress).
//
// The reader reads no more than the receiver has room for: while it has none, the bytes stay
// with the kernel, which throttles a pseudo-terminal's writer or, with hardware flow control,
// drops RTS. The driver's overrun counts are reported as lost input.
class TtySerialPort final : public SerialPort {
 public:
  // Opens and locks a tty device, puts it in raw mode and flushes stale input. The settings found
  // on the device are put back when the port is destroyed, with HUPCL off so that DTR and RTS
  // stay as last set.
  // A USB adapter is tuned for timing while open (see UsbTiming; sysfs is where to find it).
  static OpenResult<TtySerialPort> OpenDevice(const std::string& path, Clock& clock,
                                              const std::string& sysfs = kSysfsRoot);
  // Creates a pseudo-terminal; Name() is the path of its slave ("/dev/pts/7"), which any program
  // may open. The port reads and writes the master.
  static OpenResult<TtySerialPort> CreatePty(Clock& clock);

  ~TtySerialPort() override;
  TtySerialPort(const TtySerialPort&) = delete;
  TtySerialPort& operator=(const TtySerialPort&) = delete;

  std::string Name() const override { return name_; }
  void Start(Receiver& receiver) override;
  void Stop() override;
  void ApplyLineParams(const LineParams& params) override;
  void SetModemOutputs(bool dtr, bool rts) override;
  uint8_t ReadModemStatus() override;
  uint8_t ReadLineStatus() override;
  bool SendByte(uint8_t byte) override;
  size_t SendBytes(std::span<const uint8_t> bytes) override;
  void SetBreak(bool on) override;
  size_t SendSome(std::span<const uint8_t> bytes) override;
  std::optional<std::string> LostReason() const override;
  LossRecord Losses() const override;
  void DiscardInput() override;
  std::optional<std::string> TakeProblem() override;
  std::optional<std::string> StampLimit() const override;

  // Called once when the device is found lost, from the thread that found it (the reader, or
  // the main thread in a call that failed). Set before Start.
  void SetLostNotice(std::function<void()> notice) { lostNotice_ = std::move(notice); }

  // True when the line parameters in use had to fall back to the nearest standard rate.
  bool UsesStandardRate() const { return standardRateFallback_; }

  // Bytes a read takes at most; the reader's buffers are sized from it once.
  static constexpr size_t kReadChunk = 4096;

 private:
  enum class Kind { Device, Pty };

  // Owns one file descriptor.
  class Fd {
   public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int Get() const { return fd_; }
    int Release();
    explicit operator bool() const { return fd_ >= 0; }

   private:
    int fd_ = -1;
  };

  // Writes the wake-up descriptor, so that the reader asks for room again.
  class ReaderWake final : public RoomWake {
   public:
    explicit ReaderWake(TtySerialPort& port) : port_(port) {}
    void Wake() override;

   private:
    TtySerialPort& port_;
  };

  TtySerialPort(Kind kind, std::string name, Clock& clock);

  // What one read brought: n bytes (or -1 with error), or no room in the receiver.
  struct ReadResult {
    ssize_t n = 0;
    int error = 0;
    bool noRoom = false;
  };

  void ReaderLoop();
  // Reads the modem inputs where the driver cannot wait for a change, at most every 10 ms.
  void PollModemInputs(int64_t& nextPollNs);
  // Asks the receiver for room, reads once and delivers what came.
  ReadResult ReadOnce();
  // Why a read that brought nothing means the device is gone, if it does; for a pseudo-terminal
  // with nobody on the far side it waits a little instead.
  std::optional<std::string> LossOf(const ReadResult& result, short events);
  void WatcherLoop();
  // Reads the modem inputs; returns false when the device has none (or they cannot be read).
  bool ReadModemInputs(uint8_t& msr) const;
  // Records a new input state; delivers a modem-status event when it differs.
  void UpdateModemStatus(uint8_t inputs, uint8_t extraDeltas, int64_t ns);
  // Parses and stamps what one read brought and delivers it (the delivery lock held).
  void DeliverRead(const uint8_t* raw, size_t n, RxByte* rx);
  void SetLost(std::string reason);
  // Bytes sent and not yet on the line: waits (bounded) until they have left.
  void WaitUntilSent();
  // Matches the driver's error counters since the last read to the marks of this read; true
  // when they show lost input.
  bool FetchErrorCounts();

  const Kind kind_;
  const std::string name_;
  Clock& clock_;

  Fd fd_;       // the device, or the pty master
  Fd slaveFd_;  // pty: held open so that the master never sees a hang-up
  Fd wakeFd_;   // eventfd that wakes the reader for Stop and for a change of the modem watch
  UsbTiming usbTiming_;  // while the device is open
  SavedTermios2 savedTermios_{};
  bool restoreTermios_ = false;
  int registrySlot_ = -1;  // where a fatal-signal handler finds the saved settings
  bool standardRateFallback_ = false;
  bool sendStalled_ = false;  // main thread: the last byte found no room

  Receiver* receiver_ = nullptr;
  std::thread reader_;
  std::thread watcher_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> watcherExited_{false};
  std::mutex deliveryMutex_;  // one receiver call at a time: reader and modem watcher
  ReaderWake readerWake_{*this};

  // Modem status: the inputs in bits 4-7 and the delta bits since ReadModemStatus last read them.
  bool hasModemLines_ = false;
  std::atomic<bool> pollModem_{false};  // no TIOCMIWAIT: the reader polls the inputs
  std::atomic<uint8_t> modemInputs_{0};
  std::atomic<uint8_t> modemDeltas_{0};
  uint8_t lastDelivered_ = 0;  // under deliveryMutex_

  std::atomic<int64_t> characterNs_{LineParams{}.CharacterNs()};
  std::atomic<bool> parityEnabled_{false};

  // Reader state, under deliveryMutex_ (the reader and DiscardInput).
  ParmrkParser parser_;
  MarkClassifier classifier_;
  bool errorCountsKnown_ = false;
  ErrorCounts lastCounts_{};
  bool overrunPending_ = false;
  int64_t lastStampNs_ = 0;
  std::unique_ptr<std::array<uint8_t, kReadChunk>> rawBuffer_;
  std::unique_ptr<std::array<RxByte, kReadChunk + 1>> rxBuffer_;

  mutable std::mutex lostMutex_;
  std::optional<std::string> lostReason_;
  LossRecord losses_;  // under lostMutex_
  std::function<void()> lostNotice_;
  ProblemList problems_;
};

}  // namespace veq::platform
