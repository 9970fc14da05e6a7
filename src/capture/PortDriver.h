#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "capture/CommParams.h"
#include "capture/EventRing.h"
#include "capture/LineEvent.h"
#include "capture/TimeBase.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Wakeup.h"

namespace veq::capture {

// Modem control register bits as the main loop speaks of them.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut2 = 0x08;

// What a port with no device reads as: transmitter empty, no modem inputs.
constexpr uint8_t kLsrIdle = platform::kLsrThre | platform::kLsrTemt;

constexpr uint16_t kBreakMs = 250;

// The BIOS serial initialisation byte of the codes: bits 7-5 bit rate 110-9600, bits 4-3 parity,
// bit 2 stop bits, bits 1-0 word length. A code outside its field's range contributes 0 bits.
uint8_t BiosInitByte(const CommParams& codes);
// The line parameters the codes program: the initialisation byte decoded, then stick parity
// for mark, space and nine-bit mode, then the divisor of the fast rates.
platform::LineParams LineParamsFor(const CommParams& codes);
// The baud-rate code whose rate is within 1 % of bitRate, if there is one.
std::optional<uint8_t> BaudCodeOfRate(double bitRate);

// A run-time failure of one port, for the user: which port (0 COM1, 1 COM2) and what failed.
struct PortProblem {
  int port = 0;
  std::string text;
  bool operator==(const PortProblem&) const = default;
};

// Decides which device is the primary and which the secondary channel, carries the line
// parameters to both alike, receives from both (the reader threads store into the ring) and
// offers the main loop its operations on the primary port.
//
// Events are stored in the order the reader threads deliver them, and no event's time is earlier
// than that of the event stored before it (a read back-dates its bytes by their character times,
// and another port's read may have been stored in between). A reader that can leave bytes with
// the kernel is given only the room the ring has (shared fairly between two readers); it waits
// while the ring is full and is woken once the main loop has taken a quarter of it.
class PortDriver {
 public:
  // Room a waiting reader is woken for.
  static constexpr uint16_t kResumeRoom = EventRing::kMostWaiting / 4;
  // Room readers leave free for the modem changes, which cannot wait: a full ring takes that
  // many before one would overflow it.
  static constexpr uint16_t kModemRoom = 16;

  // com1 and com2 may be null (no device behind that port). Both ports deliver to this driver
  // from construction until destruction.
  PortDriver(EventRing& ring, TimeBase& time, platform::Clock& clock, platform::Waiter& waiter,
             platform::SerialPort* com1, platform::SerialPort* com2);
  ~PortDriver();
  PortDriver(const PortDriver&) = delete;
  PortDriver& operator=(const PortDriver&) = delete;

  // Discards what was received, selects the channels by portCode (as SelectPorts; any other code
  // keeps them and discards on both ports), starts receiving and drives the primary's DTR and RTS
  // from modemControl bits 0-1.
  void OpenPorts(uint8_t portCode, uint8_t modemControl);
  // Stops the receiving; DTR and RTS stay as last set.
  void ClosePorts();
  // Drives the primary's DTR and RTS from event.ModemControl, then takes the next event into
  // event. On an empty ring Present is 0 and ModemStatus is the primary's present status.
  void NextEvent(LineEvent& event);
  // The primary's DTR and RTS from modemControl bits 0-1.
  void SetModemControl(uint8_t modemControl);
  // Whether the primary port took the byte (false without a device). The device's own transmit
  // queue stands in for waiting on the holding register.
  bool SendChar(uint8_t ch);
  // SendChar for many bytes at once, never waiting for room: how many the primary port took now
  // (0 while its queue is full, and without a device or with one lost). The caller waits for the
  // rest, listening.
  size_t SendChars(std::span<const uint8_t> bytes);
  // Told of the bytes the primary port took from SendChar and SendChars, as they are sent.
  void OnSent(std::function<void(std::span<const uint8_t>)> observer) {
    sent_ = std::move(observer);
  }

  void ApplyCommParams(const CommParams& codes);
  // The calling order of every change of the line parameters: ClosePorts, ApplyCommParams, then,
  // with modem control given, OpenPorts with it. Without it the ports stay closed and programmed
  // (shutdown).
  void ReprogramPorts(const CommParams& codes, std::optional<uint8_t> modemControl);
  // Break on the primary port for 250 ms, then 250 ms of line idle before returning.
  void SendBreak();
  // The same, with each of the two waits made by wait(ms), which may return early (a quit):
  // the break is cleared in any case.
  void SendBreak(const std::function<void(int)>& wait);
  // 0: COM1 primary, COM2 secondary; 1: the other way round; any other code changes nothing.
  void SelectPorts(uint8_t portCode);

  // The primary's modem status register (0 without a device) and line status register (idle
  // without a device).
  uint8_t ReadModemStatus();
  uint8_t ReadLineStatus();

  bool SecondaryOn() const { return secondaryOn_; }
  void SetSecondaryOn(bool on) { secondaryOn_ = on; }

  // The devices of the channels (null without a device; the secondary is null while
  // SecondaryOn is off).
  platform::SerialPort* PrimaryPort() const;
  platform::SerialPort* SecondaryPort() const;
  bool PrimaryOpen() const;
  bool SecondaryOpen() const;

  // The next failure a device reported at run time, once; empty when there is none.
  std::optional<PortProblem> TakeProblem();

 private:
  // The reader side of one physical port: finds the channel the port currently stands for.
  class PortReceiver final : public platform::Receiver {
   public:
    PortReceiver(PortDriver& driver, int port) : driver_(driver), port_(port) {}
    void OnBytes(std::span<const platform::RxByte> bytes) override;
    void OnModemStatus(uint8_t msr, int64_t ns) override;
    size_t Reserve(platform::RoomWake& wake, size_t atLeast, size_t atMost) override;
    void OnInputLost() override;
    // Wakes the reader if it waits for room.
    void WakeIfWaiting();

   private:
    // Characters stored together, at most this many at a time.
    static constexpr size_t kStoreBlock = 256;

    PortDriver& driver_;
    int port_;
    std::atomic<platform::RoomWake*> waiting_{nullptr};
    std::array<EventRing::StampedCharacter, kStoreBlock> block_{};  // under the interrupt lock
  };

  class RoomNotice final : public EventRing::RoomListener {
   public:
    explicit RoomNotice(PortDriver& driver) : driver_(driver) {}
    void OnRoom() override;

   private:
    PortDriver& driver_;
  };

  static constexpr size_t kCacheLine = 64;
  static constexpr int kCom1 = 0;
  static constexpr int kCom2 = 1;
  static constexpr int kNoChannel = -1;

  // Caller holds the interrupt lock.
  int ChannelOf(int port) const;
  void SelectPortsLocked(uint8_t portCode);
  // Sets a port's DTR and RTS from MCR bits 0-1, calling the device only on a change.
  void WriteModemOutputs(int port, uint8_t mcr);

  EventRing& ring_;
  TimeBase& time_;
  platform::Clock& clock_;
  platform::Waiter& waiter_;
  std::array<platform::SerialPort*, 2> ports_;
  // Guarded by the interrupt lock: the reader threads read them for every byte.
  int primaryPort_ = kCom1;
  int secondaryPort_ = kCom2;
  bool primaryOpen_ = false;
  bool secondaryOpen_ = false;
  // Written by the readers for every block, so kept off the cache line of the fields the main
  // thread reads on every pass: sharing it cost each pass a miss and the display a third of its
  // speed.
  alignas(kCacheLine) std::array<size_t, 2> reserved_{};  // room granted and not yet used
  int64_t lastStoredNs_ = 0;
  // Main thread only.
  alignas(kCacheLine) bool secondaryOn_ = false;
  std::array<uint8_t, 2> mcr_{};
  std::array<bool, 2> mcrWritten_{};
  std::function<void(std::span<const uint8_t>)> sent_;
  // Their waiting marks are written by the readers.
  alignas(kCacheLine) std::array<PortReceiver, 2> receivers_;
  RoomNotice roomNotice_{*this};
};

}  // namespace veq::capture
