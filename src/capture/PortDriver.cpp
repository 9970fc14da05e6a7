/*
 * Turns communication codes into line parameters and runs two serial ports as a primary and a
 * secondary channel feeding one event ring. Reader threads enter through the two receivers, which
 * look up the port's current channel under the interrupt lock, stamp the data, store it and notify
 * the waiter; the main loop takes it out through NextEvent. Channel selection, open flags, room
 * reservations and the last stored time are shared under that lock. When the ring is short of room
 * a reader leaves a wake mark, which the ring's room notice or the other reader's delivery picks
 * up.
 */
#include "capture/PortDriver.h"

#include <algorithm>
#include <cmath>

namespace veq::capture {
namespace {

constexpr uint8_t kFirstBiosBaudCode = kBaud110;
constexpr uint8_t kLastBiosBaudCode = kBaud9600;
constexpr uint8_t kFirstFastBaudCode = kBaud19200;
constexpr uint8_t kLastFastBaudCode = kBaud10K5;

// Indexed by the top three bits of the initialisation byte, so the eight entries cover every
// possible index; 9600 sits at index 7.
constexpr std::array<int, 8> kBiosRates = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
// Divisors of the 115200 Hz base clock for codes 20 to 25.
constexpr std::array<int, 6> kFastDivisors = {6, 3, 2, 1, 8, 11};
constexpr double kBaseClockHz = 115200;

constexpr uint8_t kBiosParityOdd = 0x08;
constexpr uint8_t kBiosParityEven = 0x18;
// Even parity sets both parity bits, so its value equals the mask; odd sets only the lower one and
// none leaves both clear.
constexpr uint8_t kBiosParityMask = 0x18;
constexpr uint8_t kBiosStopTwo = 0x04;

}  // namespace

// For example, 9600 baud, no parity, 8 data bits and 1 stop bit give 7 << 5 = 0xE0, plus 0x03, so
// 0xE3.
uint8_t BiosInitByte(const CommParams& codes) {
  uint8_t init = 0;
  if (codes.BaudCode >= kFirstBiosBaudCode && codes.BaudCode <= kLastBiosBaudCode) {
    init |= static_cast<uint8_t>((codes.BaudCode - kFirstBiosBaudCode) << 5);
  } else if (codes.BaudCode >= kFirstFastBaudCode && codes.BaudCode <= kLastFastBaudCode) {
    // The byte has no code for the fast rates, so they borrow the 9600 bits; LineParamsFor
    // replaces the rate afterwards.
    init |= static_cast<uint8_t>((kLastBiosBaudCode - kFirstBiosBaudCode) << 5);
  }
  switch (codes.ParityCode) {
    case kParityEven:
    case kParitySpace:
    case kParityNineBit:
      init |= kBiosParityEven;
      break;
    case kParityOdd:
    case kParityMark:
      init |= kBiosParityOdd;
      break;
    default:  // none, and any code outside the field
      break;
  }
  if (codes.StopBitsCode == kStopBits2) init |= kBiosStopTwo;
  if (codes.DataBitsCode == kDataBits7) init |= 0x02;
  if (codes.DataBitsCode == kDataBits8) init |= 0x03;
  return init;
}

platform::LineParams LineParamsFor(const CommParams& codes) {
  const uint8_t init = BiosInitByte(codes);
  platform::LineParams params;
  params.bitRate = kBiosRates[init >> 5];
  // The two length bits count up from 5 data bits: 2 decodes to 7 bits and 3 to 8.
  params.dataBits = 5 + (init & 0x03);
  params.stopBits = (init & kBiosStopTwo) != 0 ? 2 : 1;
  switch (init & kBiosParityMask) {
    case kBiosParityOdd:
      params.parity = platform::Parity::Odd;
      break;
    case kBiosParityEven:
      params.parity = platform::Parity::Even;
      break;
    default:
      params.parity = platform::Parity::None;
      break;
  }
  // Stick parity: odd select gives a parity bit always 1, even select always 0.
  if (codes.ParityCode == kParityMark || codes.ParityCode == kParitySpace ||
      codes.ParityCode == kParityNineBit) {
    // Mark was encoded as odd, space and nine-bit as even, so the parity decoded above is enough
    // to tell which stick parity is meant.
    params.parity =
        params.parity == platform::Parity::Odd ? platform::Parity::Mark : platform::Parity::Space;
  }
  if (codes.BaudCode >= kFirstFastBaudCode && codes.BaudCode <= kLastFastBaudCode) {
    // The first fast code divides by 6 and gives 19200; the last divides by 11 and gives about
    // 10472.7, which is why the rate is computed in floating point.
    params.bitRate = kBaseClockHz / kFastDivisors[codes.BaudCode - kFirstFastBaudCode];
  }
  return params;
}

// Runs every baud code through LineParamsFor, so the answer always agrees with what would be
// programmed. A request for 10500 finds the divisor-11 rate of about 10472.7, since the difference
// of 27.3 is below the tolerance of 105.
std::optional<uint8_t> BaudCodeOfRate(double bitRate) {
  constexpr double kTolerance = 0.01;
  for (uint8_t code = 0; code <= kLastFastBaudCode; ++code) {
    CommParams codes;
    codes.BaudCode = code;
    // A code in neither range leaves the rate bits at 0 and decodes as 110 baud, so without this
    // test it could be returned for a request of 110.
    const bool isBaudCode =
        (code >= kFirstBiosBaudCode && code <= kLastBiosBaudCode) || code >= kFirstFastBaudCode;
    if (isBaudCode && std::abs(LineParamsFor(codes).bitRate - bitRate) <= kTolerance * bitRate) {
      return code;
    }
  }
  return std::nullopt;
}

PortDriver::PortDriver(EventRing& ring, TimeBase& time, platform::Clock& clock,
                       platform::Waiter& waiter, platform::SerialPort* com1,
                       platform::SerialPort* com2)
    : ring_(ring),
      time_(time),
      clock_(clock),
      waiter_(waiter),
      ports_{com1, com2},
      receivers_{PortReceiver(*this, kCom1), PortReceiver(*this, kCom2)} {
  // The listener is in place before any port starts, so a reader that soon has to wait for room
  // can be woken.
  ring_.SetRoomListener(&roomNotice_);
  for (int port = kCom1; port <= kCom2; ++port) {
    if (ports_[port] != nullptr) ports_[port]->Start(receivers_[port]);
  }
}

PortDriver::~PortDriver() {
  // The ports were started with references to receivers_, so they are stopped before the listener
  // goes and the members are destroyed.
  for (platform::SerialPort* port : ports_) {
    if (port != nullptr) port->Stop();
  }
  ring_.SetRoomListener(nullptr);
}

void PortDriver::NextEvent(LineEvent& event) {
  SetModemControl(event.ModemControl);
  event.Present = 1;
  if (!ring_.TakeEvent(event)) event.ModemStatus = ReadModemStatus();
}

void PortDriver::SetModemControl(uint8_t modemControl) {
  // The upper six bits come from the stored value, so OUT2 survives: 0x0B with a request of 0x01
  // becomes 0x09.
  WriteModemOutputs(primaryPort_,
                    static_cast<uint8_t>((mcr_[primaryPort_] & 0xFC) | (modemControl & 0x03)));
}

bool PortDriver::SendChar(uint8_t ch) {
  platform::SerialPort* primary = PrimaryPort();
  const bool sent = primary != nullptr && primary->SendByte(ch);
  // The observer hears only of a byte the device accepted, so a refused byte can be retried
  // without being reported twice.
  if (sent && sent_) sent_(std::span(&ch, 1));
  return sent;
}

uint8_t PortDriver::ReadModemStatus() {
  platform::SerialPort* primary = PrimaryPort();
  return primary != nullptr ? primary->ReadModemStatus() : 0;
}

uint8_t PortDriver::ReadLineStatus() {
  platform::SerialPort* primary = PrimaryPort();
  return primary != nullptr ? primary->ReadLineStatus() : kLsrIdle;
}

size_t PortDriver::SendChars(std::span<const uint8_t> bytes) {
  platform::SerialPort* primary = PrimaryPort();
  // A device that is gone takes nothing, whatever its last write said.
  if (primary == nullptr || primary->LostReason()) return 0;
  const size_t sent = primary->SendSome(bytes);
  if (sent > 0 && sent_) sent_(bytes.first(sent));
  return sent;
}

void PortDriver::OpenPorts(uint8_t portCode, uint8_t modemControl) {
  // What the devices received before is discarded with the ring: first what the kernel and the
  // readers still hold (outside the lock, since a reader may be delivering), then the ring.
  if (portCode <= 1) {
    const int first = portCode == 0 ? kCom1 : kCom2;
    if (ports_[first] != nullptr) ports_[first]->DiscardInput();
    // The secondary's device is drained only while that channel is on, and not a second time if
    // one device stands behind both ports.
    if (secondaryOn_ && ports_[1 - first] != nullptr && ports_[1 - first] != ports_[first]) {
      ports_[1 - first]->DiscardInput();
    }
  } else {
    for (platform::SerialPort* port : ports_) {
      if (port != nullptr) port->DiscardInput();
    }
  }
  int primary = 0;
  int secondary = 0;
  bool secondaryOpen = false;
  {
    // Selection, open flags and ring reset change under one lock, so a reader never stores under
    // the new channels into the old contents. The port numbers are copied out for use after the
    // lock is released.
    const InterruptGuard guard(ring_.InterruptLock());
    SelectPortsLocked(portCode);
    primaryOpen_ = true;
    // The secondary channel is open exactly while it is switched on, also when a caller opens
    // without closing first.
    secondaryOpen_ = secondaryOn_;
    ring_.Reset();
    primary = primaryPort_;
    secondary = secondaryPort_;
    secondaryOpen = secondaryOpen_;
  }
  // The devices are told outside the lock: a backend may deliver from within its own calls.
  WriteModemOutputs(primary, static_cast<uint8_t>((modemControl & 0x03) | kMcrOut2));
  // Only OUT2 is passed here, so the secondary's DTR and RTS are driven low.
  if (secondaryOpen && secondary != primary) WriteModemOutputs(secondary, kMcrOut2);
}

void PortDriver::ClosePorts() {
  // DTR and RTS stay as last set; only the receiving stops.
  const InterruptGuard guard(ring_.InterruptLock());
  primaryOpen_ = false;
  secondaryOpen_ = false;
}

void PortDriver::ApplyCommParams(const CommParams& codes) {
  SelectPorts(codes.PortCode);
  const platform::LineParams params = LineParamsFor(codes);
  if (platform::SerialPort* primary = PrimaryPort()) primary->ApplyLineParams(params);
  if (platform::SerialPort* secondary = SecondaryPort()) secondary->ApplyLineParams(params);
}

void PortDriver::ReprogramPorts(const CommParams& codes, std::optional<uint8_t> modemControl) {
  // Closing first makes the receivers drop whatever arrives while the line parameters are
  // changing.
  ClosePorts();
  ApplyCommParams(codes);
  if (modemControl) OpenPorts(codes.PortCode, *modemControl);
}

std::optional<PortProblem> PortDriver::TakeProblem() {
  // COM1 is asked before COM2 and one problem is returned per call, so a caller that wants them
  // all repeats until the result is empty.
  for (int port = kCom1; port <= kCom2; ++port) {
    if (ports_[port] == nullptr) continue;
    if (auto text = ports_[port]->TakeProblem()) return PortProblem{port, std::move(*text)};
  }
  return std::nullopt;
}

void PortDriver::SendBreak() {
  SendBreak([this](int ms) { clock_.SleepMs(ms); });
}

void PortDriver::SendBreak(const std::function<void(int)>& wait) {
  // Looked up once, so the break is cleared on the device it was set on even if wait changes the
  // selection. Without a device both waits still take place.
  platform::SerialPort* primary = PrimaryPort();
  if (primary != nullptr) primary->SetBreak(true);
  wait(kBreakMs);
  if (primary != nullptr) primary->SetBreak(false);
  wait(kBreakMs);
}

void PortDriver::SelectPorts(uint8_t portCode) {
  const InterruptGuard guard(ring_.InterruptLock());
  SelectPortsLocked(portCode);
}

void PortDriver::SelectPortsLocked(uint8_t portCode) {
  if (portCode > 1) return;
  primaryPort_ = portCode == 0 ? kCom1 : kCom2;
  secondaryPort_ = portCode == 0 ? kCom2 : kCom1;
}

platform::SerialPort* PortDriver::PrimaryPort() const {
  return ports_[primaryPort_];
}

platform::SerialPort* PortDriver::SecondaryPort() const {
  return secondaryOn_ ? ports_[secondaryPort_] : nullptr;
}

bool PortDriver::PrimaryOpen() const {
  const InterruptGuard guard(ring_.InterruptLock());
  return primaryOpen_;
}

bool PortDriver::SecondaryOpen() const {
  const InterruptGuard guard(ring_.InterruptLock());
  return secondaryOpen_;
}

void PortDriver::WriteModemOutputs(int port, uint8_t mcr) {
  // The first write to a port always reaches the device, because its state is not yet known.
  // Later, going from 0x0B to 0x03 changes only OUT2, so just the stored value is updated.
  if (mcrWritten_[port] && ((mcr_[port] ^ mcr) & (kMcrDtr | kMcrRts)) == 0) {
    mcr_[port] = mcr;
    return;
  }
  mcr_[port] = mcr;
  mcrWritten_[port] = true;
  if (ports_[port] != nullptr) {
    ports_[port]->SetModemOutputs((mcr & kMcrDtr) != 0, (mcr & kMcrRts) != 0);
  }
}

int PortDriver::ChannelOf(int port) const {
  if (primaryOpen_ && port == primaryPort_) return kChannelPrimary;
  if (secondaryOpen_ && port == secondaryPort_) return kChannelSecondary;
  return kNoChannel;
}

void PortDriver::PortReceiver::OnBytes(std::span<const platform::RxByte> bytes) {
  bool stored = false;
  bool releasedOther = false;
  {
    const InterruptGuard guard(driver_.ring_.InterruptLock());
    // A grant covers one delivery, so it is given up here even when the bytes are dropped because
    // the port has no channel.
    releasedOther = driver_.reserved_[port_] != 0;
    driver_.reserved_[port_] = 0;
    const int channel = driver_.ChannelOf(port_);
    if (channel != kNoChannel) {
      size_t n = 0;
      for (const platform::RxByte& byte : bytes) {
        // Arrival order is store order: a byte back-dated into the time of an event already
        // stored takes that event's time.
        driver_.lastStoredNs_ = std::max(driver_.lastStoredNs_, byte.ns);
        // Filled and stored in blocks: 600 bytes go out as 256, 256 and a final 88 after the loop.
        block_[n++] = {byte.ch, byte.lsr, byte.msr, driver_.time_.StampAt(driver_.lastStoredNs_)};
        if (n == block_.size()) {
          driver_.ring_.StoreCharacters(static_cast<uint8_t>(channel), block_);
          n = 0;
        }
      }
      driver_.ring_.StoreCharacters(static_cast<uint8_t>(channel),
                                    std::span<const EventRing::StampedCharacter>(block_.data(), n));
      stored = !bytes.empty();
    }
  }
  // Notified after the lock is released, so the woken thread does not run straight into it.
  if (stored) driver_.waiter_.Notify();
  // Room this reader held and did not use may be what the other one waits for.
  if (releasedOther) driver_.receivers_[1 - port_].WakeIfWaiting();
}

void PortDriver::PortReceiver::OnModemStatus(uint8_t msr, int64_t ns) {
  bool stored = false;
  {
    const InterruptGuard guard(driver_.ring_.InterruptLock());
    // The secondary channel's modem-status interrupt is never enabled.
    if (driver_.ChannelOf(port_) == kChannelPrimary) {
      driver_.lastStoredNs_ = std::max(driver_.lastStoredNs_, ns);
      FixedTickSource stamp(driver_.time_.StampAt(driver_.lastStoredNs_));
      driver_.ring_.StoreModemStatus(kChannelPrimary, msr, stamp);
      stored = true;
    }
  }
  if (stored) driver_.waiter_.Notify();
}

size_t PortDriver::PortReceiver::Reserve(platform::RoomWake& wake, size_t atLeast, size_t atMost) {
  const InterruptGuard guard(driver_.ring_.InterruptLock());
  // A new request replaces the port's earlier grant, so unused room is not counted twice.
  driver_.reserved_[port_] = 0;
  // A port that stands for no channel drops what it reads: let it read.
  if (driver_.ChannelOf(port_) == kNoChannel) return atMost;
  const size_t held = driver_.reserved_[1 - port_] + kModemRoom;
  // The sizes are unsigned, so the subtraction is clamped at 0 instead of wrapping to a huge room.
  // With 100 free and 50 reserved by the other reader, held is 66 and 34 remain.
  auto roomOf = [held](size_t free) { return free > held ? free - held : 0; };
  size_t room = roomOf(driver_.ring_.FreeEvents());
  if (room < atLeast) {
    // The mark is set before RequestRoom, so a notice raised from then on finds it, and the count
    // returned shows room freed just before. If that is still too little, 0 is returned and the
    // mark stays for the wake.
    waiting_.store(&wake, std::memory_order_seq_cst);
    room = roomOf(driver_.ring_.RequestRoom(
        static_cast<uint16_t>(std::max<size_t>(kResumeRoom, atLeast) + kModemRoom)));
    if (room < atLeast) return 0;
    // The mark is withdrawn because room was found, but a notice may already have taken it, so a
    // wake can still reach a reader that is not waiting.
    waiting_.store(nullptr, std::memory_order_relaxed);
  }
  room = std::min(room, atMost);
  // Recorded after capping at atMost, so the other reader is denied only what was really granted.
  driver_.reserved_[port_] = room;
  return room;
}

void PortDriver::PortReceiver::OnInputLost() {
  const InterruptGuard guard(driver_.ring_.InterruptLock());
  if (driver_.ChannelOf(port_) != kNoChannel) driver_.ring_.NoteOverflow();
}

void PortDriver::PortReceiver::WakeIfWaiting() {
  // The exchange hands the mark to exactly one caller, so the room notice and the other reader
  // cannot both wake for the same wait.
  if (platform::RoomWake* wake = waiting_.exchange(nullptr, std::memory_order_seq_cst)) {
    wake->Wake();
  }
}

void PortDriver::RoomNotice::OnRoom() {
  // Both readers are tried, since the notice does not say whose request it answers; a reader
  // without a mark is left alone.
  for (PortReceiver& receiver : driver_.receivers_) receiver.WakeIfWaiting();
}

}  // namespace veq::capture
