#include "platform/linux/LinuxWaiter.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>

namespace veq::platform {
namespace {

constexpr short kReadableEvents = POLLIN | POLLHUP | POLLERR;
constexpr short kWritableEvents = POLLOUT | POLLHUP | POLLERR;
// Where each descriptor sits in fds_.
constexpr size_t kKeyboard = 0;
constexpr size_t kOutput = 1;
constexpr size_t kEvent = 2;
constexpr size_t kAdded = 3;

}  // namespace

LinuxWaiter::LinuxWaiter(WaitableInput* keyboard) : keyboard_(keyboard) {
  eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  fds_.push_back({-1, POLLIN, 0});
  fds_.push_back({-1, POLLOUT, 0});
  fds_.push_back({eventFd_, POLLIN, 0});
}

LinuxWaiter::~LinuxWaiter() {
  close(eventFd_);
}

void LinuxWaiter::Notify() {
  pending_.store(true);
  if (sleeping_.load() && !woken_.exchange(true)) {
    const uint64_t one = 1;
    // Only EAGAIN can fail here (counter full), and then the eventfd is readable anyway.
    [[maybe_unused]] const ssize_t n = write(eventFd_, &one, sizeof one);
  }
}

void LinuxWaiter::Wait(int timeoutMs) {
  int timeout = timeoutMs;
  if (keyboard_ != nullptr) {
    const int due = keyboard_->MsUntilKeyDue();
    if (due >= 0 && (timeout < 0 || due < timeout)) timeout = due;
    fds_[kKeyboard].fd = keyboard_->InputFd();
    fds_[kOutput].fd = keyboard_->OutputFd();
  }
  sleeping_.store(true);
  if (pending_.exchange(false)) {
    sleeping_.store(false);
    return;
  }
  const int ready = poll(fds_.data(), fds_.size(), timeout);
  sleeping_.store(false);
  // Drain before clearing woken: woken set means a wake-up is in the eventfd or on its way, and
  // a Notify that sets it after the drain leaves its count for the next Wait (one early return)
  // rather than being swallowed here while woken stays set.
  if (ready > 0 && (fds_[kEvent].revents & POLLIN) != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(eventFd_, &count, sizeof count);
  }
  woken_.store(false);
  // An exchange, not a store: reading a Notify's pending flag makes what that reader thread
  // published before Notify visible to the caller.
  pending_.exchange(false);
  if (ready <= 0) return;  // time-out, or EINTR: a signal is reason enough to look around
  if (fds_[kKeyboard].fd >= 0 && (fds_[kKeyboard].revents & kReadableEvents) != 0) {
    keyboard_->MarkReadable();
  }
  if (fds_[kOutput].fd >= 0 && (fds_[kOutput].revents & kWritableEvents) != 0) {
    keyboard_->MarkWritable();
  }
  RunReadyCallbacks();
}

void LinuxWaiter::Look() {
  if (fds_.size() <= kAdded) return;
  if (poll(fds_.data() + kAdded, fds_.size() - kAdded, 0) > 0) RunReadyCallbacks();
}

void LinuxWaiter::RunReadyCallbacks() {
  for (size_t i = kAdded; i < fds_.size(); ++i) {
    if ((fds_[i].revents & POLLNVAL) != 0) {
      fds_[i].fd = -1;  // closed behind our back: stop watching rather than spin
    } else if ((fds_[i].revents & kReadableEvents) != 0) {
      callbacks_[i - kAdded]();
    }
  }
}

void LinuxWaiter::AddFd(int fd, std::function<void()> onReadable) {
  fds_.push_back({fd, POLLIN, 0});
  callbacks_.push_back(std::move(onReadable));
}

SignalFd::SignalFd(std::vector<int> signals) : signals_(std::move(signals)) {
  sigset_t mask;
  sigemptyset(&mask);
  for (const int s : signals_) sigaddset(&mask, s);
  sigset_t old;
  if (const int err = pthread_sigmask(SIG_BLOCK, &mask, &old); err != 0) {
    throw std::system_error(err, std::generic_category(), "pthread_sigmask");
  }
  oldMask_.resize(sizeof old);
  std::memcpy(oldMask_.data(), &old, sizeof old);
  restoreMask_ = true;
  fd_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw std::system_error(err, std::generic_category(), "signalfd");
  }
}

SignalFd::~SignalFd() {
  close(fd_);
  if (restoreMask_) {
    sigset_t old;
    std::memcpy(&old, oldMask_.data(), sizeof old);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
}

std::optional<int> SignalFd::Read() {
  signalfd_siginfo info;
  for (;;) {
    const ssize_t n = read(fd_, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace veq::platform
