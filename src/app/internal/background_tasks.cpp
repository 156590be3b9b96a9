/*
 * Runs tasks in the background under one shared context and hands out preview slots. start() makes
 * the context, and spawn() copies whichever is current, so start() must come first for cancel() to
 * reach a task. The mutex guards the context and its cancel function. cancel() only signals;
 * waitFor() and wait() wait for the tasks.
 */
#include "app/internal/background_tasks.h"

#include <exception>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::app::internal {

BackgroundTasks::BackgroundTasks(applog::Logger log) : log_(std::move(log)) {}

BackgroundTasks::~BackgroundTasks() = default;

void BackgroundTasks::start() {
  base::CancelableContext bg = base::WithCancel(base::Context::Background());
  std::lock_guard<std::mutex> lock(mu_);
  ctx_ = bg.ctx;
  cancel_ = bg.cancel;
}

std::optional<base::Context> BackgroundTasks::context() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ctx_;
}

base::Context BackgroundTasks::contextOrBackground() const {
  std::lock_guard<std::mutex> lock(mu_);
  return ctx_ ? *ctx_ : base::Context::Background();
}

void BackgroundTasks::spawn(std::function<void(const base::Context&)> task) {
  base::Context ctx = contextOrBackground();
  tasks_.Spawn([this, ctx, task = std::move(task)] {
    try {
      task(ctx);
    } catch (const std::exception& e) {
      // Caught here so that a failing task ends alone, with a log entry.
      log_.Error(base::Sprintf("background task panicked: %s", e.what()));
    }
  });
}

void BackgroundTasks::cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  // Empty until start() has run, so an early cancel does nothing.
  if (cancel_) cancel_();
}

bool BackgroundTasks::waitFor(std::chrono::steady_clock::duration timeout) { return tasks_.WaitFor(timeout); }

void BackgroundTasks::wait() { tasks_.Wait(); }

base::Status BackgroundTasks::takePreviewSlot(const base::Context& ctx) { return previewSlots_.Acquire(ctx); }

void BackgroundTasks::releasePreviewSlot() { previewSlots_.Release(); }

}  // namespace folivant::app::internal
