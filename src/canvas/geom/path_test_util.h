// Shared helper of the geometry and canvas tests: a path from its SVG text.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "canvas/geom/path.h"

namespace folivant::canvas::test_util {

// The path d spells; a text that does not parse fails the test and gives an
// empty path, so the test goes on and reports its other checks too.
inline Path ParsePath(std::string_view d) {
  auto p = ParseSVGPath(d);
  EXPECT_TRUE(p.has_value()) << d;
  return p ? *p : Path();
}

}  // namespace folivant::canvas::test_util
