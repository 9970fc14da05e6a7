#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/Wakeup.h"

struct pollfd;

namespace veq::platform {

// What the waiter needs of the keyboard: the descriptor to watch, a way to say it is readable
// (so the keyboard reads only then), and how soon a held Esc must be delivered. A keyboard that
// is also a screen may have output waiting for room on the terminal: the waiter watches for
// that too.
class WaitableInput {
 public:
  virtual ~WaitableInput() = default;
  // -1 when there is nothing to watch (for example the terminal has gone).
  virtual int InputFd() const = 0;
  virtual void MarkReadable() = 0;
  // Milliseconds until a key is due without further input: 0 when one is ready, -1 for none.
  virtual int MsUntilKeyDue() const = 0;
  // The descriptor whose room to write is awaited, -1 when no output waits.
  virtual int OutputFd() const { return -1; }
  virtual void MarkWritable() {}
};

// The main loop's sleep: poll() on the keyboard (and the screen's waiting output), an eventfd for
// reader threads and any descriptors the application adds (a signalfd for SIGTERM, SIGHUP,
// SIGWINCH).
//
// Notify is cheap while the main loop is busy. The protocol, with sequentially consistent
// atomics:
//   Notify: pending := true; if sleeping and no wake-up written yet: write the eventfd.
//   Wait:   sleeping := true; if pending: return at once; poll; sleeping := false;
//           drain the eventfd; woken := false; pending := false (an exchange, so it
//           synchronises with the Notify it clears).
// Notify stores pending before it loads sleeping and Wait stores sleeping before it loads
// pending, so at least one of them sees the other: either Wait returns without polling or Notify
// writes the eventfd and poll wakes. A Notify that comes while Wait is returning is covered by
// the caller's work after Wait: whatever was published before Notify is visible then. A late
// eventfd write only costs one early return of the next Wait.
class LinuxWaiter final : public Waiter {
 public:
  // keyboard may be null. Throws std::system_error when no eventfd can be made.
  explicit LinuxWaiter(WaitableInput* keyboard);
  ~LinuxWaiter() override;
  LinuxWaiter(const LinuxWaiter&) = delete;
  LinuxWaiter& operator=(const LinuxWaiter&) = delete;

  void Notify() override;
  // Also returns early for a held Esc that falls due, room for the keyboard's waiting output
  // (after MarkWritable), an added descriptor that became readable (after its callback ran) and
  // a signal (EINTR).
  void Wait(int timeoutMs) override;
  // The added descriptors only: their callbacks run for those readable now.
  void Look() override;

  // Watches fd (not owned) from the next Wait on; onReadable runs on the main thread inside Wait
  // and must consume what made fd readable, or the next Wait returns at once again.
  void AddFd(int fd, std::function<void()> onReadable);

 private:
  // The callbacks of the added descriptors that the last poll found readable.
  void RunReadyCallbacks();

  WaitableInput* keyboard_;
  int eventFd_ = -1;
  std::atomic<bool> pending_{false};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> woken_{false};
  std::vector<std::function<void()>> callbacks_;  // for fds_[kAdded ...]
  // The keyboard, its waiting output, the eventfd, the added descriptors.
  std::vector<pollfd> fds_;
};

// A signalfd for the given signals, which it blocks in the calling thread for its lifetime
// (create it before any other thread starts, so that every thread inherits the mask). Give
// Fd() to LinuxWaiter::AddFd and call Read() from the callback.
class SignalFd {
 public:
  // Throws std::system_error when the signalfd cannot be made.
  explicit SignalFd(std::initializer_list<int> signals) : SignalFd(std::vector<int>(signals)) {}
  explicit SignalFd(std::vector<int> signals);
  ~SignalFd();
  SignalFd(const SignalFd&) = delete;
  SignalFd& operator=(const SignalFd&) = delete;

  int Fd() const { return fd_; }
  // The next pending signal, empty when none is left.
  std::optional<int> Read();

 private:
  int fd_ = -1;
  std::vector<int> signals_;
  bool restoreMask_ = false;
  std::vector<unsigned char> oldMask_;  // the sigset_t found at start
};

}  // namespace veq::platform
