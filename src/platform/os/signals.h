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
// A run whose threads may be stuck in a read that no cancellation reaches
// (a slow network file, a pipe) gives a GiveUp: when the run has not ended
// `grace` after the first signal, or at once on a second signal, `now` is
// called on the watcher thread with the signal's number. It is expected to
// remove what was staged, say so and end the process (_exit), since the
// stuck threads cannot be waited for. Without one, a second signal finds
// the default action.
//
// Thread safety: one object at a time per process; Caught may be read from
// any thread.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace folivant::platform::os {

struct GiveUp {
  std::chrono::milliseconds grace{5000};
  std::function<void(int sig)> now;
};

class SignalCancel {
 public:
  explicit SignalCancel(std::function<void()> cancel, GiveUp giveUp = {});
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
