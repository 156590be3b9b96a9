// The application's background work: the one shared context every task
// runs under, the wait group that counts the tasks, and the two preview
// slots.
//
// The shared context is made by start() and ended only by cancel() (at
// shutdown); until start() runs, tasks get the background context, which
// nothing cancels.
//
// Thread safety: locked internally. The lock guards the shared context and
// its cancel function while they are set; it is held while cancel() runs
// the cancel function and never while a task runs. Other parts may take it
// while holding their own (the update download does).
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "applog/applog.h"
#include "base/context.h"

namespace folivant::app::internal {

class BackgroundTasks {
 public:
  // A task's escaping fault is logged on `log`.
  explicit BackgroundTasks(applog::Logger log);
  ~BackgroundTasks();  // waits for every task
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Makes the shared context, derived from no caller's context.
  void start();
  // The shared context once start() ran, else none.
  std::optional<base::Context> context() const;
  // context(), or the background context before start().
  base::Context contextOrBackground() const;
  // Runs task(the shared context) on a thread of its own, counted until it
  // returns. A fault escaping the task is logged, never ends the process.
  void spawn(std::function<void(const base::Context&)> task);
  // Ends the shared context (nothing before start()).
  void cancel();
  // True when every task ended within the timeout.
  bool waitFor(std::chrono::steady_clock::duration timeout);
  void wait();

  // At most two previews render at once: take a slot (waiting while both
  // are taken; the context's error when it ends first), release it after.
  [[nodiscard]] base::Status takePreviewSlot(const base::Context& ctx);
  void releasePreviewSlot();

 private:
  applog::Logger log_;
  mutable std::mutex mu_;
  std::optional<base::Context> ctx_;  // under mu_
  std::function<void()> cancel_;      // under mu_
  base::Semaphore previewSlots_{2};
  // Last, so it is destroyed (waiting for the tasks) first.
  base::TaskGroup tasks_;
};

}  // namespace folivant::app::internal
