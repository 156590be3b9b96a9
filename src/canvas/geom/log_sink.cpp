/*
 * Writes a line and its newline under one lock, by length because a string_view need not be
 * null-terminated.
 */
#include "canvas/geom/log_sink.h"

#include <cstdio>
#include <mutex>

namespace folivant::canvas {

void LogWarning(std::string_view line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace folivant::canvas
