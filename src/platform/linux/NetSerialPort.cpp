/*
 * Carries a serial line over a TCP connection, either as a raw byte stream or with the line
 * settings and modem controls of RFC 2217. One reader thread connects, hands what arrives to the
 * receiver and connects again after a loss, while callers queue data and settings. deliveryMutex_
 * guards deliveries, the Telnet parser and the modem state; writeMutex_ guards the output queue
 * and the settings kept for the next connection. Code that holds both takes deliveryMutex_ first.
 * An eventfd wakes the reader to stop, to look again for room in the receiver, or to send what a
 * caller left queued.
 */
#include "platform/linux/NetSerialPort.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/MsrDeltas.h"
#include "platform/linux/LinuxClock.h"
#include "platform/linux/RetryPause.h"
#include "platform/linux/TtySerialPort.h"

namespace veq::platform {

namespace {

constexpr std::string_view kTcpPrefix = "tcp:";
constexpr std::string_view kRfc2217Prefix = "rfc2217:";
constexpr int64_t kNsPerMs = 1'000'000;
// A peer that vanished without closing: TCP's keep-alive probes and the time-out for unanswered
// data end the connection within about 10 s.
constexpr int kKeepIdleS = 4;
constexpr int kKeepIntervalS = 2;
// 4 s of silence and 3 probes 2 s apart make 4 + 3 * 2 = 10 s, the same as kUserTimeoutMs.
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 10000;
// Bounds DiscardInput, which would otherwise go on for as long as the server keeps the socket
// filled.
constexpr size_t kDiscardMostBytes = 1 << 20;
// A rate the server set more than this far from the one asked for is worth telling the user.
constexpr double kRateTolerance = 0.01;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

void SetOption(int fd, int level, int name, int value) {
  // The result is dropped: a refused option leaves the system's default, and the connection works
  // without it.
  setsockopt(fd, level, name, &value, sizeof value);
}

std::string_view ParityName(Parity parity) {
  switch (parity) {
    case Parity::None:
      return "no";
    case Parity::Odd:
      return "odd";
    case Parity::Even:
      return "even";
    case Parity::Mark:
      return "mark";
    case Parity::Space:
      return "space";
  }
  return "no";
}

std::string UsageOf(std::string_view prefix) {
  return "give " + std::string(prefix) + "HOST:PORT, as " + std::string(prefix) + "127.0.0.1:2000";
}

}  // namespace

bool NetSerialPort::IsNetDevice(std::string_view device) {
  return device.starts_with(kTcpPrefix) || device.starts_with(kRfc2217Prefix);
}

// Checks the address and makes the eventfd, but does not connect. The reader thread does that
// after Start, so an unreachable server shows up in LostReason and not as a Failure here.
Result<std::unique_ptr<NetSerialPort>> NetSerialPort::Open(std::string_view device, Clock& clock) {
  const bool raw = device.starts_with(kTcpPrefix);
  const std::string_view prefix = raw ? kTcpPrefix : kRfc2217Prefix;
  if (!IsNetDevice(device)) return Failure{std::string(device) + ": not a network device"};
  const auto address = ParseNetAddress(device.substr(prefix.size()));
  if (!address) {
    return Failure{std::string(device) + ": " + address.error() + ": " + UsageOf(prefix)};
  }
  auto port = std::unique_ptr<NetSerialPort>(new NetSerialPort(
      raw ? Protocol::Raw : Protocol::Rfc2217, std::string(device), *address, clock));
  port->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port->wakeFd_ < 0) return Failure{std::string(device) + ": " + ErrnoText(errno)};
  return port;
}

NetSerialPort::NetSerialPort(Protocol protocol, std::string name, NetAddress address, Clock& clock)
    : protocol_(protocol),
      name_(std::move(name)),
      address_(std::move(address)),
      clock_(clock),
      rawBuffer_(std::make_unique<std::array<uint8_t, kReadChunk>>()),
      dataBuffer_(std::make_unique<std::array<uint8_t, kReadChunk>>()),
      rxBuffer_(std::make_unique<std::array<RxByte, kReadChunk>>()) {
  // No modem lines until the server reports them: the inputs read as a pseudo-terminal's.
  modemInputs_ = kPtyModemStatus;
  lastDelivered_ = kPtyModemStatus;
  controls_.items.reserve(16);
  replies_.reserve(64);
  scratch_.reserve(kReadChunk);
  out_.reserve(kOutQueueBytes);
}

NetSerialPort::~NetSerialPort() {
  // The reader uses both descriptors, so it has to be joined before they are closed.
  Stop();
  if (fd_ >= 0) close(fd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void NetSerialPort::ReaderWake::Wake() {
  const uint64_t one = 1;
  // The write to a non-blocking eventfd can be ignored when it fails for a full counter, since the
  // descriptor is readable then anyway. Several wakes before a read merge into one.
  [[maybe_unused]] const ssize_t written = write(port_.wakeFd_, &one, sizeof one);
}

void NetSerialPort::Start(Receiver& receiver) {
  // A second Start while the reader runs changes nothing, not even the receiver.
  if (reader_.joinable()) return;
  receiver_ = &receiver;
  stopping_ = false;
  reader_ = std::thread([this] { ReaderLoop(); });
}

void NetSerialPort::Stop() {
  if (!reader_.joinable()) return;
  // Set before the wake: in the other order the reader could drain the wake, find stopping_ still
  // false and go back to a poll without a time-out.
  stopping_ = true;
  readerWake_.Wake();
  reader_.join();
}

// Waits on the eventfd rather than sleeping, so that Stop ends the pause at once. A wake for
// another reason is drained and the pause goes on to its original end.
void NetSerialPort::Pause(int ms) {
  const int64_t end = KernelMonotonicNs() + ms * kNsPerMs;
  while (!stopping_) {
    const int64_t left = end - KernelMonotonicNs();
    if (left <= 0) return;
    pollfd wake{wakeFd_, POLLIN, 0};
    // The division rounds down, and the added 1 keeps the last fraction from becoming a zero
    // time-out: 300,000 ns left gives 0 + 1 = 1 ms instead of a busy loop.
    if (poll(&wake, 1, static_cast<int>(left / kNsPerMs + 1)) > 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
  }
}

void NetSerialPort::ReaderLoop() {
  RetryPause pause(clock_);
  bool wasLost = false;
  while (!stopping_) {
    std::string why;
    const int fd = Connect(why);
    // This descriptor is not in fd_ yet, so nobody else would close it.
    if (stopping_) {
      if (fd >= 0) close(fd);
      return;
    }
    if (fd < 0) {
      SetLost(why);
      wasLost = true;
      Pause(pause.AfterFailedTry());
      continue;
    }
    BeginSession(fd);
    connecting_ = false;
    // A failed first try counts as a loss too, so a port that connects at its third try has made
    // one reconnection. The reason is cleared only after BeginSession, when fd_ is already set and
    // senders are accepted.
    if (wasLost) {
      {
        std::lock_guard lock(lostMutex_);
        lostReason_.reset();
      }
      reconnections_.fetch_add(1);
    }
    pause.SessionBegan();
    why = RunSession();
    EndSession();
    // An end that Stop asked for is not recorded as a loss.
    if (stopping_) return;
    SetLost(why);
    wasLost = true;
    Pause(pause.AfterSession());
  }
}

// Tries the host's addresses in turn and returns a connected non-blocking socket, or -1 with the
// reason of the last failure in why.
int NetSerialPort::Connect(std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address_.port);
  if (const int error = getaddrinfo(address_.host.c_str(), port.c_str(), &hints, &found)) {
    why = "host " + address_.host + " not found: " + gai_strerror(error);
    return -1;
  }
  // Taken after the name lookup and shared by all addresses, so an address that never answers uses
  // up the time of those behind it.
  const int64_t deadline = KernelMonotonicNs() + kConnectTimeoutMs * kNsPerMs;
  int connected = -1;
  why = "no address";
  for (addrinfo* at = found; at != nullptr && connected < 0 && !stopping_; at = at->ai_next) {
    const int fd =
        socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      why = ErrnoText(errno);
      continue;
    }
    // A non-blocking connect usually reports EINPROGRESS and finishes in the background. The
    // socket then shows an event, and SO_ERROR holds the outcome, 0 for success.
    int error = connect(fd, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
    while (error == EINPROGRESS || error == EINTR) {
      const int64_t left = deadline - KernelMonotonicNs();
      if (left <= 0 || stopping_) {
        // A stop request ends here as well; ReaderLoop tests stopping_ before it uses the text, so
        // the time-out is not reported then.
        error = ETIMEDOUT;
        break;
      }
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left / kNsPerMs + 1)) < 0 && errno != EINTR) {
        error = errno;
        break;
      }
      if (fds[0].revents != 0) {
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error == 0) {
      connected = fd;
      break;
    }
    why = error == ETIMEDOUT ? "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                             : ErrnoText(error);
    close(fd);
  }
  freeaddrinfo(found);
  if (connected < 0) return -1;
  // Typed keys go out at once; a peer that vanished is noticed within seconds.
  SetOption(connected, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(connected, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(connected, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
  SetOption(connected, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
  SetOption(connected, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
  SetOption(connected, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
  return connected;
}

void NetSerialPort::BeginSession(int fd) {
  std::string greeting;
  {
    std::lock_guard lock(deliveryMutex_);
    // Option negotiation starts from nothing on each connection, so the parser is replaced and not
    // reused. A raw stream has none, which is how DeliverRead tells the two apart.
    telnet_ = protocol_ == Protocol::Rfc2217 ? std::make_unique<TelnetClient>(true) : nullptr;
    if (telnet_) greeting = telnet_->Greeting();
    refusalTold_ = false;
    malformedTold_ = false;
    pendingLsr_ = 0;
    // A server reports its modem lines anew; until then they read as asserted.
    UpdateModemStatus(kPtyModemStatus, 0, clock_.MonotonicNs());
  }
  std::lock_guard lock(writeMutex_);
  // The greeting and the kept settings are queued under the same lock that sets fd_, so no
  // caller's data can get in ahead of them.
  fd_ = fd;
  out_.clear();
  outHead_ = 0;
  flowSuspended_ = false;
  // A raw stream is binary from the start; with RFC 2217 data is escaped as text until DeliverRead
  // finds that the negotiation allows binary.
  binaryOut_ = protocol_ == Protocol::Raw;
  if (protocol_ == Protocol::Rfc2217) {
    greeting += SettingsCommands();
    QueueLocked(greeting);
  }
}

// Builds what brings a new connection to the state callers last asked for. Settings nobody asked
// for are left out, so the server keeps its own. The caller holds writeMutex_.
std::string NetSerialPort::SettingsCommands() const {
  std::string out;
  TelnetClient::AppendNotifyMasks(out);
  if (params_) TelnetClient::AppendLineParams(*params_, out);
  if (modemOutputs_) {
    const uint8_t dtr[] = {modemOutputs_->first ? telnet::kControlDtrOn : telnet::kControlDtrOff};
    TelnetClient::AppendCommand(telnet::kSetControl, dtr, out);
    const uint8_t rts[] = {modemOutputs_->second ? telnet::kControlRtsOn : telnet::kControlRtsOff};
    TelnetClient::AppendCommand(telnet::kSetControl, rts, out);
  }
  return out;
}

void NetSerialPort::EndSession() {
  std::lock_guard lock(writeMutex_);
  close(fd_);
  fd_ = -1;
  // What the lost connection did not take is not owed to the next one.
  out_.clear();
  outHead_ = 0;
}

// Serves one connection until it ends and returns the reason, or an empty string when stopping.
std::string NetSerialPort::RunSession() {
  const int fd = fd_;  // only this thread changes it
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  uint8_t* const raw = rawBuffer_->data();
  // While the receiver has no room the socket is not read: TCP's window holds the server back.
  bool waitingForRoom = false;
  bool sending = false;  // some of the queue is left for the socket
  while (true) {
    // The socket is read whatever waits to be sent: a server that echoes must be able to go on
    // writing while we write. Our answers cannot grow without bound (QueueLocked's limit).
    fds[0].events = static_cast<short>((waitingForRoom ? 0 : POLLIN) |
                                       (sending && !flowSuspended_ ? POLLOUT : 0));
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return ErrnoText(errno);
    }
    // Drained before stopping_ and the receiver's room are looked at, so a wake that comes later
    // stays in the eventfd and ends the next poll.
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
    if (stopping_) return {};
    // A queue held back by the server's suspend still counts as sending, so POLLOUT is asked for
    // again as soon as the suspend is lifted.
    sending = FlushQueue();
    if (waitingForRoom) {
      waitingForRoom = false;  // woken: ask again
    } else if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      continue;
    }

    ssize_t n = 0;
    int readError = 0;
    {
      // Held from the reservation to the delivery, so that DiscardInput cannot run between reading
      // bytes and handing them on.
      std::lock_guard lock(deliveryMutex_);
      const size_t room = receiver_->Reserve(readerWake_, 1, kReadChunk);
      if (room == 0) {
        waitingForRoom = true;
        continue;
      }
      // Telnet's escapes and commands only shrink what a read brings, never grow it.
      n = recv(fd, raw, std::min(room, kReadChunk), MSG_DONTWAIT);
      readError = n < 0 ? errno : 0;
      if (n <= 0) {
        receiver_->OnBytes({});  // nothing read: the reservation ends
      } else {
        DeliverRead(raw, static_cast<size_t>(n));
      }
      if (!replies_.empty()) {
        std::lock_guard write(writeMutex_);
        QueueLocked(replies_);
        replies_.clear();
        // Part of the answers may be unsent; this makes the next poll wait for POLLOUT.
        sending = outHead_ < out_.size();
      }
    }
    if (n > 0) continue;
    if (n == 0) return "connection closed by the server";
    if (readError == EINTR || readError == EAGAIN) continue;
    return ErrnoText(readError);
  }
}

bool NetSerialPort::FlushQueue() {
  std::lock_guard lock(writeMutex_);
  FlushLocked();
  return outHead_ < out_.size();
}

// Turns one read into stamped bytes and modem changes, in the order they arrived. Parse separates
// data from commands and notes each report with the number of data bytes before it; the bytes then
// go out in runs cut at the modem reports. The caller holds deliveryMutex_.
void NetSerialPort::DeliverRead(const uint8_t* raw, size_t n) {
  readNs_ = clock_.MonotonicNs();
  uint8_t* const data = dataBuffer_->data();
  RxByte* const rx = rxBuffer_->data();
  size_t count = n;
  controls_.items.clear();
  if (telnet_) {
    count = telnet_->Parse(std::span<const uint8_t>(raw, n), data, controls_, replies_);
    binaryOut_ = telnet_->WeSendBinary();
    // Told once per connection; BeginSession clears the flag.
    if (telnet_->ComPortRefused() && !refusalTold_) {
      refusalTold_ = true;
      problems_.Add("line settings not taken: the server refuses RFC 2217 line control");
    }
    if (telnet_->Malformed() != 0 && !malformedTold_) {
      malformedTold_ = true;
      problems_.Add("malformed RFC 2217 command from the server, ignored");
    }
  } else {
    std::copy(raw, raw + n, data);
  }
  const int64_t characterNs = characterNs_.load(std::memory_order_relaxed);
  const uint8_t msr = modemInputs_.load(std::memory_order_relaxed);
  // The last byte gets the time of the read and each earlier one a character time less. With 3
  // bytes and a characterNs of 1,000,000 the stamps are 2,000,000 and 1,000,000 ns before readNs_,
  // and readNs_ itself.
  int64_t ns = readNs_ - static_cast<int64_t>(count == 0 ? 0 : count - 1) * characterNs;
  for (size_t i = 0; i < count; ++i, ns += characterNs) {
    // Two reads closer together than their characters would take on the line would give
    // overlapping times; the maximum keeps stamps from running backwards.
    rx[i] = RxByte{data[i], 0, msr, std::max(ns, lastStampNs_)};
  }
  if (count > 0) {
    lastStampNs_ = rx[count - 1].ns;
    // Errors reported at the very end of an earlier read belong to this first byte. With no data
    // in this read they stay pending.
    rx[0].lsr = std::exchange(pendingLsr_, 0);
  }
  // Line errors the server reported belong to the byte that follows the report.
  size_t delivered = 0;
  for (const Controls::Item& item : controls_.items) {
    if (item.modem) {
      // Of 10 bytes with a report at 4, bytes 0 to 3 go out with the old state, then the change,
      // then bytes 4 to 9 with the new one.
      DeliverBytes(delivered, item.at);
      delivered = item.at;
      const auto inputs = static_cast<uint8_t>(item.state & 0xF0);
      UpdateModemStatus(inputs, static_cast<uint8_t>(item.state & 0x0F), readNs_);
      // The bytes after the change were received with the new state.
      for (size_t i = item.at; i < count; ++i) rx[i].msr = inputs;
    } else if (item.at < count) {
      // ORed, since several reports may name the same byte.
      rx[item.at].lsr |= item.state;
    } else {
      pendingLsr_ |= item.state;
    }
  }
  // Called even when no data is left, as after a read of commands alone.
  DeliverBytes(delivered, count);
}

void NetSerialPort::DeliverBytes(size_t from, size_t to) {
  RxByte* const rx = rxBuffer_->data();
  receiver_->OnBytes(std::span<const RxByte>(rx + from, to - from));
}

void NetSerialPort::Controls::OnModemState(uint8_t state, size_t dataSoFar) {
  // Only noted here: Parse is still running and the data bytes before the report have not been
  // delivered yet.
  items.push_back({true, state, dataSoFar});
}

void NetSerialPort::Controls::OnLineState(uint8_t state, size_t dataSoFar) {
  // Only the error bits concern a received byte. A report that holds just transmitter or
  // data-ready bits leaves no item.
  const auto errors =
      static_cast<uint8_t>(state & (kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak));
  if (errors != 0) items.push_back({false, errors, dataSoFar});
}

// Compares the server's answer with the rate asked for. At 9600 the tolerance is 96, so 9504 to
// 9696 pass silently and 9700 is reported.
void NetSerialPort::Controls::OnBaudRate(uint32_t rate) {
  const auto asked = port_.AskedParams();
  if (!asked || rate == 0) return;
  const auto want = static_cast<uint32_t>(std::lround(asked->bitRate));
  if (std::abs(static_cast<double>(rate) - want) > kRateTolerance * want) {
    port_.problems_.Add(std::to_string(want) + " baud refused, runs at " + std::to_string(rate));
  }
}

void NetSerialPort::Controls::OnLineSetting(uint8_t command, uint8_t value) {
  const auto asked = port_.AskedParams();
  if (!asked) return;
  // A server that cannot set what we asked for answers with what its line runs at.
  std::string wanted;
  std::string got;
  switch (command) {
    case telnet::kSetDataSize:
      // Values that are no character size are ignored, not reported as a refusal.
      if (value < 5 || value > 8 || value == asked->dataBits) return;
      wanted = std::to_string(asked->dataBits) + " data bits";
      got = std::to_string(value);
      break;
    case telnet::kSetParity: {
      const auto parity = TelnetClient::ParityOfValue(value);
      if (!parity || *parity == asked->parity) return;
      wanted = std::string(ParityName(asked->parity)) + " parity";
      got = ParityName(*parity);
      break;
    }
    case telnet::kSetStopSize:
      if ((value != 1 && value != 2) || value == TelnetClient::StopSizeValue(asked->stopBits)) {
        return;
      }
      wanted = asked->stopBits == 2 ? "2 stop bits" : "1 stop bit";
      got = std::to_string(value);
      break;
    default:
      return;
  }
  port_.problems_.Add(wanted + " refused, runs at " + got);
}

// Returns a copy made under writeMutex_. The Controls callbacks come here from inside Parse, which
// DeliverRead and DiscardInput therefore call without holding that lock.
std::optional<LineParams> NetSerialPort::AskedParams() {
  std::lock_guard lock(writeMutex_);
  return params_;
}

void NetSerialPort::Controls::OnFlowSuspend(bool suspended) {
  port_.flowSuspended_ = suspended;
}

// Records new inputs and tells the receiver when something changed. The deltas join those the
// server reported with those found against the last state, so a change that either one misses
// still counts. The caller holds deliveryMutex_.
void NetSerialPort::UpdateModemStatus(uint8_t inputs, uint8_t extraDeltas, int64_t ns) {
  const uint8_t deltas = static_cast<uint8_t>(extraDeltas | MsrDeltas(lastDelivered_, inputs));
  modemInputs_ = inputs;
  lastDelivered_ = inputs;
  if (deltas == 0) return;
  // Collected until ReadModemStatus takes them, so changes between two reads of the status add up.
  modemDeltas_.fetch_or(deltas);
  receiver_->OnModemStatus(static_cast<uint8_t>(inputs | deltas), ns);
}

void NetSerialPort::SetLost(std::string reason) {
  {
    std::lock_guard lock(lostMutex_);
    // Repeated failed tries belong to one loss: the first reason stays and the count rises once,
    // until a new connection clears lostReason_.
    if (lostReason_) return;
    ++losses_.count;
    losses_.lastReason = reason;
    lostReason_ = std::move(reason);
  }
  connecting_ = false;
  // A line that is not there asserts nothing.
  std::lock_guard lock(deliveryMutex_);
  UpdateModemStatus(0, 0, clock_.MonotonicNs());
}

std::optional<std::string> NetSerialPort::LostReason() const {
  std::lock_guard lock(lostMutex_);
  return lostReason_;
}

SerialPort::LossRecord NetSerialPort::Losses() const {
  std::lock_guard lock(lostMutex_);
  return losses_;
}

std::optional<std::string> NetSerialPort::TakeProblem() {
  return problems_.Take();
}

void NetSerialPort::DiscardInput() {
  // What the socket holds now is read and dropped (commands in it still count), under the
  // delivery lock, so that a read comes wholly before or wholly after.
  std::lock_guard lock(deliveryMutex_);
  // An error waiting for its byte must not mark one that arrives after the discard.
  pendingLsr_ = 0;
  int fd = -1;
  {
    std::lock_guard write(writeMutex_);
    fd = fd_;
  }
  if (fd < 0) return;
  size_t dropped = 0;
  uint8_t* const raw = rawBuffer_->data();
  uint8_t* const data = dataBuffer_->data();
  while (dropped < kDiscardMostBytes) {
    const ssize_t n = recv(fd, raw, kReadChunk, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
    if (!telnet_) continue;
    controls_.items.clear();
    // Parsed although the data is dropped, because a command may begin in these bytes and end in a
    // later read, and the server's requests still need answers.
    telnet_->Parse(std::span<const uint8_t>(raw, static_cast<size_t>(n)), data, controls_,
                   replies_);
    for (const Controls::Item& item : controls_.items) {
      // The state is taken over without deltas or a call to the receiver, so the next report is
      // compared with what the line shows now.
      if (item.modem) modemInputs_ = lastDelivered_ = static_cast<uint8_t>(item.state & 0xF0);
    }
  }
  if (!replies_.empty()) {
    std::lock_guard write(writeMutex_);
    QueueLocked(replies_);
    replies_.clear();
  }
}

// Sends from outHead_ on until the queue is empty, the socket is full or the server has suspended
// us. It does not block, and MSG_NOSIGNAL turns a closed connection into an error instead of
// SIGPIPE. The caller holds writeMutex_.
void NetSerialPort::FlushLocked() {
  // The server asked us to pause: the queue waits (its resume is read as usual).
  while (fd_ >= 0 && outHead_ < out_.size() && !flowSuspended_.load()) {
    const ssize_t n =
        send(fd_, out_.data() + outHead_, out_.size() - outHead_, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      outHead_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Full (EAGAIN), or the connection ended, which the reader sees.
    break;
  }
  if (outHead_ == out_.size()) {
    out_.clear();
    outHead_ = 0;
  } else if (outHead_ >= kOutQueueBytes) {
    // The sent part is cut off only once it is this long, which spares moving the rest after each
    // partial send and still keeps the string from growing without end.
    out_.erase(0, outHead_);
    outHead_ = 0;
  }
}

// Takes all of bytes or none, so a command is never cut in half. False means no connection or too
// much waiting. The caller holds writeMutex_.
bool NetSerialPort::QueueLocked(std::string_view bytes) {
  if (fd_ < 0) return false;
  // Commands go whatever data waits, but a server that takes nothing gets no more than this.
  if (out_.size() - outHead_ + bytes.size() > kCommandQueueBytes) return false;
  const bool wasIdle = outHead_ == out_.size();
  out_.append(bytes);
  FlushLocked();
  // The reader sends the rest as the socket takes it; it only needs telling when it did not
  // know of a rest before.
  if (wasIdle && outHead_ < out_.size()) readerWake_.Wake();
  return true;
}

// Takes as much as fits and returns how many of the caller's bytes that was, not counting escapes;
// the rest is the caller's to offer again.
size_t NetSerialPort::SendBytes(std::span<const uint8_t> bytes) {
  std::lock_guard lock(writeMutex_);
  if (fd_ < 0) return 0;  // lost: nothing to send to
  const size_t queued = out_.size() - outHead_;
  // Commands may fill the queue past kOutQueueBytes, and the unsigned difference would then wrap
  // to a huge room.
  const size_t room = queued < kOutQueueBytes ? kOutQueueBytes - queued : 0;
  size_t taken = 0;
  scratch_.clear();
  if (protocol_ == Protocol::Raw) {
    taken = std::min(room, bytes.size());
    scratch_.append(reinterpret_cast<const char*>(bytes.data()), taken);
  } else {
    const bool binary = binaryOut_.load();
    // An escaped byte takes two places; a byte goes with its escape or not at all.
    while (taken < bytes.size() && scratch_.size() + 2 <= room) {
      // With room for 5, four plain bytes are taken: 3 + 2 still fits, 4 + 2 does not.
      TelnetClient::AppendData(bytes[taken++], binary, scratch_);
    }
  }
  if (!scratch_.empty()) QueueLocked(scratch_);
  return taken;
}

bool NetSerialPort::SendByte(uint8_t byte) {
  return SendBytes(std::span(&byte, 1)) == 1;
}

void NetSerialPort::ApplyLineParams(const LineParams& params) {
  // Set for a raw stream too, since DeliverRead spaces its stamps by it even where no line can be
  // configured.
  characterNs_ = params.CharacterNs();
  if (protocol_ == Protocol::Raw) return;
  std::lock_guard lock(writeMutex_);
  // Kept before the connection is looked at, so that SettingsCommands can send it on the next one.
  params_ = params;
  if (fd_ < 0) return;  // sent with the next connection
  scratch_.clear();
  TelnetClient::AppendLineParams(params, scratch_);
  if (!QueueLocked(scratch_)) problems_.Add("line settings not sent: the server takes nothing");
}

void NetSerialPort::SetModemOutputs(bool dtr, bool rts) {
  if (protocol_ == Protocol::Raw) return;
  std::lock_guard lock(writeMutex_);
  modemOutputs_ = std::make_pair(dtr, rts);
  if (fd_ < 0) return;
  scratch_.clear();
  const uint8_t dtrValue[] = {dtr ? telnet::kControlDtrOn : telnet::kControlDtrOff};
  TelnetClient::AppendCommand(telnet::kSetControl, dtrValue, scratch_);
  const uint8_t rtsValue[] = {rts ? telnet::kControlRtsOn : telnet::kControlRtsOff};
  // Both commands go to QueueLocked in one piece, so DTR and RTS are queued together or not at
  // all.
  TelnetClient::AppendCommand(telnet::kSetControl, rtsValue, scratch_);
  if (!QueueLocked(scratch_)) problems_.Add("DTR/RTS not set: the server takes nothing");
}

void NetSerialPort::SetBreak(bool on) {
  if (protocol_ == Protocol::Raw) {
    // Only the start is reported, so a break switched on and off gives one message.
    if (on) problems_.Add("break not sent: a raw TCP stream has no line control");
    return;
  }
  std::lock_guard lock(writeMutex_);
  // Unlike the settings, a break is not kept: without a connection it is dropped, and the next
  // session does not repeat it.
  if (fd_ < 0) return;
  scratch_.clear();
  const uint8_t value[] = {on ? telnet::kControlBreakOn : telnet::kControlBreakOff};
  TelnetClient::AppendCommand(telnet::kSetControl, value, scratch_);
  if (!QueueLocked(scratch_)) {
    problems_.Add(std::string(on ? "break not sent" : "break not ended") +
                  ": the server takes nothing");
  }
}

uint8_t NetSerialPort::ReadModemStatus() {
  // The exchange reads and clears the deltas in one step, as reading a UART's modem status
  // register does, so one that arrives meanwhile stays for the next read.
  return static_cast<uint8_t>(modemInputs_.load() | modemDeltas_.exchange(0));
}

uint8_t NetSerialPort::ReadLineStatus() {
  // The transmitter is empty once the socket has sent everything (the server's own queue
  // cannot be seen from here).
  std::lock_guard lock(writeMutex_);
  int queued = 0;
  // TIOCOUTQ counts what the peer has not acknowledged yet, so the transmitter reads as busy until
  // the data has arrived there. Without a connection and with an empty queue it reads as idle.
  if (outHead_ < out_.size() || (fd_ >= 0 && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued != 0)) {
    return kLsrThre;
  }
  return kLsrThre | kLsrTemt;
}

}  // namespace veq::platform
