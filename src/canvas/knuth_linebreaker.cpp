#include "canvas/knuth_linebreaker.h"

#include "canvas/text/linebreak.h"

namespace folivant::canvas {

std::vector<text::Break> KnuthLinebreaker::Linebreak(const std::vector<text::Item>& items, double width) const {
  return text::KnuthLinebreak(items, Looseness, width, Tolerance > 0 ? Tolerance : 2);
}

}  // namespace folivant::canvas
