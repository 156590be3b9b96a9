/*
 * Runs BackgroundTasks with real threads through its whole life: before start(), after it, after
 * cancel(), with a throwing task, and with both preview slots taken. Tasks report through atomics
 * captured by reference, which the tests read once wait() or a successful waitFor() says that the
 * tasks have ended. The timeouts are zero or an hour, so no result depends on how fast a thread
 * runs.
 */
#include "app/internal/background_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace folivant::app::internal {
namespace {

applog::Logger quietLogger() { return applog::New(applog::DiscardWriter(), false, 100); }

TEST(BackgroundTasks, BeforeStartTasksRunUnderAContextNothingCancels) {
  BackgroundTasks tasks(quietLogger());
  EXPECT_FALSE(tasks.context());
  EXPECT_FALSE(tasks.contextOrBackground().Done());
  tasks.cancel();  // nothing to end yet
  std::atomic<bool> sawLive{false};
  tasks.spawn([&](const base::Context& ctx) { sawLive = !ctx.Done(); });
  tasks.wait();
  EXPECT_TRUE(sawLive);
}

TEST(BackgroundTasks, CancelEndsTheSharedContextOfEveryTask) {
  BackgroundTasks tasks(quietLogger());
  tasks.start();
  ASSERT_TRUE(tasks.context());
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i) {
    tasks.spawn([&](const base::Context& ctx) {
      // Blocks until the shared context ends: only cancel() lets it go.
      while (!ctx.WaitFor(std::chrono::hours(1))) {
      }
      ++ended;
    });
  }
  // No task can have ended while the context is live, so even a zero timeout must report false.
  EXPECT_FALSE(tasks.waitFor(std::chrono::steady_clock::duration::zero()));
  tasks.cancel();
  tasks.wait();
  EXPECT_EQ(ended, 3);
  // cancel() ends the context but leaves it in place, so its error can still be asked for.
  ASSERT_TRUE(tasks.context());
  EXPECT_TRUE(base::Is(*tasks.context()->Err(), base::ErrCanceled));
  // A task spawned after the end still runs, under the ended context.
  std::atomic<bool> sawDone{false};
  tasks.spawn([&](const base::Context& ctx) { sawDone = ctx.Done(); });
  EXPECT_TRUE(tasks.waitFor(std::chrono::hours(1)));
  EXPECT_TRUE(sawDone);
}

TEST(BackgroundTasks, AFaultInATaskIsLoggedAndTheOthersGoOn) {
  // Declared before the tasks, so it outlives them: their destructor waits for threads that may
  // still write here.
  std::ostringstream logs;
  BackgroundTasks tasks(applog::New(logs, false, 100));
  std::atomic<bool> ran{false};
  tasks.spawn([](const base::Context&) { throw std::runtime_error("boom"); });
  tasks.spawn([&](const base::Context&) { ran = true; });
  tasks.wait();
  EXPECT_TRUE(ran);
  EXPECT_NE(logs.str().find("\"msg\":\"background task panicked: boom\""), std::string::npos) << logs.str();
}

TEST(BackgroundTasks, TwoPreviewSlots) {
  BackgroundTasks tasks(quietLogger());
  ASSERT_TRUE(tasks.takePreviewSlot(base::Context::Background()));
  ASSERT_TRUE(tasks.takePreviewSlot(base::Context::Background()));
  base::CancelableContext cancelled = base::WithCancel(base::Context::Background());
  cancelled.cancel();
  // Both slots are held, so the background context would wait here for ever; the ended one turns
  // the wait into an error.
  auto third = tasks.takePreviewSlot(cancelled.ctx);
  ASSERT_FALSE(third);
  EXPECT_TRUE(base::Is(third.error(), base::ErrCanceled));
  tasks.releasePreviewSlot();
  // A free slot is taken even under an ended context.
  EXPECT_TRUE(tasks.takePreviewSlot(cancelled.ctx));
  // Two slots are held again: one from the start and the one just taken.
  tasks.releasePreviewSlot();
  tasks.releasePreviewSlot();
}

}  // namespace
}  // namespace folivant::app::internal
