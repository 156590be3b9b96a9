// Helpers of the element drawers' tests: an element drawn through the
// element frame onto a recording canvas, and its layers in drawing order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/geom/path_queries.h"
#include "fontpkg/index.h"
#include "pdf/render/fonts.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf::testing {

inline constexpr double kA4Height = 297;

inline constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";

// A renderer over the Debian DejaVu fonts only, in English.
struct DejaVuRenderer {
  fontpkg::FontIndex index{std::vector<std::filesystem::path>{kDejaVuDir}};
  std::unique_ptr<FontFamilies> svc = std::make_unique<FontFamilies>(&index);
  Renderer r{svc.get()};
  DejaVuRenderer() { r.language = "en"; }
};

// The layers the element leaves on an A4 page, all at z-index 0.
inline std::vector<canvas::Layer> drawElement(const Renderer& r, const models::Element& e,
                                              const base::Record* record = nullptr) {
  canvas::Canvas c(210, kA4Height);
  canvas::Context ctx(c);
  EXPECT_TRUE(r.RenderElement(ctx, e, kA4Height, record));
  EXPECT_EQ(ctx.StackDepth(), 0u);
  if (c.Empty()) return {};
  return c.Layers().at(0);
}

inline std::vector<canvas::Layer> pathLayers(const std::vector<canvas::Layer>& layers) {
  std::vector<canvas::Layer> out;
  for (const canvas::Layer& l : layers) {
    if (l.path) out.push_back(l);
  }
  return out;
}

// The distinct corners of a path in its own coordinates: the end point of
// every segment, without the closing return to the start.
inline std::vector<canvas::Point> corners(const canvas::Path& p) {
  std::vector<canvas::Point> pts = p.Coords();
  if (pts.size() > 1 && p.Closed() && pts.back().Equals(pts.front())) pts.pop_back();
  return pts;
}

inline bool near(canvas::Point a, canvas::Point b) {
  return std::fabs(a.X - b.X) < 1e-9 && std::fabs(a.Y - b.Y) < 1e-9;
}

// The page rectangle the layer's path covers (its own bounds through its matrix).
inline canvas::Rect pageBounds(const canvas::Layer& l) { return canvas::Bounds(*l.path).Transform(l.m); }

inline models::Element shapeElement(const std::string& shapeType, double w, double h) {
  models::Element e = models::NewElement("shape", "s1");
  e.ShapeType = shapeType;
  e.Size = {w, h};
  e.Style = models::Style{};
  e.Style.FillColor = "#ff0000";
  return e;
}

}  // namespace folivant::pdf::testing
