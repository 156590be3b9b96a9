#include "base/context.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <utility>

// How contexts work:
// - Each context is a ContextState behind a shared pointer. A child holds its
//   parent and registers a callback on it that cancels the child; the
//   callback holds the child weakly, and a child that goes away unregisters
//   it, so long-lived parents do not collect dead children.
// - A deadline is watched by one process-wide timer thread, which cancels the
//   context (running its callbacks and cancelling its children) when it
//   passes. Err() also compares the clock with the deadline, so a check made
//   just after the deadline never sees a live context; it only reads, and
//   leaves the callbacks to the timer thread. That keeps Err() free of side
//   effects, so it can be called while holding a lock a callback takes.

namespace folivant::base {
namespace internal {

struct ContextState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Context::Clock::time_point> deadline;
  bool cancelable = true;  // false for Background
  uint64_t next_id = 1;
  std::map<uint64_t, std::function<void()>> callbacks;

  // The parent and this context's callback id on it.
  std::shared_ptr<ContextState> parent;
  uint64_t parent_callback = 0;
  // This context's entry in the timer's queue (0: none).
  uint64_t timer_id = 0;

  ~ContextState();
};

}  // namespace internal

namespace {

using internal::ContextState;
using Clock = Context::Clock;

void cancelState(const std::shared_ptr<ContextState>& s, Error err);

// One thread for every deadline of the process, started on first use and
// never stopped (the object is never destroyed, so exit does not race it).
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  uint64_t Add(Clock::time_point when, std::weak_ptr<ContextState> s) {
    std::lock_guard lock(mu_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    uint64_t id = next_id_++;
    bool earliest = queue_.empty() || when < queue_.begin()->first.first;
    queue_.emplace(std::pair{when, id}, std::move(s));
    index_.emplace(id, when);
    if (earliest) cv_.notify_one();
    return id;
  }

  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return;
    queue_.erase({it->second, id});
    index_.erase(it);
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: the entry may be removed while we wait.
      const Clock::time_point when = first->first.first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::weak_ptr<ContextState> weak = std::move(first->second);
      index_.erase(first->first.second);
      queue_.erase(first);
      lock.unlock();
      if (auto s = weak.lock()) cancelState(s, ErrDeadlineExceeded);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  uint64_t next_id_ = 1;
  std::map<std::pair<Clock::time_point, uint64_t>, std::weak_ptr<ContextState>> queue_;
  std::map<uint64_t, Clock::time_point> index_;
};

bool deadlinePassed(const ContextState& s) { return s.deadline && Clock::now() >= *s.deadline; }

// The error of s, with the deadline checked lazily. Caller holds s.mu.
std::optional<Error> errLocked(const ContextState& s) {
  if (s.err) return s.err;
  if (deadlinePassed(s)) return ErrDeadlineExceeded;
  return std::nullopt;
}

void cancelState(const std::shared_ptr<ContextState>& s, Error err) {
  std::map<uint64_t, std::function<void()>> callbacks;
  std::shared_ptr<ContextState> parent;
  uint64_t parent_callback = 0;
  uint64_t timer_id = 0;
  {
    std::lock_guard lock(s->mu);
    if (s->err) return;
    // Once Err() has reported the deadline, it must keep reporting it.
    s->err = deadlinePassed(*s) ? ErrDeadlineExceeded : std::move(err);
    callbacks = std::move(s->callbacks);
    s->callbacks.clear();
    parent = std::move(s->parent);
    parent_callback = std::exchange(s->parent_callback, 0);
    timer_id = std::exchange(s->timer_id, 0);
    s->cv.notify_all();
  }
  if (timer_id != 0) DeadlineTimer::Get().Remove(timer_id);
  if (parent && parent_callback != 0) {
    std::lock_guard lock(parent->mu);
    parent->callbacks.erase(parent_callback);
  }
  for (auto& [id, f] : callbacks) f();
}

std::shared_ptr<ContextState> newChild(const Context& parent_ctx,
                                       const std::shared_ptr<ContextState>& parent,
                                       std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<ContextState>();
  child->deadline = deadline;
  if (parent->cancelable) {
    std::weak_ptr<ContextState> weak_child = child;
    std::weak_ptr<ContextState> weak_parent = parent;
    uint64_t id = parent_ctx.OnDone([weak_child, weak_parent] {
      auto c = weak_child.lock();
      auto p = weak_parent.lock();
      if (!c || !p) return;
      std::optional<Error> perr;
      {
        std::lock_guard lock(p->mu);
        perr = errLocked(*p);
      }
      cancelState(c, perr ? *perr : ErrCanceled);
    });
    std::lock_guard lock(child->mu);
    if (id != 0) {
      child->parent = parent;
      child->parent_callback = id;
    }
  }
  return child;
}

}  // namespace

internal::ContextState::~ContextState() {
  if (timer_id != 0) DeadlineTimer::Get().Remove(timer_id);
  if (parent && parent_callback != 0) {
    std::lock_guard lock(parent->mu);
    parent->callbacks.erase(parent_callback);
  }
}

Context Context::Background() {
  static const std::shared_ptr<ContextState> background = [] {
    auto s = std::make_shared<ContextState>();
    s->cancelable = false;
    return s;
  }();
  return Context(background);
}

std::optional<Error> Context::Err() const {
  std::lock_guard lock(state_->mu);
  return errLocked(*state_);
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitFor(Clock::duration timeout) const {
  const auto until = Clock::now() + timeout;
  std::unique_lock lock(state_->mu);
  for (;;) {
    if (errLocked(*state_)) return true;
    if (Clock::now() >= until) return false;
    auto wake = until;
    if (state_->deadline && *state_->deadline < wake) wake = *state_->deadline;
    state_->cv.wait_until(lock, wake);
  }
}

uint64_t Context::OnDone(std::function<void()> f) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelable) return 0;
    if (!errLocked(*state_)) {
      uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(f));
      return id;
    }
  }
  f();
  return 0;
}

void Context::RemoveCallback(uint64_t id) const {
  if (id == 0) return;
  std::lock_guard lock(state_->mu);
  state_->callbacks.erase(id);
}

CancelableContext WithCancel(const Context& parent) {
  auto child = newChild(parent, parent.state_, parent.Deadline());
  return CancelableContext{Context(child), [child] { cancelState(child, ErrCanceled); }};
}

CancelableContext WithDeadline(const Context& parent, Context::Clock::time_point deadline) {
  auto parent_deadline = parent.Deadline();
  if (parent_deadline && *parent_deadline <= deadline) return WithCancel(parent);
  auto child = newChild(parent, parent.state_, deadline);
  uint64_t timer_id = DeadlineTimer::Get().Add(deadline, child);
  {
    std::lock_guard lock(child->mu);
    if (child->err) {
      DeadlineTimer::Get().Remove(timer_id);
    } else {
      child->timer_id = timer_id;
    }
  }
  return CancelableContext{Context(child), [child] { cancelState(child, ErrCanceled); }};
}

CancelableContext WithTimeout(const Context& parent, Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

// ---- TaskGroup ---------------------------------------------------------------

TaskGroup::~TaskGroup() {
  try {
    Wait();
  } catch (...) {
    // A task's escaped exception has nobody left to report to.
  }
}

void TaskGroup::Spawn(std::function<void()> task) {
  std::lock_guard lock(mu_);
  ++running_;
  threads_.emplace_back([this, task = std::move(task)] {
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mu_);
    if (failure && !failure_) failure_ = failure;
    --running_;
    cv_.notify_all();
  });
}

// Joins the threads of finished tasks (running_ is 0) and rethrows a kept
// exception. Called with the lock held; returns with it held.
void TaskGroup::JoinFinished(std::unique_lock<std::mutex>& lock) {
  auto threads = std::move(threads_);
  threads_.clear();
  auto failure = std::exchange(failure_, nullptr);
  lock.unlock();
  for (auto& t : threads) t.join();
  lock.lock();
  if (failure) std::rethrow_exception(failure);
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return running_ == 0; });
  JoinFinished(lock);
}

bool TaskGroup::WaitFor(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [this] { return running_ == 0; })) return false;
  JoinFinished(lock);
  return true;
}

// ---- Semaphore ---------------------------------------------------------------

Semaphore::Semaphore(int count) : state_(std::make_shared<State>()) { state_->count = count; }

void Semaphore::Acquire() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [this] { return state_->count > 0; });
  --state_->count;
}

Status Semaphore::Acquire(const Context& ctx) {
  if (TryAcquire()) return Ok();
  if (auto err = ctx.Err()) return *err;
  std::weak_ptr<State> weak = state_;
  uint64_t id = ctx.OnDone([weak] {
    if (auto s = weak.lock()) {
      std::lock_guard lock(s->mu);
      s->cv.notify_all();
    }
  });
  Status result = Ok();
  {
    std::unique_lock lock(state_->mu);
    // Err() only reads, so calling it under our lock cannot re-enter it.
    state_->cv.wait(lock, [&] { return state_->count > 0 || ctx.Err().has_value(); });
    if (state_->count > 0) {
      --state_->count;
    } else {
      result = *ctx.Err();
    }
  }
  ctx.RemoveCallback(id);
  return result;
}

bool Semaphore::TryAcquire() {
  std::lock_guard lock(state_->mu);
  if (state_->count <= 0) return false;
  --state_->count;
  return true;
}

void Semaphore::Release() {
  std::lock_guard lock(state_->mu);
  ++state_->count;
  state_->cv.notify_one();
}

int FreeCoresFrom(int cores, std::string_view loadavg) {
  cores = std::max(cores, 1);
  // "0.51 3.37 4.25 3/1234 5678": the one-minute average, then runnable
  // tasks (this one among them) over all tasks.
  const size_t sp = loadavg.find(' ');
  double load = 0;
  const auto [lend, lerr] = std::from_chars(loadavg.data(), loadavg.data() + std::min(sp, loadavg.size()), load);
  size_t f = 0, pos = 0;
  while (f < 3 && pos != std::string_view::npos) {
    pos = loadavg.find(' ', pos);
    if (pos != std::string_view::npos) ++pos;
    ++f;
  }
  if (lerr != std::errc() || pos == std::string_view::npos || !std::isfinite(load) || load < 0) return cores;
  const size_t slash = loadavg.find('/', pos);
  if (slash == std::string_view::npos) return cores;
  int64_t runnable = 0;
  const auto [rend, rerr] = std::from_chars(loadavg.data() + pos, loadavg.data() + slash, runnable);
  if (rerr != std::errc() || rend != loadavg.data() + slash || runnable < 1) return cores;
  const double busy = std::min(std::floor(load + 0.5), static_cast<double>(runnable - 1));
  if (busy <= 0) return cores;
  if (busy >= cores - 1) return 1;
  return cores - static_cast<int>(busy);
}

int FreeCores() {
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) cores = CPU_COUNT(&set);
  if (cores < 1) cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::ifstream in("/proc/loadavg");
  std::string line;
  if (!in || !std::getline(in, line)) return cores;
  return FreeCoresFrom(cores, line);
}

}  // namespace folivant::base
