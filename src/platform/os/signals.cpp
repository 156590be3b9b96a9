#include "platform/os/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace folivant::platform::os {
namespace {

int gSignalPipe = -1;

void onSignal(int sig) {
  // The default action for the next one; then tell the watcher which came.
  ::signal(sig, SIG_DFL);
  if (gSignalPipe >= 0) {
    const char b = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(gSignalPipe, &b, 1);
  }
}

constexpr char kQuit = 0;

}  // namespace

SignalCancel::SignalCancel(std::function<void()> cancel) {
  if (::pipe2(fds_, O_CLOEXEC) != 0) return;
  gSignalPipe = fds_[1];
  watcher_ = std::thread([this, cancel = std::move(cancel)] {
    char b = 0;
    while (true) {
      ssize_t n = ::read(fds_[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == kQuit) return;
      int expected = 0;
      caught_.compare_exchange_strong(expected, static_cast<int>(b));
      cancel();
    }
  });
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
  const char q = kQuit;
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
