// Shared helpers of the raster renderer's tests: draw a scene, read pixels.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"

namespace folivant::canvas::raster::test_util {

// The scene drawn at dpi dots per inch; fails the test on a scene error.
inline Image DrawScene(std::string_view json, double dpi) {
  auto c = ReadScene(json);
  EXPECT_TRUE(c.has_value()) << c.error().Message();
  if (!c) return {};
  auto img = Draw(*c, Resolution::DPI(dpi));
  EXPECT_TRUE(img.has_value()) << img.error().Message();
  return img ? *img : Image{};
}

}  // namespace folivant::canvas::raster::test_util
