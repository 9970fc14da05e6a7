/*
 * Plays a serial line from a script kept in time order. The fake clock, if there is one, learns
 * the next due time through NextDueNs and has DeliverDue hand over what is due, while DeliverNow
 * and SetModemInputs reach the receiver without the script. The mutex guards the receiver, the
 * script and the loss records; it is released before a receiver is called, so a callback may use
 * the port again. Modem inputs and the records of what was sent are used without it.
 */
#include "platform/sim/SimSerialPort.h"

#include <algorithm>
#include <utility>

namespace veq::platform {

SimSerialPort::SimSerialPort(std::string name, FakeClock* clock)
    : name_(std::move(name)), clock_(clock) {
  if (clock_ != nullptr) clock_->AddListener(*this);
}

SimSerialPort::~SimSerialPort() {
  // The clock is used here once more, so it must outlive the port.
  if (clock_ != nullptr) clock_->RemoveListener(*this);
}

void SimSerialPort::Start(Receiver& receiver) {
  const std::lock_guard lock(mutex_);
  receiver_ = &receiver;
}

void SimSerialPort::Stop() {
  const std::lock_guard lock(mutex_);
  receiver_ = nullptr;
}

bool SimSerialPort::Started() const {
  const std::lock_guard lock(mutex_);
  return receiver_ != nullptr;
}

Receiver* SimSerialPort::ReceiverForTest() const {
  const std::lock_guard lock(mutex_);
  return receiver_;
}

void SimSerialPort::ApplyLineParams(const LineParams& params) {
  applied_.push_back(params);
}

std::optional<LineParams> SimSerialPort::CurrentParams() const {
  if (applied_.empty()) return std::nullopt;
  return applied_.back();
}

void SimSerialPort::SetModemOutputs(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  outputs_.push_back(OutputChange{dtr, rts, Now()});
}

uint8_t SimSerialPort::ReadModemStatus() {
  const uint8_t msr = msrInputs_ | msrDeltas_;
  // Reading clears the deltas but keeps the levels: after CTS rises, the first read gives CTS with
  // its delta, the second CTS alone.
  msrDeltas_ = 0;
  return msr;
}

uint8_t SimSerialPort::ReadLineStatus() {
  return lineStatus_;
}

// After RefuseBytes(2) two calls return false and the third is taken. A refused byte is counted,
// but neither recorded nor passed to the hook. kRefuseAlways is not counted down.
bool SimSerialPort::SendByte(uint8_t byte) {
  if (refusing_ != 0) {
    if (refusing_ != kRefuseAlways) --refusing_;
    ++refused_;
    return false;
  }
  const std::optional<LineParams> params = CurrentParams();
  sent_.push_back(SentByte{byte, params ? params->parity : Parity::None, Now()});
  // Called after the byte is recorded, so the hook finds it in Sent().
  if (sendHook_) sendHook_(byte);
  return true;
}

void SimSerialPort::SetBreak(bool on) {
  breakOn_ = on;
  breaks_.push_back(BreakChange{on, Now()});
}

std::optional<std::string> SimSerialPort::LostReason() const {
  const std::lock_guard lock(mutex_);
  return lost_;
}

std::optional<std::string> SimSerialPort::TakeProblem() {
  return std::exchange(problem_, std::nullopt);
}

void SimSerialPort::ReportInputLost() {
  Receiver* receiver = nullptr;
  {
    const std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (receiver != nullptr) receiver->OnInputLost();
}

void SimSerialPort::SetLost(std::string reason) {
  const std::lock_guard lock(mutex_);
  // Only the step from present to lost counts. A second SetLost before Reconnect changes what
  // LostReason returns, but neither the count nor lastReason.
  if (!lost_) {
    ++losses_.count;
    losses_.lastReason = reason;
  }
  lost_ = std::move(reason);
}

void SimSerialPort::Reconnect() {
  const std::lock_guard lock(mutex_);
  lost_.reset();
  ++reconnections_;
}

uint32_t SimSerialPort::Reconnections() const {
  const std::lock_guard lock(mutex_);
  return reconnections_;
}

SerialPort::LossRecord SimSerialPort::Losses() const {
  const std::lock_guard lock(mutex_);
  return losses_;
}

void SimSerialPort::ScheduleBytes(int64_t atNs, std::span<const uint8_t> bytes, uint8_t lsr) {
  const std::lock_guard lock(mutex_);
  // After everything due at the same time or earlier, so that a script keeps its order.
  auto at = std::upper_bound(script_.begin(), script_.end(), atNs,
                             [](int64_t ns, const Scheduled& s) { return ns < s.ns; });
  for (const uint8_t byte : bytes) {
    // Inserting into a deque invalidates its iterators, so the position is taken from the result;
    // stepping past it keeps the bytes in the order given.
    at = script_.insert(at, Scheduled{atNs, false, byte, lsr});
    ++at;
  }
}

void SimSerialPort::ScheduleModemInputs(int64_t atNs, uint8_t msrInputs) {
  const std::lock_guard lock(mutex_);
  auto at = std::upper_bound(script_.begin(), script_.end(), atNs,
                             [](int64_t ns, const Scheduled& s) { return ns < s.ns; });
  script_.insert(at, Scheduled{atNs, true, msrInputs, 0});
}

void SimSerialPort::DeliverNow(std::span<const uint8_t> bytes, uint8_t lsr) {
  std::vector<RxByte> rx;
  rx.reserve(bytes.size());
  for (const uint8_t byte : bytes) rx.push_back(RxByte{byte, lsr, msrInputs_, Now()});
  DeliverNow(rx);
}

void SimSerialPort::DeliverNow(std::span<const RxByte> bytes) {
  Receiver* receiver = nullptr;
  {
    const std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  if (receiver != nullptr && !bytes.empty()) receiver->OnBytes(bytes);
}

uint8_t SimSerialPort::ChangeInputs(uint8_t msrInputs) {
  // Only the four levels are kept; delta bits passed in by a caller are dropped.
  msrInputs &= kMsrCts | kMsrDsr | kMsrRi | kMsrDcd;
  const uint8_t changed = msrInputs_ ^ msrInputs;
  uint8_t delta = 0;
  if ((changed & kMsrCts) != 0) delta |= kMsrDeltaCts;
  if ((changed & kMsrDsr) != 0) delta |= kMsrDeltaDsr;
  // Ring indicator: the UART reports only the end of a ring.
  if ((changed & kMsrRi) != 0 && (msrInputs & kMsrRi) == 0) delta |= kMsrTrailingRi;
  if ((changed & kMsrDcd) != 0) delta |= kMsrDeltaDcd;
  msrInputs_ = msrInputs;
  // The port gathers deltas until ReadModemStatus, while the caller gets those of this change
  // alone.
  msrDeltas_ |= delta;
  return delta;
}

void SimSerialPort::SetModemInputs(uint8_t msrInputs) {
  const uint8_t delta = ChangeInputs(msrInputs);
  Receiver* receiver = nullptr;
  {
    const std::lock_guard lock(mutex_);
    receiver = receiver_;
  }
  // The start of a ring gives no delta, so on its own it changes the level without a call.
  if (receiver != nullptr && delta != 0) receiver->OnModemStatus(msrInputs_ | delta, Now());
}

std::optional<int64_t> SimSerialPort::NextDueNs() const {
  const std::lock_guard lock(mutex_);
  if (script_.empty()) return std::nullopt;
  return script_.front().ns;
}

// Takes one group per round and looks at the script afresh, so what a callback schedules up to
// nowNs is still delivered in this call. Bytes A and B, a modem change and byte C, all due at 5,
// give three calls: A with B, the change, then C.
void SimSerialPort::DeliverDue(int64_t nowNs) {
  for (;;) {
    Receiver* receiver = nullptr;
    Scheduled first;
    batch_.clear();
    {
      const std::lock_guard lock(mutex_);
      if (script_.empty() || script_.front().ns > nowNs) return;
      receiver = receiver_;
      first = script_.front();
      if (first.modem) {
        script_.pop_front();
      } else {
        // Bytes due at the same moment arrive as one read, as a reader thread would see them.
        while (!script_.empty() && !script_.front().modem && script_.front().ns == first.ns) {
          batch_.push_back(RxByte{script_.front().value, script_.front().lsr, 0, first.ns});
          script_.pop_front();
        }
      }
    }
    if (first.modem) {
      // Applied with no receiver too, so that ReadModemStatus and later bytes see the new inputs.
      const uint8_t delta = ChangeInputs(first.value);
      if (receiver != nullptr && delta != 0) receiver->OnModemStatus(msrInputs_ | delta, first.ns);
    } else {
      // Filled in only now, so the bytes carry the inputs left by the modem changes before them in
      // the script.
      for (RxByte& byte : batch_) byte.msr = msrInputs_;
      // A line with nobody listening loses what arrives.
      if (receiver != nullptr) receiver->OnBytes(batch_);
    }
  }
}

}  // namespace veq::platform
