/*
 * Runs the Knuth-Plass routine with this breaker's tolerance and looseness, and keeps one default
 * breaker per thread for layouts to share.
 */
#include "canvas/knuth_linebreaker.h"

#include "canvas/text/linebreak.h"

namespace folivant::canvas {

std::vector<text::Break> KnuthLinebreaker::Linebreak(const std::vector<text::Item>& items, double width) const {
  std::vector<text::Break> out;
  Linebreak(items, width, out);
  return out;
}

void KnuthLinebreaker::Linebreak(const std::vector<text::Item>& items, double width,
                                 std::vector<text::Break>& out) const {
  // A tolerance of 0.5 passes through as it is, while NaN becomes 2 as 0 does, since NaN > 0 is
  // false.
  text::KnuthLinebreak(items, Looseness, width, Tolerance > 0 ? Tolerance : 2, out);
}

const std::shared_ptr<const KnuthLinebreaker>& DefaultLinebreaker() {
  // Per thread: threads sharing one would contend on its reference count.
  thread_local const std::shared_ptr<const KnuthLinebreaker> breaker = std::make_shared<const KnuthLinebreaker>();
  return breaker;
}

}  // namespace folivant::canvas
