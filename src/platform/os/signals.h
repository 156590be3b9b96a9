// Turns SIGINT and SIGTERM into a cancellation while an object lives, so a
// long command can end cleanly (finish what it must, report, remove what it
// staged) instead of dying mid-write. The handler only writes to a pipe; a
// thread turns that into the call of `cancel`. The previous handlers come
// back when the object ends; a second signal while it lives finds the
// default action again, so a user who presses Ctrl-C twice is not held up.
//
//   base::CancelableContext cc = base::WithCancel(base::Context::Background());
//   platform::os::SignalCancel signals(cc.cancel);
//   run(cc.ctx);
//   if (int sig = signals.Caught()) return 128 + sig;
//
// One object at a time per process.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace folivant::platform::os {

class SignalCancel {
 public:
  explicit SignalCancel(std::function<void()> cancel);
  ~SignalCancel();
  SignalCancel(const SignalCancel&) = delete;
  SignalCancel& operator=(const SignalCancel&) = delete;

  // The first signal caught (SIGINT or SIGTERM), 0 while none came.
  int Caught() const { return caught_.load(); }

 private:
  int fds_[2] = {-1, -1};
  std::thread watcher_;
  struct sigaction oldInt_{}, oldTerm_{};
  std::atomic<int> caught_{0};
  bool armed_ = false;
};

// "SIGINT", "SIGTERM", else "signal".
const char* SignalName(int sig);

}  // namespace folivant::platform::os
