/*
 * Runs contexts, task groups and the semaphore on real threads and the real clock, then checks the
 * free-core estimate on fixed load lines. Where timing matters, a test either waits on a latch or
 * future, or expects a result that holds whichever thread gets there first. Short sleeps only make
 * the interesting interleaving likely. Each test builds its own objects; the background context
 * and the timer thread are shared by the process.
 */
#include "base/context.h"

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/fault.h"

namespace folivant::base {
namespace {

using namespace std::chrono_literals;

// Waits are bounded generously: these tests check behaviour, not speed.
constexpr auto kLong = 10s;

TEST(ContextTest, BackgroundIsNeverDone) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(1ms));
  // The background context drops the callback and answers 0, the id that stands for nothing
  // registered.
  EXPECT_EQ(bg.OnDone([] { FAIL() << "background never finishes"; }), 0u);
}

TEST(ContextTest, CancelParentCancelsChildrenNotTheOtherWayRound) {
  auto parent = WithCancel(Context::Background());
  auto child = WithCancel(parent.ctx);
  auto grandchild = WithTimeout(child.ctx, 1h);
  auto sibling = WithCancel(parent.ctx);

  // Cancelling the sibling also erases its callback from the parent, which must leave the other
  // child's registration in place.
  sibling.cancel();
  EXPECT_TRUE(sibling.ctx.Done());
  EXPECT_FALSE(parent.ctx.Done()) << "a child's cancel must not reach its parent";
  EXPECT_FALSE(child.ctx.Done());

  // Cancelling runs the callbacks on this thread, child then grandchild, so all three errors are
  // set when the call returns and no wait is needed. The grandchild's own deadline is an hour off,
  // so its reason can only come from above.
  parent.cancel();
  for (const Context* c : {&parent.ctx, &child.ctx, &grandchild.ctx}) {
    auto err = c->Err();
    ASSERT_TRUE(err);
    EXPECT_TRUE(Is(*err, ErrCanceled));
    EXPECT_EQ(err->Message(), "context canceled");
    EXPECT_TRUE(c->WaitFor(0ms));
  }
  parent.cancel();  // idempotent
  EXPECT_TRUE(Is(*child.ctx.Err(), ErrCanceled));
}

TEST(ContextTest, ChildOfDoneParentIsBornDone) {
  auto parent = WithCancel(Context::Background());
  parent.cancel();
  // Registering on a finished parent runs the cancelling callback at once, so the child already
  // has its error when WithCancel returns.
  auto child = WithCancel(parent.ctx);
  ASSERT_TRUE(child.ctx.Err());
  EXPECT_TRUE(Is(*child.ctx.Err(), ErrCanceled));
}

TEST(ContextTest, DeadlineFires) {
  auto ctx = WithTimeout(Context::Background(), 20ms);
  auto child = WithCancel(ctx.ctx);
  ASSERT_TRUE(ctx.ctx.Deadline());
  EXPECT_EQ(child.ctx.Deadline(), ctx.ctx.Deadline());

  std::atomic<int> fired{0};
  // WaitFor may return as soon as the clock passes the deadline, before the timer thread has run
  // the callbacks. The latch closes that gap; the count is raised before count_down, so both
  // increments are visible after the wait.
  std::latch callbacks_ran(2);
  ctx.ctx.OnDone([&] { fired++; callbacks_ran.count_down(); });
  child.ctx.OnDone([&] { fired++; callbacks_ran.count_down(); });

  ASSERT_TRUE(ctx.ctx.WaitFor(kLong));
  auto err = ctx.ctx.Err();
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(*err, ErrDeadlineExceeded));
  EXPECT_EQ(err->Message(), "context deadline exceeded");
  // The child sees its parent's reason, and callbacks run without anyone
  // checking Err() (the timer thread runs them).
  ASSERT_TRUE(child.ctx.WaitFor(kLong));
  EXPECT_TRUE(Is(*child.ctx.Err(), ErrDeadlineExceeded));
  callbacks_ran.wait();
  EXPECT_EQ(fired.load(), 2);

  ctx.cancel();  // after the deadline the reason stays
  EXPECT_TRUE(Is(*ctx.ctx.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, DeadlineInThePastAndEarlierParentDeadline) {
  auto past = WithDeadline(Context::Background(), Context::Clock::now() - 1s);
  // No wait is needed: Err() compares the clock with the deadline itself and does not depend on
  // the timer thread.
  ASSERT_TRUE(past.ctx.Err());
  EXPECT_TRUE(Is(*past.ctx.Err(), ErrDeadlineExceeded));

  auto parent = WithTimeout(Context::Background(), 1h);
  // The parent's hour ends first, so WithDeadline falls back to WithCancel, which copies the
  // parent's deadline.
  auto later = WithTimeout(parent.ctx, 2h);
  EXPECT_EQ(later.ctx.Deadline(), parent.ctx.Deadline()) << "a child cannot outlive its parent's deadline";
  auto sooner = WithTimeout(parent.ctx, 1min);
  EXPECT_LT(*sooner.ctx.Deadline(), *parent.ctx.Deadline());
  sooner.cancel();
  EXPECT_TRUE(Is(*sooner.ctx.Err(), ErrCanceled));
  EXPECT_FALSE(parent.ctx.Done());
}

TEST(ContextTest, CallbacksRunOnceAndCanBeRemoved) {
  auto c = WithCancel(Context::Background());
  // Plain ints will do, since cancel() runs the callbacks on the calling thread.
  int a = 0, b = 0;
  c.ctx.OnDone([&] { ++a; });
  uint64_t id = c.ctx.OnDone([&] { ++b; });
  c.ctx.RemoveCallback(id);
  c.cancel();
  c.cancel();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  int late = 0;
  EXPECT_EQ(c.ctx.OnDone([&] { ++late; }), 0u);
  EXPECT_EQ(late, 1) << "a callback on a finished context runs at once";
}

TEST(ContextTest, WaitForWakesOnCancelFromAnotherThread) {
  auto c = WithCancel(Context::Background());
  // The sleep lets the main thread block first, but either order passes: WaitFor looks at the
  // error before it sleeps.
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    c.cancel();
  });
  EXPECT_TRUE(c.ctx.WaitFor(kLong));
  t.join();
  auto live = WithCancel(Context::Background());
  EXPECT_FALSE(live.ctx.WaitFor(5ms));
}

TEST(ContextTest, ManyShortLivedChildrenOfOneParent) {
  // Children that are dropped without cancel must not stay registered on
  // their parent, and concurrent cancels must be safe.
  auto parent = WithCancel(Context::Background());
  TaskGroup g;
  for (int t = 0; t < 4; ++t) {
    g.Spawn([&] {
      for (int i = 0; i < 500; ++i) {
        auto child = WithTimeout(parent.ctx, 1h);
        // Even rounds leave the parent through cancel, odd ones through the state's destructor, so
        // four threads mix 1000 of each on one parent's callback map.
        if (i % 2 == 0) child.cancel();
      }
    });
  }
  g.Wait();
  parent.cancel();
  EXPECT_TRUE(parent.ctx.Done());
}

TEST(TaskGroupTest, WaitForReportsWhetherAllFinished) {
  TaskGroup g;
  std::atomic<bool> done{false};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // The task cannot end before the gate opens, so the first WaitFor must time out however slow the
  // machine is.
  g.Spawn([&done, opened] {
    opened.wait();
    done = true;
  });
  EXPECT_FALSE(g.WaitFor(100ms));
  EXPECT_FALSE(done.load());
  gate.set_value();
  EXPECT_TRUE(g.WaitFor(kLong));
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(g.WaitFor(0ms)) << "nothing left to wait for";
}

TEST(TaskGroupTest, WaitWaitsForEveryTask) {
  std::atomic<int> count{0};
  {
    TaskGroup g;
    for (int i = 0; i < 16; ++i) g.Spawn([&] { count++; });
    g.Wait();
    EXPECT_EQ(count.load(), 16);
    // The group is used again after Wait. The sleep makes it likely that this task is still
    // running when the scope closes, so a destructor that did not wait would leave 16.
    g.Spawn([&] { std::this_thread::sleep_for(20ms); count++; });
  }  // the destructor waits
  EXPECT_EQ(count.load(), 17);
}

TEST(TaskGroupTest, EscapedFaultIsRethrownByWait) {
  TaskGroup g;
  g.Spawn([] { Panic("broken invariant"); });
  g.Spawn([] {});
  // The spawned thread keeps the exception, Wait rethrows it here, and Guard turns it into an
  // error prefixed with its own label.
  auto st = Guard("task", [&] { g.Wait(); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "task panicked: broken invariant");
  // The first Wait took the kept exception out of the group; a second throw here would fail the
  // test.
  g.Wait();  // reported once
}

TEST(SemaphoreTest, BoundsConcurrency) {
  Semaphore sem(2);
  std::atomic<int> inside{0}, most{0};
  TaskGroup g;
  for (int i = 0; i < 8; ++i) {
    g.Spawn([&] {
      sem.Acquire();
      int now = ++inside;
      int seen = most.load();
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
      // this thread's value is stored or another has stored one at least as high.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(2ms);
      --inside;
      sem.Release();
    });
  }
  g.Wait();
  EXPECT_LE(most.load(), 2);
  // Only one is demanded, because the scheduler may never let two tasks overlap.
  EXPECT_GE(most.load(), 1);
}

TEST(SemaphoreTest, TryAcquireAndContextAcquire) {
  Semaphore sem(1);
  EXPECT_TRUE(sem.TryAcquire());
  EXPECT_FALSE(sem.TryAcquire());

  auto cancelled = WithCancel(Context::Background());
  cancelled.cancel();
  // The unit is still held, so the quick try fails and the finished context's error comes back
  // without blocking.
  auto st = sem.Acquire(cancelled.ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), ErrCanceled));

  auto timed = WithTimeout(Context::Background(), 20ms);
  // This one does block; passing the deadline ends the wait, with the unit still taken.
  st = sem.Acquire(timed.ctx);
  ASSERT_FALSE(st);
  EXPECT_TRUE(Is(st.error(), ErrDeadlineExceeded));

  // A release wakes a waiter that holds a live context.
  auto live = WithCancel(Context::Background());
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    sem.Release();
  });
  EXPECT_TRUE(sem.Acquire(live.ctx));
  t.join();
  // The waiter took the one released unit, so none may be left over.
  EXPECT_FALSE(sem.TryAcquire());
  sem.Release();
  EXPECT_TRUE(sem.Acquire(live.ctx)) << "a free unit is taken even without waiting";
}

}  // namespace
}  // namespace folivant::base

namespace folivant::base {
namespace {

TEST(FreeCoresTest, CoresLessTheWorkElsewhere) {
  struct tc {
    int cores;
    std::string_view loadavg;
    int want;
  };
  // Busy cores are the lower of the rounded load and the runnable tasks less this one. For 3.20
  // and 4 that is min(3, 3), leaving 5 of 8; for 13.50 and 2 it is min(14, 1), leaving 7. The
  // result never drops below 1. The "nan" row does parse as a number and is turned away for not
  // being finite.
  const tc cases[] = {
      {8, "0.51 3.37 4.25 1/1234 5678", 8},      // quiet: only this task runs
      {8, "3.20 3.00 2.00 4/1234 5678", 5},      // three others run now, load 3
      {8, "13.50 12.00 9.00 14/900 1", 1},       // busier than the machine
      {8, "13.50 12.00 9.00 2/900 1", 7},        // a load that has just gone
      {8, "0.40 5.00 5.00 9/900 1", 8},          // a burst the average does not show
      {8, "7.00 7.00 7.00 8/900 1", 1},          // every other core taken
      {1, "0.00 0.00 0.00 1/10 1", 1},
      {0, "0.00 0.00 0.00 1/10 1", 1},           // no cores known: one
      {4, "", 4},                                // unreadable lines leave every core
      {4, "x y z 1/2 3", 4},
      {4, "2.0 1.0 1.0", 4},
      {4, "2.0 1.0 1.0 a/5 3", 4},
      {4, "nan 1.0 1.0 3/5 3", 4},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.loadavg);
    EXPECT_EQ(FreeCoresFrom(c.cores, c.loadavg), c.want);
  }
  // The live figure changes with the machine's load, so only its bounds can be checked.
  const int now = FreeCores();
  EXPECT_GE(now, 1);
  EXPECT_LE(now, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace folivant::base
