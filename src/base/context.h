// Cancellation and deadlines (Context), wait groups (TaskGroup) and a
// counting semaphore.
//
// Context is a cheap handle (shared state); copies refer to the same context.
// A child is cancelled when its parent is. Long work checks ctx.Err().
//
// Thread safety: all operations are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace folivant::base {

inline const Error ErrCanceled = NewSentinel("context canceled");
inline const Error ErrDeadlineExceeded = NewSentinel("context deadline exceeded");

namespace internal {
struct ContextState;
}
struct CancelableContext;

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: never cancelled, no deadline.
  static Context Background();

  // nullopt while live; ErrCanceled or ErrDeadlineExceeded once done.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // Waits until done or until `timeout` passes; true when done.
  bool WaitFor(Clock::duration timeout) const;

  // Registers f to run once when the context is done (immediately, on this
  // thread, if it is; otherwise on the thread that cancels or on the timer
  // thread when the deadline passes). Callbacks run with no lock held.
  // Returns an id for RemoveCallback (0 when f already ran or can never run).
  uint64_t OnDone(std::function<void()> f) const;
  // Unregisters a callback that has not started; one already running may
  // still be running when this returns.
  void RemoveCallback(uint64_t id) const;

 private:
  friend struct CancelableContext;
  friend CancelableContext WithCancel(const Context& parent);
  friend CancelableContext WithDeadline(const Context& parent, Clock::time_point deadline);
  explicit Context(std::shared_ptr<internal::ContextState> s) : state_(std::move(s)) {}
  std::shared_ptr<internal::ContextState> state_;
};

// A context with its cancel function. Cancel is idempotent; cancelling does
// not affect the parent.
struct CancelableContext {
  Context ctx;
  std::function<void()> cancel;
};
CancelableContext WithCancel(const Context& parent);
CancelableContext WithDeadline(const Context& parent, Context::Clock::time_point deadline);
CancelableContext WithTimeout(const Context& parent, Context::Clock::duration timeout);

// A wait group running tasks on threads of its own. A task should catch its
// own faults (see Guard); an exception that escapes one anyway is kept and
// rethrown by the next Wait (the destructor drops it), so it never ends the
// process on the task's thread.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();  // waits for every task
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts task on a new thread.
  void Spawn(std::function<void()> task);
  // Waits until every task spawned so far has finished.
  void Wait();
  // Waits at most `timeout`; true when every task had finished.
  bool WaitFor(std::chrono::steady_clock::duration timeout);

 private:
  void JoinFinished(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  std::vector<std::thread> threads_;
  std::exception_ptr failure_;
};

// The cores this process may run on that other work is not using now: the
// cores of its affinity mask less the tasks waiting to run or running
// elsewhere, judged by the lower of the one-minute load average and the
// count of runnable tasks at this moment (so neither a burst nor a load
// already gone takes cores away). At least 1, at most the mask's cores.
int FreeCores();
// The same from the mask's core count and a /proc/loadavg line; a line
// that cannot be read leaves every core free.
int FreeCoresFrom(int cores, std::string_view loadavg);

// A counting semaphore with a context-aware acquire.
class Semaphore {
 public:
  explicit Semaphore(int count);
  // Blocks until a unit is free and takes it.
  void Acquire();
  // Fails with the context's error when it is done first.
  Status Acquire(const Context& ctx);
  // Takes a unit if one is free at once.
  bool TryAcquire();
  // Gives one unit back.
  void Release();

 private:
  // Shared with the wake-up callbacks of context-aware waits, which may run
  // on another thread after the wait itself has returned.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int count;
  };
  std::shared_ptr<State> state_;
};

}  // namespace folivant::base
