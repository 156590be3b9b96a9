// Shared helpers of the SVG reader's tests: the replay form of a document
// that must parse, the error text of one that must fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json_value.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"

namespace folivant::canvas::test_util {

// The replay form of a document that must parse; null when it does not.
inline base::Json ReplaySVG(std::string_view svg) {
  SVGResult r = ParseSVG(svg);
  EXPECT_FALSE(r.err) << r.err->Message();
  if (!r.canvas) return base::Json();
  auto j = base::ParseJson(ReplayJson(*r.canvas), size_t{1} << 30);
  EXPECT_TRUE(j.has_value());
  return j ? *j : base::Json();
}

// The error text of a document that must fail; empty when it parses.
inline std::string SVGFailure(std::string_view svg) {
  SVGResult r = ParseSVG(svg);
  if (!r.err) {
    ADD_FAILURE() << "no error for " << svg;
    return "";
  }
  return r.err->Message();
}

}  // namespace folivant::canvas::test_util
