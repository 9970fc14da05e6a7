/*
 * Passes each call to the device in place and swaps in a new one after a loss. The device's loss
 * notice writes to an eventfd, which wakes the watcher thread; the watcher also wakes when the
 * path changes, and each time TryReopen checks whether the device is lost and can be opened again.
 * Line parameters and modem outputs are remembered as they are set, so that a new device can be
 * given them before it starts. mutex_ guards the device pointer, those settings and the past
 * losses.
 */
#include "platform/linux/ReconnectingTtyPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/DeviceWatch.h"

namespace veq::platform {

OpenResult<ReconnectingTtyPort> ReconnectingTtyPort::Open(const std::string& path, Clock& clock) {
  auto opened = TtySerialPort::OpenDevice(path, clock);
  if (!opened) return Failure{opened.error()};
  auto port = std::unique_ptr<ReconnectingTtyPort>(
      new ReconnectingTtyPort(path, clock, std::move(opened).value()));
  port->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (port->wakeFd_ < 0) return Failure{path + ": " + std::strerror(errno)};
  // Only now, as the loss notice writes to wakeFd_.
  port->Adopt(*port->device_);
  return port;
}

ReconnectingTtyPort::ReconnectingTtyPort(std::string path, Clock& clock,
                                         std::unique_ptr<TtySerialPort> device)
    : path_(std::move(path)), clock_(clock), device_(std::move(device)) {}

ReconnectingTtyPort::~ReconnectingTtyPort() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void ReconnectingTtyPort::Adopt(TtySerialPort& device) {
  // The notice only writes to the eventfd and takes no lock, so it cannot deadlock with a call
  // that holds mutex_.
  device.SetLostNotice([this] { Notify(); });
}

void ReconnectingTtyPort::Notify() {
  const uint64_t one = 1;
  // The result may be ignored: the write would fail with EAGAIN only when the counter is full, and
  // then the descriptor is readable anyway.
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void ReconnectingTtyPort::Start(Receiver& receiver) {
  if (watcher_.joinable()) return;
  // Set before the watcher exists, because TryReopen starts a new device with it.
  receiver_ = &receiver;
  stopping_ = false;
  {
    std::lock_guard lock(mutex_);
    device_->Start(receiver);
  }
  watcher_ = std::thread([this] { WatchLoop(); });
}

void ReconnectingTtyPort::Stop() {
  if (!watcher_.joinable()) return;
  // Set before the wake-up, so that the watcher sees it once poll returns.
  stopping_ = true;
  Notify();
  // Joined without holding mutex_, which the watcher may need to finish a swap. After the join no
  // new device can appear, so the one stopped below is the last.
  watcher_.join();
  std::lock_guard lock(mutex_);
  device_->Stop();
}

void ReconnectingTtyPort::WatchLoop() {
  DeviceWatch watch(path_);
  const auto [inotifyFd, udevFd] = watch.Fds();
  while (!stopping_) {
    pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {inotifyFd, POLLIN, 0}, {udevFd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
    if (stopping_) return;
    if (fds[0].revents & POLLIN) {
      // Reading sets the counter back to zero; otherwise poll would return at once for ever.
      // Several notices merge into one wake-up.
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
    // Whatever woke us, the path is tried: a device lost just now may already be back.
    watch.Drain();
    TryReopen();
  }
}

bool ReconnectingTtyPort::TryReopen() {
  {
    std::lock_guard lock(mutex_);
    if (!device_->LostReason()) return false;
  }
  // Opened outside the lock, so other calls do not wait for it. Only the watcher replaces device_,
  // so nobody else can swap it meanwhile.
  auto opened = TtySerialPort::OpenDevice(path_, clock_);
  if (!opened) return false;  // not back yet: the next change of the path says when to look
  std::unique_ptr<TtySerialPort> device = std::move(opened).value();
  Adopt(*device);
  std::unique_ptr<TtySerialPort> old;
  {
    std::lock_guard lock(mutex_);
    // Settings go in before Start, so that reading begins with them. Under the lock no change can
    // slip in between this and the swap. A setting never made is left as OpenDevice gave it.
    if (params_) device->ApplyLineParams(*params_);
    if (modemOutputs_) device->SetModemOutputs(modemOutputs_->first, modemOutputs_->second);
    old = std::exchange(device_, std::move(device));
    const LossRecord oldLosses = old->Losses();
    // The old device's count is added before it goes, so the total from Losses does not drop at a
    // swap.
    pastLosses_.count += oldLosses.count;
    if (oldLosses.count != 0) pastLosses_.lastReason = oldLosses.lastReason;
    // The lost device's reader has ended; its other threads end with it, outside the lock.
    device_->Start(*receiver_);
  }
  old.reset();
  reconnections_.fetch_add(1);
  return true;
}

void ReconnectingTtyPort::ApplyLineParams(const LineParams& params) {
  std::lock_guard lock(mutex_);
  // Remembered even while the device is lost; the next one gets the latest values.
  params_ = params;
  device_->ApplyLineParams(params);
}

void ReconnectingTtyPort::SetModemOutputs(bool dtr, bool rts) {
  std::lock_guard lock(mutex_);
  modemOutputs_ = std::make_pair(dtr, rts);
  device_->SetModemOutputs(dtr, rts);
}

uint8_t ReconnectingTtyPort::ReadModemStatus() {
  std::lock_guard lock(mutex_);
  return device_->ReadModemStatus();
}

uint8_t ReconnectingTtyPort::ReadLineStatus() {
  std::lock_guard lock(mutex_);
  return device_->ReadLineStatus();
}

bool ReconnectingTtyPort::SendByte(uint8_t byte) {
  std::lock_guard lock(mutex_);
  return device_->SendByte(byte);
}

size_t ReconnectingTtyPort::SendBytes(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  return device_->SendBytes(bytes);
}

size_t ReconnectingTtyPort::SendSome(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  return device_->SendSome(bytes);
}

void ReconnectingTtyPort::SetBreak(bool on) {
  std::lock_guard lock(mutex_);
  device_->SetBreak(on);
}

std::optional<std::string> ReconnectingTtyPort::LostReason() const {
  std::lock_guard lock(mutex_);
  return device_->LostReason();
}

SerialPort::LossRecord ReconnectingTtyPort::Losses() const {
  std::lock_guard lock(mutex_);
  LossRecord losses = device_->Losses();
  // The device in place has the newer reason, if it lost anything. With 3 past losses and 2 now,
  // the count is 5 and the reason is the current device's; with none now, it is 3 and the past
  // reason.
  if (losses.count == 0) losses.lastReason = pastLosses_.lastReason;
  losses.count += pastLosses_.count;
  return losses;
}

void ReconnectingTtyPort::DiscardInput() {
  std::lock_guard lock(mutex_);
  device_->DiscardInput();
}

std::optional<std::string> ReconnectingTtyPort::TakeProblem() {
  std::lock_guard lock(mutex_);
  return device_->TakeProblem();
}

std::optional<std::string> ReconnectingTtyPort::StampLimit() const {
  std::lock_guard lock(mutex_);
  return device_->StampLimit();
}

}  // namespace veq::platform
