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
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

  // Registers f to run once when the context is done (immediately if it is).
  // Returns an id for RemoveCallback.
  uint64_t OnDone(std::function<void()> f) const;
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

// A wait group running tasks on threads of its own.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();  // waits for every task
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Spawn(std::function<void()> task);
  void Wait();
  // Waits at most `timeout`; true when every task had finished.
  bool WaitFor(std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
  std::vector<std::thread> threads_;
};

// A counting semaphore with a context-aware acquire.
class Semaphore {
 public:
  explicit Semaphore(int count) : count_(count) {}
  void Acquire();
  // Fails with the context's error when it is done first.
  Status Acquire(const Context& ctx);
  bool TryAcquire();
  void Release();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_;
};

}  // namespace folivant::base
