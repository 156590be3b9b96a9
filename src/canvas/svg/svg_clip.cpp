// The SVG reader's clip paths, and the cutting of what an element drew:
// to a clip region, or to where a blended element meets what lies beneath
// it inside its isolated group.
#include <algorithm>
#include <cmath>

#include "base/ascii.h"
#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/clip_tile.h"
#include "canvas/geom/dash.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/text.h"

namespace folivant::canvas {
namespace {

// Collects the filled outlines drawn onto it, in its own coordinates.
class PathCollector final : public Renderer {
 public:
  void RenderImage(const Image&, const Matrix&) override {}
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    if (!style.HasFill()) return;
    Path p = path;
    p.Transform(m);
    paths.push_back(std::move(p));
  }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix&) override {}
  std::pair<double, double> Size() const override { return {0, 0}; }
  std::vector<Path> paths;
};

// A clip path's child (canvas coordinates) cut to the box of what the clip
// can show when it reaches far beyond it, as drawn paths are: inside the
// box its area is the same, and settling it costs what the box shows, not
// what the child spans (a circle of radius 12e12 as the clip).
Path cutChild(Path p, const std::optional<Rect>& seen) {
  if (!seen) return p;
  return cutFarTo(std::move(p), *seen);
}

// Whether no line of a flat path comes into box: each lies wholly beyond
// one of its sides. Then the box is wholly inside or wholly outside the
// path's area. A curve or arc answers false.
bool linesApart(const Path& p, const Rect& box) {
  const std::vector<double>& d = p.Data();
  int last = 0;
  for (size_t i = 0; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    const double cmd = d[i];
    if (cmd != MoveToCmd && cmd != LineToCmd && cmd != CloseCmd) return false;
    const int n = cmdLen(cmd);
    const int code = cohenSutherlandOutcode(box, Point{d[i + n - 3], d[i + n - 2]}, 0);
    if (cmd != MoveToCmd && (code & last) == 0) return false;
    last = code;
  }
  return true;
}

}  // namespace

Path cutFarTo(Path p, const Rect& box) {
  const Rect near = box.Expand(16.0 * std::max(box.W(), box.H()));
  const Rect b = FastBounds(p);
  if (near.X0 <= b.X0 && b.X1 <= near.X1 && near.Y0 <= b.Y0 && b.Y1 <= near.Y1) return p;
  return CutToBox(p, box);
}

std::optional<Rect> svgParser::targetBox() const {
  if (!target_.c) return std::nullopt;
  const Rect box{0, 0, target_.c->W, target_.c->H};
  if (!(box.X1 > 0) || !(box.Y1 > 0) || !std::isfinite(box.X1) || !std::isfinite(box.Y1)) return std::nullopt;
  return box;
}

std::optional<Rect> svgParser::clipSeen(const std::vector<Layer>& layers) const {
  // Where the clipped element drew, and on the document's own canvas no
  // more than its box, a little wider so nothing at its edges changes.
  Rect seen = DrawnBounds(layers, Identity);
  const bool bounded = std::isfinite(seen.X0) && std::isfinite(seen.Y0) && std::isfinite(seen.X1) &&
                       std::isfinite(seen.Y1);
  if (target_.c.get() == root_) {
    const Rect page{0, 0, target_.c->W, target_.c->H};
    if (!bounded) seen = page;
    else if (const Rect both = seen.And(page); !both.Zero()) seen = both;
    else seen = page;
  } else if (!bounded) {
    return std::nullopt;
  }
  if (!std::isfinite(seen.X0) || !std::isfinite(seen.Y0) || !std::isfinite(seen.X1) || !std::isfinite(seen.Y1)) {
    return std::nullopt;
  }
  return seen.Expand(std::max({seen.W(), seen.H(), 1.0}) / 64);
}

void svgParser::geometryBounds(int idx, const Matrix& m, Rect& box, bool& any, size_t depth) {
  if (depth > kMaxSVGDepth) return;
  const svgTag& t = tags_[idx];
  auto add = [&](const Rect& r) {
    box = !any ? r : Rect{std::min(box.X0, r.X0), std::min(box.Y0, r.Y0), std::max(box.X1, r.X1), std::max(box.Y1, r.Y1)};
    any = true;
  };
  if (Path p; t.name != "text" && shapePath(t, p)) {
    if (!p.Empty()) {
      p.Transform(m);
      add(FastBounds(p));
    }
    return;
  }
  // Groups: their rendered children (display none is not); what else an
  // element draws (text, uses, images, viewports) counts as drawn.
  if (t.name != "g" && t.name != "a") return;
  for (int child : t.content) {
    const svgTag& c = tags_[child];
    if (c.name.empty() || !rendered(c)) continue;
    Matrix cm = m;
    if (const std::optional<Matrix> tr = elementTransform(c)) cm = cm.Mul(*tr);
    geometryBounds(child, cm, box, any, depth + 1);
  }
}

std::optional<Path> svgParser::clipRegion(std::string_view ref, const Matrix& m,
                                          const std::vector<Layer>& layers, int idx) {
  const int cp = lookup(parseUrlID(ref));
  if (cp < 0 || tags_[cp].name != "clipPath" || active_.count(cp)) return std::nullopt;
  const svgTag& clip = tags_[cp];
  // The clipPath's own transform acts in the user space, outside the
  // bounding-box units.
  Matrix base = m;
  if (const std::optional<Matrix> t = elementTransform(clip)) base = base.Mul(*t);
  if (clip.Attr("clipPathUnits") == "objectBoundingBox") {
    // The box of what the element drew, in its user space.
    Matrix inv;
    try {
      inv = m.Inv();
    } catch (const base::Fault&) {
      return Path();
    }
    // The shapes' geometry counts whether it is painted or not (a shape
    // with visibility hidden or without fill and stroke); an element
    // display:none, and what lies in one, does not. Texts and images do
    // not count (a limit).
    bool any = false;
    Rect box;
    std::vector<Layer> flat;
    for (const Layer& l : plainLayers(layers, flat)) {
      if (!l.path || l.path->Empty()) continue;
      Path p = *l.path;
      p.Transform(inv.Mul(l.m));
      const Rect r = FastBounds(p);
      if (!any) box = r;
      else box = Rect{std::min(box.X0, r.X0), std::min(box.Y0, r.Y0), std::max(box.X1, r.X1), std::max(box.Y1, r.Y1)};
      any = true;
    }
    if (idx >= 0) geometryBounds(idx, Identity, box, any, 0);
    if (!any) return Path();
    base = base.Translate(box.X0, box.Y0).Scale(box.W(), box.H());
  }
  // clip-rule is inherited: the clipPath's own or its ancestors' value,
  // overridden by a child's.
  const bool clipEvenOdd = inherited(cp, "clip-rule").value_or("") == "evenodd";
  // Each child is settled under its own rule; settled outlines wind 0 or +1,
  // so their union is one non-zero settle of them all at the end, not a
  // union per child (a long text's glyphs made that quadratic).
  std::vector<Path> pieces;
  const std::optional<Rect> seen = clipSeen(layers);
  auto add = [&](Path p, bool evenOdd) {
    try {
      p = cutChild(std::move(p), seen);
      if (!spendClipWork(p.Data().size())) return;
      p = Settle(p, evenOdd ? EvenOdd : NonZero);
      if (!p.Empty()) pieces.push_back(std::move(p));
    } catch (const base::Fault&) {
    }
  };
  active_.insert(cp);
  for (int child : clip.content) {
    const svgTag* c = &tags_[child];
    if (c->name.empty() || !rendered(*c)) continue;
    if (const auto v = c->Decl("visibility"); v && (*v == "hidden" || *v == "collapse")) continue;
    Matrix cm = base;
    if (const std::optional<Matrix> t = elementTransform(*c)) cm = cm.Mul(*t);
    bool evenOdd = clipEvenOdd;
    if (const auto r = c->Decl("clip-rule"); r && base::TrimASCIISpace(*r) != "inherit") evenOdd = *r == "evenodd";
    if (c->name == "text") {
      // The glyph outlines of the text, drawn with the clipPath's and the
      // text's style in force.
      Context& ctx = *target_.ctx;
      ctx.Push();
      const svgState saved = state_;
      const Matrix savedView = ctx.View();
      ctx.SetView(Identity);
      const Matrix toCanvas = ctx.DrawMatrix(0, 0);
      ctx.SetView(toCanvas.Inv().Mul(cm));
      target_.rec->sinks.emplace_back();
      for (int p : {cp, child}) {
        for (const cssProperty& d : tags_[p].decls) {
          if (d.key == "transform" || d.key == "font-size") continue;
          setProperty(d.key, base::TrimASCIISpace(d.val));
        }
        if (const auto fs = tags_[p].Decl("font-size")) state_.fontSize = readFontSize(base::TrimASCIISpace(*fs));
      }
      // Only the outlines count in a clip path, whatever their paint.
      state_.visible = true;
      state_.alpha = 1;
      state_.fill = svgPaint{};
      state_.fill.kind = svgPaint::Color;
      state_.fillOpacity = 1;
      drawText(child);
      std::vector<Layer> layers = std::move(target_.rec->sinks.back());
      target_.rec->sinks.pop_back();
      state_ = saved;
      ctx.SetView(savedView);
      ctx.Pop();
      for (const Layer& l : layers) {
        if (!l.text) continue;
        PathCollector glyphs;
        try {
          l.text->RenderAsPath(glyphs, l.m, 0);
        } catch (const base::Fault&) {
          continue;
        }
        for (Path& p : glyphs.paths) add(std::move(p), evenOdd);
      }
      continue;
    }
    if (c->name == "use") {
      const std::string_view h = hrefOf(*c);
      const int target = h.size() > 1 && h[0] == '#' ? lookup(h.substr(1)) : -1;
      if (target < 0) continue;
      cm = cm.Translate(parseDimension(c->Attr("x"), target_.width), parseDimension(c->Attr("y"), target_.height));
      c = &tags_[target];
      if (!rendered(*c)) continue;
      if (const std::optional<Matrix> t = elementTransform(*c)) cm = cm.Mul(*t);
      if (const auto r = c->Decl("clip-rule"); r && base::TrimASCIISpace(*r) != "inherit") evenOdd = *r == "evenodd";
    }
    Path p;
    if (!shapePath(*c, p)) continue;
    p.Transform(cm);
    add(std::move(p), evenOdd);
  }
  active_.erase(cp);
  if (stop_) return std::nullopt;
  if (pieces.size() == 1) return std::move(pieces[0]);
  Path all;
  for (const Path& p : pieces) all.Append(p);
  try {
    return pieces.empty() ? Path() : Settle(all, NonZero);
  } catch (const base::Fault&) {
  }
  // The sweep could not settle them together: unite them one by one, as
  // far as it can.
  Path region;
  for (const Path& p : pieces) {
    try {
      region = region.Empty() ? p : Or(region, p);
    } catch (const base::Fault&) {
    }
  }
  return region;
}

namespace {

// Layers at most whose area makes the backdrop of a blend in an isolated
// group, and in all such backdrops of one document together; beyond, the
// element blends with everything beneath it.
constexpr size_t kMaxBackdropLayers = 64;
constexpr size_t kMaxBackdropWork = 4096;

}  // namespace

void svgParser::splitBlend(std::vector<Layer>& layers, BlendMode mode, const std::vector<Layer>& drawn) {
  // Groups blend as their fallbacks do.
  std::vector<Layer> flat, flatBackdrop;
  if (&plainLayers(layers, flat) == &flat) layers = std::move(flat);
  const std::vector<Layer>& backdrop = plainLayers(drawn, flatBackdrop);
  auto blendAll = [&] {
    for (Layer& l : layers)
      if (l.path && l.style.Blend == BlendMode::Normal) l.style.Blend = mode;
  };
  if (backdrop.size() > kMaxBackdropLayers || backdropWork_ + backdrop.size() > kMaxBackdropWork) return blendAll();
  backdropWork_ += backdrop.size();
  Path region;
  try {
    auto add = [&](Path p, const Matrix& m) {
      p.Transform(m);
      region = region.Empty() ? std::move(p) : Or(region, p);
    };
    for (const Layer& l : backdrop) {
      if (!l.path) continue;
      if (l.style.HasFill()) add(Settle(*l.path, l.style.FillRule), l.m);
      if (l.style.HasStroke()) {
        Path src = *l.path;
        if (l.style.IsDashed()) {
          const auto [off, dashes] = ScaleDash(l.style.StrokeWidth, l.style.DashOffset, l.style.Dashes);
          src = Dash(src, off, dashes);
        }
        const double det = std::sqrt(std::abs(l.m.Det()));
        const double tol = det > 0 ? Tolerance / 10 / det : Tolerance;
        add(Stroke(src, l.style.StrokeWidth, l.style.StrokeCapper, l.style.StrokeJoiner, tol), l.m);
      }
    }
  } catch (const base::Fault&) {
    return blendAll();
  }
  // Texts and images stay whole, drawn as normal with the outside part.
  std::vector<Layer> inside;
  for (const Layer& l : layers)
    if (l.path) inside.push_back(l);
  clipLayers(inside, region);
  clipLayers(layers, region, true);
  for (Layer& l : inside) {
    if (l.path && l.style.Blend == BlendMode::Normal) l.style.Blend = mode;
    layers.push_back(std::move(l));
  }
}

namespace {

// Records the paths drawn onto it as layers.
class LayerCollector final : public Renderer {
 public:
  void RenderImage(const Image&, const Matrix&) override {}
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    Layer l;
    l.path = path;
    l.style = style;
    l.m = m;
    layers.push_back(std::move(l));
  }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix&) override {}
  std::pair<double, double> Size() const override { return {0, 0}; }
  std::vector<Layer> layers;
};

// The text with every face unpainted: it draws nothing and stays text.
std::shared_ptr<const Text> unpaintedText(const Text& t) {
  auto bare = std::make_shared<Text>(t);
  for (Text::line& line : bare->lines) {
    for (TextSpan& span : line.spans) {
      if (!span.Face) continue;
      auto f = std::make_shared<FontFace>(*span.Face);
      f->Fill = Paint();
      span.Face = std::move(f);
      span.Objects.clear();
    }
  }
  return bare;
}

}  // namespace

bool svgParser::cutText(const Layer& l, const Path& region, std::vector<Layer>& out) {
  try {
    // A text wholly inside the region stays as it is.
    const Rect b = l.text->Bounds();
    Path box = Rectangle(b.W(), b.H());
    box.Translate(b.X0, b.Y0);
    box.Transform(l.m);
    if (Not(box, region).Empty()) return false;
    // Otherwise its glyphs are cut as outlines; the text itself stays,
    // unpainted, as the drawing's text to find and copy.
    LayerCollector glyphs;
    l.text->RenderAsPath(glyphs, l.m, 0);
    clipLayers(glyphs.layers, region);
    for (Layer& g : glyphs.layers) {
      g.style.Blend = l.style.Blend;
      out.push_back(std::move(g));
    }
  } catch (const base::Fault&) {
    // A text whose glyphs or region cannot be cut is kept whole.
    return false;
  }
  Layer ghost = l;
  ghost.text = unpaintedText(*l.text);
  out.push_back(std::move(ghost));
  return true;
}

bool svgParser::spendClipWork(uint64_t values) {
  clipWork_ += values;
  if (clipWork_ <= kMaxSVGClipWork) return true;
  if (!stop_) fatal(base::Error(kSVGTooMuchClipping));
  return false;
}

void svgParser::clipLayers(std::vector<Layer>& layers, const Path& region, bool outside) {
  std::vector<Layer> out;
  for (Layer& l : layers) {
    // Past the budget the drawing has ended: the rest stays as it is.
    if (stop_) {
      out.push_back(std::move(l));
      continue;
    }
    if (l.group) {
      // A group's content and fallback are cut alike, in the group's space.
      try {
        Path c = region;
        c.Transform(l.m.Inv());
        LayerGroup g = *l.group;
        clipLayers(g.content, c, outside);
        clipLayers(g.fallback, c, outside);
        if (g.content.empty() && g.fallback.empty()) continue;
        l.group = std::make_shared<const LayerGroup>(std::move(g));
      } catch (const base::Fault&) {
      }
      out.push_back(std::move(l));
      continue;
    }
    if (l.text && !outside && !region.Empty() && cutText(l, region, out)) continue;
    if (!l.path) {
      // Images (and texts kept whole) are not cut; they go when nothing is
      // left to show.
      if (outside || !region.Empty()) out.push_back(std::move(l));
      continue;
    }
    try {
      const Matrix inv = l.m.Inv();
      Path c = region;
      c.Transform(inv);
      // Only the region where the layer draws counts: a region apart from
      // it keeps all or nothing, and one reaching beyond it loses what lies
      // plainly outside its box first, so each cut costs what the layer
      // covers, not what the region spans (a many-sided clip over many
      // small shapes).
      Rect drawn = Bounds(*l.path);
      if (l.style.HasStroke()) drawn = drawn.Expand(strokeReach(l.style));
      const bool bounded =
          std::isfinite(drawn.X0) && std::isfinite(drawn.Y0) && std::isfinite(drawn.X1) && std::isfinite(drawn.Y1);
      if (bounded) {
        const Rect box = drawn.Expand(std::max({drawn.W(), drawn.H(), Epsilon}) / 64);
        if (!box.Overlaps(FastBounds(c))) {
          if (outside) out.push_back(std::move(l));
          continue;
        }
        if (!box.Contains(FastBounds(c))) c = FastClip(c, box.X0, box.Y0, box.X1, box.Y1);
        // A region whose outline stays clear of the layer holds it whole or
        // not at all (nested clips of one region meet this at every level
        // after the first).
        if (linesApart(c, box)) {
          const Point mid{(box.X0 + box.X1) / 2, (box.Y0 + box.Y1) / 2};
          if (ContainsPoint(c, mid.X, mid.Y, NonZero) != outside) out.push_back(std::move(l));
          continue;
        }
      }
      if (!spendClipWork(c.Data().size() + l.path->Data().size())) {
        out.push_back(std::move(l));
        continue;
      }
      if (l.style.HasFill()) {
        Path f = outside ? Not(Settle(*l.path, l.style.FillRule), c) : And(Settle(*l.path, l.style.FillRule), c);
        if (!f.Empty()) {
          Layer n = l;
          n.path = std::move(f);
          n.style.Stroke = Paint();
          n.style.FillRule = NonZero;
          out.push_back(std::move(n));
        }
      }
      if (l.style.HasStroke()) {
        Path o = strokeOutline(*l.path, l.style, l.m, targetBox());
        o = outside ? Not(o, c) : And(o, c);
        if (!o.Empty()) {
          Layer n;
          n.path = std::move(o);
          n.m = l.m;
          n.style.Fill = l.style.Stroke;
          n.style.Blend = l.style.Blend;
          out.push_back(std::move(n));
        }
      }
    } catch (const base::Fault&) {
      // A clip that cannot be computed leaves the layer whole.
      out.push_back(std::move(l));
    }
  }
  layers = std::move(out);
}

}  // namespace folivant::canvas
