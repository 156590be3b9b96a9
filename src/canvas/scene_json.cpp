// The replay listing of a canvas and the JSON form of paints (scene.h).
#include "base/json_value.h"
#include "canvas/gradient.h"
#include "canvas/hatch.h"
#include "canvas/geom/path_queries.h"
#include "canvas/scene.h"
#include "canvas/text.h"

namespace folivant::canvas {
namespace {

using base::Json;

// Channels print in the order R, G, B, A, so opaque red is [255,0,0,255].
Json colorJson(RGBA c) { return Json::array({c.R, c.G, c.B, c.A}); }

// Takes the top two rows, row by row, so the translation sits at positions 2 and 5: a scale of 2
// after a move by (10, 0) prints as [2,0,10,0,2,0].
Json matrixJson(const Matrix& m) {
  return Json::array({m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2]});
}

Json rectJson(const Rect& r) { return Json::array({r.X0, r.Y0, r.X1, r.Y1}); }

Json stopsJson(const Grad& g) {
  Json stops = Json::array();
  for (const Stop& s : g.Stops()) stops.push_back(Json::array({s.Offset, colorJson(s.Color)}));
  return stops;
}

// Has() is asked first, so a fully transparent colour prints as null and not as four numbers.
// Patterns and gradients come next, which leaves the plain colour as the last case. A hatch
// recurses into its fill, which may be a colour or a gradient.
Json paintJson(const Paint& p) {
  if (!p.Has()) return nullptr;
  if (p.IsPattern()) {
    const auto* h = dynamic_cast<const HatchPattern*>(p.Pattern.get());
    // A pattern of another type still prints as an object with a null value, which keeps it
    // distinct from a paint that draws nothing.
    if (h == nullptr) return Json{{"pattern", nullptr}};
    return Json{{"hatch",
                 Json{{"cell", matrixJson(h->Cell())},
                      {"thickness", h->Thickness},
                      {"fill", paintJson(h->Fill)}}}};
  }
  if (p.IsGradient()) {
    if (const auto* g = dynamic_cast<const LinearGradient*>(p.Gradient.get())) {
      return Json{{"linear", Json::array({g->Start().X, g->Start().Y, g->End().X, g->End().Y})},
                  {"stops", stopsJson(*g)}};
    }
    if (const auto* g = dynamic_cast<const RadialGradient*>(p.Gradient.get())) {
      return Json{{"radial", Json::array({g->C0().X, g->C0().Y, g->R0(), g->C1().X, g->C1().Y,
                                          g->R1()})},
                  {"stops", stopsJson(*g)}};
    }
    return Json{{"gradient", nullptr}};
  }
  return colorJson(p.Color);
}

// The em size in millimetres of the first glyph span, null when there is none.
Json textSize(const Text& t) {
  for (const auto& line : t.lines) {
    for (const TextSpan& span : line.spans) {
      if (span.IsText() && span.Face) return span.Face->Size;
    }
  }
  return nullptr;
}

// Keys are added in the order the listing shows them, and the tests compare exact text, so moving
// an assignment changes the output they expect. The kind comes from the first member that is set,
// tried as path, text, image, group.
Json layerJson(int z, const Layer& l) {
  Json o{{"z", z}};
  if (l.path) {
    o["kind"] = "path";
    o["m"] = matrixJson(l.m);
    // These bounds are taken before the matrix: a unit square drawn at (10, 10) still gives
    // [0,0,1,1], and the place shows only in "m".
    o["bounds"] = rectJson(Bounds(*l.path));
    o["d"] = l.path->ToSVG();
    o["fill"] = paintJson(l.style.Fill);
    o["stroke"] = paintJson(l.style.Stroke);
    o["width"] = l.style.StrokeWidth;
    Json dashes = Json::array();
    for (double d : l.style.Dashes) dashes.push_back(d);
    o["dashes"] = dashes;
    o["offset"] = l.style.DashOffset;
    o["rule"] = l.style.FillRule.v;
  } else if (l.text) {
    o["kind"] = "text";
    o["m"] = matrixJson(l.m);
    o["bounds"] = rectJson(l.text->Bounds());
    o["text"] = l.text->Content;
    o["size"] = textSize(*l.text);
  } else if (l.img) {
    o["kind"] = "image";
    o["m"] = matrixJson(l.m);
    o["size"] = Json::array({l.img->Width(), l.img->Height()});
  } else if (l.group) {
    o["kind"] = "group";
    o["m"] = matrixJson(l.m);
    o["opacity"] = l.group->opacity;
    // The pairs hold pointers, so neither list is copied. Both keys are written even when a list
    // is empty.
    for (const auto& [key, list] : {std::pair{"content", &l.group->content}, std::pair{"fallback", &l.group->fallback}}) {
      Json layers = Json::array();
      // Nested layers have no z-index of their own here and repeat the one their group was listed
      // under.
      for (const Layer& g : *list) layers.push_back(layerJson(z, g));
      o[key] = std::move(layers);
    }
  }
  return o;
}

}  // namespace

std::string PaintJson(const Paint& p) { return base::JsonCompact(paintJson(p)); }

std::string ReplayJson(const Canvas& c) {
  Json layers = Json::array();
  // The outer loop goes by z-index and the inner one by drawing order, so a layer at -1 is listed
  // before one at 5 even if it was drawn later.
  for (const auto& [z, list] : c.Layers()) {
    for (const Layer& l : list) layers.push_back(layerJson(z, l));
  }
  return base::JsonCompact(Json{{"W", c.W}, {"H", c.H}, {"layers", std::move(layers)}});
}

}  // namespace folivant::canvas
