#pragma once

namespace veq::platform {

// How the main loop sleeps: until a key, a reader thread's notice, or the time-out.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Any thread: wakes a current or the next Wait. Cheap when called often.
  virtual void Notify() = 0;
  // Main thread: returns when the keyboard has input, Notify was called since the last Wait, or
  // timeoutMs passed (-1: no time-out). The fake waiter advances the fake clock instead.
  virtual void Wait(int timeoutMs) = 0;
  // Main thread, without sleeping: handles what Wait watches besides the keyboard and the
  // readers (a quit signal) if it is there now. For loops that never wait (a stream); it may
  // cost a system call, so they look only every few milliseconds.
  virtual void Look() {}
};

}  // namespace veq::platform
