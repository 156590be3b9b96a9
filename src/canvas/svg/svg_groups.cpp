// The SVG reader's group opacity: a translucent group's layers made to
// composite as one layer, as a group layer with its fallback, and the
// opacity of layers scaled.
#include <algorithm>
#include <cmath>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/path_queries.h"
#include "canvas/hatch.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/text.h"

namespace folivant::canvas {

namespace {

// Layers a translucent group is composited from as one layer at most, and
// the path commands they may hold: beyond, each shape keeps its own opacity.
constexpr size_t kMaxGroupLayers = 64;
constexpr int kMaxGroupCommands = 20000;

// Whether a paint covers what lies beneath it completely within its group:
// every colour it gives at least the group's own alpha.
bool opaqueIn(const Paint& p, int alpha) {
  if (p.Pattern) return false;
  if (p.Gradient) {
    const auto* g = dynamic_cast<const Grad*>(p.Gradient.get());
    if (g == nullptr || g->Stops().empty()) return false;
    for (const Stop& s : g->Stops())
      if (s.Color.A < alpha) return false;
    return true;
  }
  return p.Color.A >= alpha;
}

}  // namespace

void svgParser::composeGroup(std::vector<Layer>& layers, double alpha) {
  // A group's opacity applies to the group drawn as a whole: where its
  // shapes overlap, only the topmost one shows. Each shape's paint already
  // carries the opacity, so each is cut to what the shapes above it that
  // are opaque within the group leave uncovered. Texts and images are not
  // cut and cover nothing; blended layers keep the group as it is.
  if (layers.size() < 2 && !(layers.size() == 1 && layers[0].path && layers[0].style.HasFill() &&
                               layers[0].style.HasStroke())) {
    return;
  }
  const int full = static_cast<int>(std::lround(255 * std::clamp(alpha, 0.0, 1.0))) - 1;
  std::vector<Layer> split;
  int commands = 0;
  for (Layer& l : layers) {
    if (l.path) {
      if (l.style.Blend != BlendMode::Normal) return;
      commands += l.path->Len();
    }
    if (l.path && l.style.HasFill() && l.style.HasStroke()) {
      // The stroke above the fill, each a layer of its own.
      Layer f = l, st = l;
      f.style.Stroke = Paint();
      st.style.Fill = Paint();
      split.push_back(std::move(f));
      split.push_back(std::move(st));
    } else {
      split.push_back(l);
    }
  }
  if (split.size() > kMaxGroupLayers || commands > kMaxGroupCommands) return;
  try {
    const ScopedSweepLimit limit(kMaxSVGSweepEvents);
    // What the layers above cover, in canvas coordinates.
    Path cover;
    Rect coverBox;
    std::vector<Layer> out;
    for (size_t i = split.size(); i-- > 0;) {
      Layer& l = split[i];
      if (!l.path) {
        out.push_back(std::move(l));
        continue;
      }
      const bool opaque = l.style.HasFill() ? opaqueIn(l.style.Fill, full) : opaqueIn(l.style.Stroke, full);
      Path area;
      if (opaque) {
        area = l.style.HasFill() ? Settle(*l.path, l.style.FillRule) : strokeOutline(*l.path, l.style, l.m, targetBox());
        // An area this large would be swept again for every shape beneath.
        if (area.Data().size() > kMaxSVGSweptValues) return;
        area.Transform(l.m);
      }
      std::vector<Layer> piece{std::move(l)};
      if (!cover.Empty() && piece[0].Bounds().Transform(piece[0].m).Overlaps(coverBox)) {
        clipLayers(piece, cover, true);
      }
      for (Layer& p : piece) out.push_back(std::move(p));
      if (opaque && !area.Empty()) {
        cover = cover.Empty() ? std::move(area) : Or(cover, area);
        coverBox = FastBounds(cover);
      }
    }
    std::reverse(out.begin(), out.end());
    layers = std::move(out);
  } catch (const base::Fault&) {
    // An overlap that cannot be computed leaves each shape with its own
    // opacity.
  } catch (const SweepLimitExceeded&) {
    // So does one too costly to compute.
  }
}

namespace {

// A paint with its opacity multiplied by k; false for a paint it cannot
// change.
bool scalePaint(Paint& p, double k) {
  if (p.Pattern) {
    const auto* h = dynamic_cast<const HatchPattern*>(p.Pattern.get());
    if (h == nullptr) return false;
    auto copy = std::make_shared<HatchPattern>(*h);
    if (!scalePaint(copy->Fill, k)) return false;
    p.Pattern = std::move(copy);
    return true;
  }
  if (p.Gradient) {
    const auto* g = dynamic_cast<const Grad*>(p.Gradient.get());
    if (g == nullptr) return false;
    Grad stops;
    for (const Stop& s : g->Stops()) stops.Add(s.Offset, scaledColor(s.Color, k));
    if (const auto* l = dynamic_cast<const LinearGradient*>(p.Gradient.get())) {
      p.Gradient = stops.ToLinear(l->Start(), l->End());
    } else if (const auto* r = dynamic_cast<const RadialGradient*>(p.Gradient.get())) {
      p.Gradient = stops.ToRadial(r->C0(), r->R0(), r->C1(), r->R1());
    } else {
      return false;
    }
    return true;
  }
  p.Color = scaledColor(p.Color, k);
  return true;
}

// A text whose glyphs' paints carry their opacity multiplied by k; null
// for one it cannot change (a text holding drawings).
std::shared_ptr<const Text> scaledText(const Text& t, double k) {
  auto copy = std::make_shared<Text>(t);
  for (Text::line& line : copy->lines) {
    for (TextSpan& span : line.spans) {
      if (!span.Objects.empty()) return nullptr;
      if (!span.Face) continue;
      FontFace face = *span.Face;
      if (!scalePaint(face.Fill, k)) return nullptr;
      span.Face = std::make_shared<const FontFace>(std::move(face));
    }
  }
  return copy;
}

}  // namespace

void appendFallback(std::vector<Layer>& out, const Layer& l, const Matrix& m) {
  if (!l.group) {
    Layer c = l;
    c.m = m.Mul(l.m);
    out.push_back(std::move(c));
    return;
  }
  for (const Layer& f : l.group->fallback) appendFallback(out, f, m.Mul(l.m));
}

std::vector<Layer> flattenGroups(const std::vector<Layer>& layers) {
  std::vector<Layer> out;
  out.reserve(layers.size());
  for (const Layer& l : layers) appendFallback(out, l, Identity);
  return out;
}

const std::vector<Layer>& plainLayers(const std::vector<Layer>& layers, std::vector<Layer>& store) {
  if (std::none_of(layers.begin(), layers.end(), [](const Layer& l) { return l.group != nullptr; })) return layers;
  store = flattenGroups(layers);
  return store;
}

bool scaleAlpha(Layer& l, double k) {
  if (l.path) {
    return scalePaint(l.style.Fill, k) && scalePaint(l.style.Stroke, k);
  }
  if (l.text) {
    std::shared_ptr<const Text> t = scaledText(*l.text, k);
    if (!t) return false;
    l.text = std::move(t);
    return true;
  }
  if (l.group) {
    LayerGroup g = *l.group;
    g.opacity = std::clamp(g.opacity * k, 0.0, 1.0);
    for (Layer& f : g.fallback)
      if (!scaleAlpha(f, k)) return false;
    l.group = std::make_shared<const LayerGroup>(std::move(g));
    return true;
  }
  return false;
}

void svgParser::groupLayer(std::vector<Layer>& layers, double opacity) {
  std::vector<Layer> fallback = flattenGroups(layers);
  const bool overlap = fallback.size() > 1 || (fallback.size() == 1 && fallback[0].path &&
                                               fallback[0].style.HasFill() && fallback[0].style.HasStroke());
  composeGroup(fallback, state_.alpha);
  // The content keeps its own opacities only: the group's, and those of the
  // groups around it, are applied as each is composited. A group whose
  // shapes cannot overlap needs no layer of its own.
  bool own = overlap && opacity > 0 && state_.groupAlpha > 0;
  size_t stored = fallback.size();
  for (Layer& l : layers) {
    if (!own) break;
    // A blended shape mixes with what lies beneath the group.
    if (l.path && l.style.Blend != BlendMode::Normal) {
      own = false;
    } else if (!l.group) {
      own = scaleAlpha(l, 1 / state_.groupAlpha);
    } else {
      // A nested group keeps its opacity; its fallback, drawn on this
      // group's layer when a renderer declines the nested one alone, takes
      // this group's opacity back out as the content does.
      LayerGroup g = *l.group;
      for (Layer& f : g.fallback)
        if (own) own = scaleAlpha(f, 1 / state_.groupAlpha);
      l.group = std::make_shared<const LayerGroup>(std::move(g));
    }
    ++stored;
  }
  if (!own || groupStored_ + stored > kMaxSVGLayers) {
    layers = std::move(fallback);
    return;
  }
  groupStored_ += stored;
  Layer g;
  g.group = std::make_shared<const LayerGroup>(LayerGroup{opacity, std::move(layers), std::move(fallback)});
  layers.clear();
  layers.push_back(std::move(g));
}

}  // namespace folivant::canvas
