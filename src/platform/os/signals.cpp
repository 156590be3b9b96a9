/*
 * Turns SIGINT and SIGTERM into a cancel call on an ordinary thread, where code is not bound by
 * the limits of a signal handler. The handler only writes the signal's number to a pipe; a watcher
 * thread reads it, records the first signal and calls cancel. With a give-up function set, a
 * second signal or the end of the grace period calls that instead. The pipe and the reset flag are
 * process-wide, so they serve one SignalCancel at a time.
 */
#include "platform/os/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace folivant::platform::os {
namespace {

int gSignalPipe = -1;
// Whether a second signal finds the default action (no give-up was asked).
volatile sig_atomic_t gResetOnSignal = 1;

void onSignal(int sig) {
  // The default action for the next one, unless the watcher gives up on it;
  // then tell the watcher which came.
  if (gResetOnSignal) ::signal(sig, SIG_DFL);
  if (gSignalPipe >= 0) {
    const char b = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(gSignalPipe, &b, 1);
  }
}

// No signal has number 0, so this byte cannot be mistaken for one.
constexpr char kQuit = 0;

}  // namespace

SignalCancel::SignalCancel(std::function<void()> cancel, GiveUp giveUp) {
  if (::pipe2(fds_, O_CLOEXEC) != 0) return;
  gSignalPipe = fds_[1];
  gResetOnSignal = giveUp.now ? 0 : 1;
  watcher_ = std::thread([this, cancel = std::move(cancel), giveUp = std::move(giveUp)] {
    char b = 0;
    // After the first signal, how long the run has left before the give-up.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (true) {
      if (deadline && giveUp.now) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd p{.fd = fds_[0], .events = POLLIN, .revents = 0};
        // Clamped at zero because poll takes a negative timeout as "wait forever"; an interrupted
        // wait recomputes what is left.
        const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
          giveUp.now(caught_.load());
          return;
        }
      }
      ssize_t n = ::read(fds_[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == kQuit) return;
      int expected = 0;
      // Succeeds only while caught_ is 0, so SIGINT followed by SIGTERM still reports SIGINT.
      const bool first = caught_.compare_exchange_strong(expected, static_cast<int>(b));
      if (!first && giveUp.now) {
        giveUp.now(caught_.load());
        return;
      }
      // Can run twice without a give-up: SIGINT resets only its own action, so a later SIGTERM
      // still arrives here.
      cancel();
      if (first) deadline = std::chrono::steady_clock::now() + giveUp.grace;
    }
  });
  // Handlers go in last, once the pipe and its reader exist.
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &oldInt_);
  ::sigaction(SIGTERM, &sa, &oldTerm_);
  armed_ = true;
}

SignalCancel::~SignalCancel() {
  if (!armed_) return;
  ::sigaction(SIGINT, &oldInt_, nullptr);
  ::sigaction(SIGTERM, &oldTerm_, nullptr);
  gSignalPipe = -1;
  gResetOnSignal = 1;
  const char q = kQuit;
  // Wakes the watcher from its blocking read; the join must precede the closes, since the thread
  // still uses the read end.
  [[maybe_unused]] auto n = ::write(fds_[1], &q, 1);
  watcher_.join();
  ::close(fds_[0]);
  ::close(fds_[1]);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal";
  }
}

}  // namespace folivant::platform::os
