// KnuthLinebreaker: the layout's default line breaker, Knuth-Plass with a
// tolerance and a looseness.
//
// Thread safety: a value; Linebreak is pure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "canvas/text/item.h"

namespace folivant::canvas {

class KnuthLinebreaker final : public text::Linebreaker {
 public:
  KnuthLinebreaker() = default;
  KnuthLinebreaker(double tolerance, int looseness) : Tolerance(tolerance), Looseness(looseness) {}

  // The largest adjustment ratio a line may take; 0 or less means 2.
  double Tolerance = 0;
  // Lines more (or fewer) than the best setting, where the paragraph allows.
  int Looseness = 0;

  // KnuthLinebreak(items, Looseness, width, Tolerance > 0 ? Tolerance : 2).
  std::vector<text::Break> Linebreak(const std::vector<text::Item>& items, double width) const override;
  // The same written over `out`, whose room is reused.
  void Linebreak(const std::vector<text::Item>& items, double width, std::vector<text::Break>& out) const;
  // "KnuthLinebreaker".
  std::string String() const { return "KnuthLinebreaker"; }
};

// A KnuthLinebreaker{} for the layouts that name no breaker: one per thread,
// never changed, so a layout that stores it in its options allocates none.
const std::shared_ptr<const KnuthLinebreaker>& DefaultLinebreaker();

}  // namespace folivant::canvas
