// A file descriptor closed on every way out of the scope that owns it.
//
// Thread safety: one thread at a time.
#pragma once

#include <unistd.h>

namespace folivant::base {

struct UniqueFd {
  // The descriptor owned; -1 owns nothing.
  int fd = -1;

  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }

  // Closes now and answers close's result, so a failed close of a written
  // file can be reported.
  int Close() {
    const int r = ::close(fd);
    fd = -1;
    return r;
  }
};

}  // namespace folivant::base
