/*
 * Plays an invented conversation on a pretend serial line and hands it to the attached receivers
 * in real time. The script plans one exchange at a time with times of its own. The line's thread
 * merges these events with the echoes of sent bytes, turns script times into clock times and
 * delivers what is due in batches. A port only attaches its receiver to the shared line and passes
 * calls on; the first attach starts the thread and the last detach ends it. One mutex guards the
 * events and modem state, the other the receivers, and this code never holds both at once.
 */
#include "platform/demo/DemoSerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/MsrDeltas.h"

namespace veq::platform {

namespace {

constexpr int64_t kMs = 1'000'000;
// Beyond this the line was not served for a while (a stopped process): skip, do not burst.
constexpr int64_t kMaxCatchUpNs = 1000 * kMs;
constexpr uint8_t kModbusAddress = 0x01;
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteSingleRegister = 0x06;

// Modbus RTU CRC-16: polynomial A001h reflected, start FFFFh, sent low byte first.
uint16_t Crc16(const uint8_t* bytes, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

size_t IndexOf(DemoChannel channel) {
  return channel == DemoChannel::Com1 ? 0 : 1;
}

}  // namespace

DemoScript::DemoScript(uint32_t seed) : rng_(seed) {
  nextModemNs_ = 2500 * kMs;
  nextRingNs_ = 7000 * kMs;
}

// PlanExchange overwrites the array from its start, so it may run only when every planned event
// has been handed out.
DemoEvent DemoScript::Next() {
  while (plannedNext_ == plannedCount_) PlanExchange();
  return planned_[plannedNext_++];
}

// With the plan full, the character is dropped and takes no line time. Otherwise it is stamped
// with the current cursor, which then moves on by one character.
void DemoScript::Add(DemoChannel channel, uint8_t ch, uint8_t lsr) {
  if (plannedCount_ == planned_.size()) return;
  planned_[plannedCount_++] = DemoEvent{cursorNs_, channel, false, ch, lsr, 0};
  cursorNs_ += kDemoCharacterNs;
}

void DemoScript::AddText(DemoChannel channel, const char* text) {
  for (; *text != '\0'; ++text) Add(channel, static_cast<uint8_t>(*text));
}

void DemoScript::AddTelegram(DemoChannel channel, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) Add(channel, bytes[i]);
  const uint16_t crc = Crc16(bytes, size);
  Add(channel, static_cast<uint8_t>(crc & 0xFF));
  Add(channel, static_cast<uint8_t>(crc >> 8));
}

// Takes the new input levels, not the changed bits; the deltas come from comparing them with the
// levels planned last.
void DemoScript::AddModem(uint8_t inputs) {
  if (plannedCount_ == planned_.size()) return;
  const uint8_t deltas = MsrDeltas(modemInputs_, inputs);
  modemInputs_ = inputs;
  planned_[plannedCount_++] =
      DemoEvent{cursorNs_, DemoChannel::Com1, true, 0, 0, static_cast<uint8_t>(inputs | deltas)};
  cursorNs_ += 5 * kMs;
}

void DemoScript::PlanExchange() {
  plannedCount_ = 0;
  plannedNext_ = 0;

  // Modem changes are planned only here, between exchanges, so they never fall inside a telegram.
  // The next toggle is due 2 to 5 seconds after this one.
  if (cursorNs_ >= nextModemNs_) {
    constexpr uint8_t kToggled[] = {kMsrDsr, kMsrCts, kMsrDcd};
    AddModem(modemInputs_ ^ kToggled[Random(3)]);
    nextModemNs_ = cursorNs_ + (2000 + Random(3000)) * kMs;
  }
  if (cursorNs_ >= nextRingNs_) {
    AddModem(modemInputs_ | kMsrRi);
    // With the 5 ms AddModem itself adds, RI falls 305 ms after it rose.
    cursorNs_ += 300 * kMs;
    AddModem(modemInputs_ & static_cast<uint8_t>(~kMsrRi));
    nextRingNs_ = cursorNs_ + (9000 + Random(6000)) * kMs;
  }

  // Taken after the modem events, so that the noise below can only hit a character.
  const size_t firstByte = plannedCount_;
  switch (exchange_ % 4) {
    case 0: {
      AddText(DemoChannel::Com1, "?T1\r");
      cursorNs_ += (15 + Random(20)) * kMs;
      // The cast to int comes before the subtraction, because an unsigned result would wrap below
      // zero. The step is -3 to +3 tenths: from 214, a draw of 0 gives 211, sent as 21.1.
      temperatureTenths_ =
          std::clamp(temperatureTenths_ + static_cast<int>(Random(7)) - 3, 150, 300);
      char answer[24];
      std::snprintf(answer, sizeof answer, "TEMP=%d.%dC\r\n", temperatureTenths_ / 10,
                    temperatureTenths_ % 10);
      AddText(DemoChannel::Com2, answer);
      break;
    }
    case 1: {
      const uint8_t request[] = {kModbusAddress, kReadHoldingRegisters, 0x00, 0x6B, 0x00, 0x03};
      AddTelegram(DemoChannel::Com1, request, sizeof request);
      cursorNs_ += (10 + Random(15)) * kMs;
      // Three registers were asked for, two bytes each, hence the byte count 6 and random data in
      // places 3 to 8.
      uint8_t answer[9] = {kModbusAddress, kReadHoldingRegisters, 6};
      for (size_t i = 3; i < sizeof answer; ++i) answer[i] = static_cast<uint8_t>(Random(256));
      AddTelegram(DemoChannel::Com2, answer, sizeof answer);
      break;
    }
    case 2: {
      AddText(DemoChannel::Com1, "?H1\r");
      cursorNs_ += (15 + Random(20)) * kMs;
      humidityTenths_ = std::clamp(humidityTenths_ + static_cast<int>(Random(11)) - 5, 200, 900);
      char answer[24];
      std::snprintf(answer, sizeof answer, "HUM=%d.%d%%\r\n", humidityTenths_ / 10,
                    humidityTenths_ % 10);
      AddText(DemoChannel::Com2, answer);
      break;
    }
    case 3: {
      const uint8_t value = static_cast<uint8_t>(Random(256));
      const uint8_t request[] = {kModbusAddress, kWriteSingleRegister, 0x00, 0x01, 0x00, value};
      AddTelegram(DemoChannel::Com1, request, sizeof request);
      cursorNs_ += (10 + Random(15)) * kMs;
      // A write is confirmed by sending the request back.
      AddTelegram(DemoChannel::Com2, request, sizeof request);
      break;
    }
  }

  // Now and then one character is hit by noise.
  if (exchange_ % 7 == 6 && plannedCount_ > firstByte) {
    DemoEvent& hit = planned_[firstByte + Random(static_cast<uint32_t>(plannedCount_ - firstByte))];
    // Only the error bits change, the character keeps its value. Parity and framing errors take
    // turns.
    hit.lsr = (errorChannelFlip_++ % 2 == 0) ? kLsrParity : kLsrFraming;
  }
  if (exchange_ % 41 == 40) {
    cursorNs_ += 20 * kMs;
    Add(DemoChannel::Com2, 0x00, kLsrBreak);
  }
  cursorNs_ += (120 + Random(200)) * kMs;
  ++exchange_;
}

// One script event is always held ahead, so that the thread knows how long it may sleep.
DemoLine::DemoLine(Clock& clock, uint32_t seed) : clock_(clock), script_(seed) {
  nextScript_ = script_.Next();
}

DemoLine::~DemoLine() {
  StopThread();
}

void DemoLine::Attach(DemoChannel channel, Receiver& receiver) {
  {
    std::lock_guard lock(deliveryMutex_);
    receivers_[IndexOf(channel)] = &receiver;
  }
  // The other port has already started the thread, and the script must run on undisturbed.
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    // The script goes on from where it stopped, starting now.
    originNs_ = clock_.MonotonicNs() - nextScript_.atNs;
    // Echoes left from an earlier run have times long past and would all arrive at once.
    echoCount_ = 0;
  }
  thread_ = std::thread([this] { Run(); });
}

void DemoLine::Detach(DemoChannel channel) {
  bool anyLeft = false;
  {
    // Waits for a running delivery to end. A receiver must therefore not detach from inside its
    // own callback, which would deadlock.
    std::lock_guard lock(deliveryMutex_);
    receivers_[IndexOf(channel)] = nullptr;
    anyLeft = receivers_[0] != nullptr || receivers_[1] != nullptr;
  }
  // Done outside the lock: the thread may need deliveryMutex_ to finish its last delivery before
  // it can be joined.
  if (!anyLeft) StopThread();
}

void DemoLine::StopThread() {
  if (!thread_.joinable()) return;
  {
    // Set under the mutex, so that Run cannot miss it between its test and its wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DemoLine::Echo(DemoChannel channel, uint8_t byte, uint8_t lsr) {
  {
    std::lock_guard lock(mutex_);
    if (echoCount_ == echoes_.size()) return;  // a device's buffer overflows too
    int64_t atNs = clock_.MonotonicNs() + kEchoDelayNs + kDemoCharacterNs;
    // Echoes keep the line's pace: two bytes sent at the same moment return after about 3.04 and
    // 4.08 ms. This also keeps the ring in time order, so its head is the earliest.
    if (echoCount_ > 0) {
      const DemoEvent& last = echoes_[(echoHead_ + echoCount_ - 1) % echoes_.size()];
      atNs = std::max(atNs, last.atNs + kDemoCharacterNs);
    }
    echoes_[(echoHead_ + echoCount_) % echoes_.size()] =
        DemoEvent{atNs, channel, false, byte, lsr, 0};
    ++echoCount_;
  }
  // The thread may be asleep until a later script event.
  wake_.notify_all();
}

uint8_t DemoLine::ReadModemStatus(DemoChannel channel) {
  if (channel == DemoChannel::Com2) return 0;
  std::lock_guard lock(mutex_);
  // Reading clears the delta bits, as on a UART.
  return static_cast<uint8_t>(modemInputs_ | std::exchange(modemDeltas_, 0));
}

void DemoLine::DiscardUntilNow(DemoChannel channel) {
  // Deliver compares times under this same mutex, so a batch already collected but not yet
  // delivered is caught too.
  std::lock_guard lock(deliveryMutex_);
  discardBeforeNs_[IndexOf(channel)] = clock_.MonotonicNs();
}

int64_t DemoLine::NextDueLocked() const {
  int64_t due = originNs_ + nextScript_.atNs;
  if (echoCount_ > 0) due = std::min(due, echoes_[echoHead_].atNs);
  return due;
}

void DemoLine::Run() {
  std::array<DemoEvent, kMaxBatch> due{};
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const int64_t now = clock_.MonotonicNs();
    // Moves the origin so that the late event is due now and later ones keep their spacing. With
    // origin 10 s, event at 4 s and clock at 17 s, it is 3 s late and the origin becomes 13 s.
    if (now - (originNs_ + nextScript_.atNs) > kMaxCatchUpNs) originNs_ = now - nextScript_.atNs;
    size_t count = 0;
    while (count < due.size()) {
      const int64_t scriptAt = originNs_ + nextScript_.atNs;
      const bool scriptDue = scriptAt <= now;
      const bool echoDue = echoCount_ > 0 && echoes_[echoHead_].atNs <= now;
      if (!scriptDue && !echoDue) break;
      DemoEvent event;
      // Takes the earlier of the two sources, the echo on a tie, so the batch stays in time order.
      if (echoDue && (!scriptDue || echoes_[echoHead_].atNs <= scriptAt)) {
        event = echoes_[echoHead_];
        echoHead_ = (echoHead_ + 1) % echoes_.size();
        --echoCount_;
      } else {
        event = nextScript_;
        event.atNs = scriptAt;
        nextScript_ = script_.Next();
      }
      if (event.modem) {
        modemInputs_ = event.msr & 0xF0;
        // Deltas pile up until ReadModemStatus takes them.
        modemDeltas_ |= event.msr & 0x0F;
      } else {
        event.msr = event.channel == DemoChannel::Com1 ? modemInputs_ : 0;
      }
      due[count++] = event;
    }
    if (count > 0) {
      // Released during the callbacks, so that Echo and ReadModemStatus can be called meanwhile.
      // The loop then looks at the clock again before it sleeps.
      lock.unlock();
      Deliver(due.data(), count);
      lock.lock();
      continue;
    }
    // An early wake-up does no harm, as the loop works out anew what is due.
    wake_.wait_for(lock, std::chrono::nanoseconds(NextDueLocked() - now));
  }
}

void DemoLine::Deliver(const DemoEvent* events, size_t count) {
  std::array<RxByte, kMaxBatch> batch{};
  std::lock_guard lock(deliveryMutex_);
  size_t i = 0;
  while (i < count) {
    const DemoEvent& first = events[i];
    Receiver* receiver = receivers_[IndexOf(first.channel)];
    // Discarded events go the way of those for a channel without a receiver: stepped over, not
    // delivered.
    if (first.atNs < discardBeforeNs_[IndexOf(first.channel)]) receiver = nullptr;
    if (first.modem) {
      // RI rising sets no delta bit; like a UART, the line reports only changes with one.
      if (receiver != nullptr && (first.msr & 0x0F) != 0) {
        receiver->OnModemStatus(first.msr, first.atNs);
      }
      ++i;
      continue;
    }
    // Characters of one channel that fall due together arrive as one read.
    size_t n = 0;
    // A modem change or the other channel ends the run, so receivers see events in order.
    while (i < count && !events[i].modem && events[i].channel == first.channel) {
      batch[n++] = RxByte{events[i].ch, events[i].lsr, events[i].msr, events[i].atNs};
      ++i;
    }
    if (receiver != nullptr) receiver->OnBytes(std::span<const RxByte>(batch.data(), n));
  }
}

DemoSerialPort::DemoSerialPort(std::shared_ptr<DemoLine> line, DemoChannel channel)
    : line_(std::move(line)), channel_(channel) {}

DemoSerialPort::~DemoSerialPort() {
  // The line can outlive this port and must not keep a pointer to its receiver.
  Stop();
}

void DemoSerialPort::Start(Receiver& receiver) {
  if (started_) return;
  line_->Attach(channel_, receiver);
  started_ = true;
}

void DemoSerialPort::SetBreak(bool on) {
  if (breakOn_ && !on) line_->Echo(channel_, 0x00, kLsrBreak);
  breakOn_ = on;
}

void DemoSerialPort::DiscardInput() {
  line_->DiscardUntilNow(channel_);
}

void DemoSerialPort::Stop() {
  if (!started_) return;
  line_->Detach(channel_);
  started_ = false;
}

}  // namespace veq::platform
