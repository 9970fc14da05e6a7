#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace veq::platform {

// 8250 register bits that the core speaks in, whatever the backend.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kLsrTemt = 0x40;

enum class Parity { None, Even, Odd, Mark, Space };

struct LineParams {
  double bitRate = 9600;  // any rate; 115200 / 11 is not an integer
  int dataBits = 8;       // 5-8
  Parity parity = Parity::None;
  int stopBits = 1;  // 1 or 2

  // Start + data + parity + stop bits, for stamping bytes that arrive in one read.
  int64_t CharacterNs() const {
    const int bits = 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits;
    return static_cast<int64_t>(bits * 1e9 / bitRate);
  }
  bool operator==(const LineParams&) const = default;
};

// One received byte as the UART would report it.
struct RxByte {
  uint8_t ch = 0;
  uint8_t lsr = 0;  // error bits only: overrun, parity, framing, break
  uint8_t msr = 0;  // modem status at the time the byte was read
  int64_t ns = 0;   // monotonic time the byte arrived
};

// How a receiver tells a reader that waits for room that it has some again. Any thread; takes no
// lock and never blocks.
class RoomWake {
 public:
  virtual ~RoomWake() = default;
  virtual void Wake() = 0;
};

// Plays the part of the receive interrupt: a backend calls it from its reader thread, in arrival
// order, never concurrently for one port.
class Receiver {
 public:
  static constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

  virtual ~Receiver() = default;
  virtual void OnBytes(std::span<const RxByte> bytes) = 0;
  // A change of the modem inputs; msr carries the delta bits of the change.
  virtual void OnModemStatus(uint8_t msr, int64_t ns) = 0;
  // For a reader that can leave bytes with the kernel: asked before each read, how many bytes
  // (up to atMost) it may deliver now. With room for fewer than atLeast it returns 0 and calls
  // wake.Wake() once there is room again. A reservation of more than 0 ends with the next
  // OnBytes (empty when the read brought nothing). Producers that cannot wait never ask; what
  // they deliver beyond the room is the receiver's overflow.
  virtual size_t Reserve(RoomWake& wake, size_t atLeast, size_t atMost) {
    (void)wake;
    (void)atLeast;
    return atMost;
  }
  // Input was lost before it could be read: the driver counted an overrun.
  virtual void OnInputLost() {}
};

// A serial device behind one channel: tty, pty, demo line or a test's simulated port.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Where and how the port is reached, for messages ("/dev/ttyUSB0", "demo").
  virtual std::string Name() const = 0;

  // Starts delivering to the receiver (the reader thread starts); Stop ends delivery and joins.
  // A port delivers to one receiver for its lifetime.
  virtual void Start(Receiver& receiver) = 0;
  virtual void Stop() = 0;

  virtual void ApplyLineParams(const LineParams& params) = 0;
  virtual void SetModemOutputs(bool dtr, bool rts) = 0;
  // MSR byte: inputs in bits 4-7, delta bits 0-3 accumulated since the last read, which clears
  // them.
  virtual uint8_t ReadModemStatus() = 0;
  // LSR byte: THRE and TEMT as the transmitter stands.
  virtual uint8_t ReadLineStatus() = 0;
  // Sends one byte with the parity of the current line parameters. False when the line did not
  // take it (no room for a while, or the device is gone): the byte is not sent.
  virtual bool SendByte(uint8_t byte) = 0;
  // The bytes in order, as SendByte would send them one by one; returns how many the line took
  // (the rest are not sent). A backend that can hand over many bytes at once does so.
  virtual size_t SendBytes(std::span<const uint8_t> bytes) {
    size_t taken = 0;
    while (taken < bytes.size() && SendByte(bytes[taken])) ++taken;
    return taken;
  }
  virtual void SetBreak(bool on) = 0;
  // Like SendBytes but never waits for room: returns how many the device took now (0 while its
  // queue is full). For the main thread's transmissions, which wait for room themselves while
  // listening, and for one other thread forwarding a stream.
  virtual size_t SendSome(std::span<const uint8_t> bytes) { return SendBytes(bytes); }

  // Set while the device is away (a USB adapter pulled, a server that does not answer); the
  // reason for the user. Thread-safe.
  virtual std::optional<std::string> LostReason() const = 0;
  // How often the device came back after it was lost, reopened with the settings of the moment.
  // Thread-safe.
  virtual uint32_t Reconnections() const { return 0; }
  // How often the device was lost, and why the last time (kept after it came back), so that a
  // loss that was over before anyone looked is told too. Losses and reconnections alternate, a
  // loss first. Thread-safe.
  struct LossRecord {
    uint32_t count = 0;
    std::string lastReason;
  };
  virtual LossRecord Losses() const { return {}; }
  // True while a port that connects first (a remote one) has neither connected nor failed to.
  // Thread-safe.
  virtual bool Connecting() const { return false; }
  // False where the line settings, modem outputs and break cannot reach the line (a raw TCP
  // stream): they change only what is shown.
  virtual bool HasLineControl() const { return true; }
  // What keeps this device's stamps from being finer than the analyzer's own ("stamps +-16 ms:
  // USB latency timer"), for the user; empty when nothing does.
  virtual std::optional<std::string> StampLimit() const { return std::nullopt; }

  // Forgets what was received and not yet delivered (the kernel's input queue, a half-read
  // error mark): nothing that arrived before the call is delivered after it returns. Main thread;
  // not while holding a lock the receiver takes.
  virtual void DiscardInput() = 0;
  // A failure at run time the user should see once (a line rate refused, a modem-control or break
  // request that failed), taken out by the call; empty when there is none.
  virtual std::optional<std::string> TakeProblem() { return std::nullopt; }
  // Line parameters the far side asked for (an application setting up a tap's pseudo-terminal)
  // and the port has already applied to the device, taken out by the call, for the status line
  // to show them; empty when nothing was asked. Main thread.
  virtual std::optional<LineParams> TakeLineRequest() { return std::nullopt; }
};

}  // namespace veq::platform
