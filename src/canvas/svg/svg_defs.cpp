// The SVG reader's definitions: reading `defs` (gradients, line hatches and
// markers) and applying a referenced definition to the layer an element
// drew.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/hatch.h"
#include "canvas/geom/path_queries.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {

// ---- reading -----------------------------------------------------------------------------

int svgParser::parseTag(std::vector<svgTag>& arena) {
  int root = -1, cur = -1;
  while (true) {
    const XMLToken tt = z_.Next();
    switch (tt) {
      case XMLToken::StartTag: {
        svgTag tag;
        tag.name = std::string(z_.Text());
        const bool selfClosing = readAttributes(tag.attrNames, tag.attrs);
        if (tag.name == "style") {
          // A sheet anywhere inside defs is read and the tree goes on.
          if (selfClosing || !readStyle()) record(base::Error("Bad style tag"), true);
          break;
        }
        tag.parent = cur;
        const int index = static_cast<int>(arena.size());
        arena.push_back(std::move(tag));
        if (cur < 0) {
          root = index;
          if (selfClosing) return root;
        } else {
          arena[cur].content.push_back(index);
        }
        if (!selfClosing) cur = index;
        break;
      }
      case XMLToken::EndTag:
        if (cur < 0) return -1;  // the end tag of defs
        cur = arena[cur].parent;
        if (cur < 0) return root;
        break;
      case XMLToken::Error:
        record(base::Error(z_.AtEOF() ? std::string("unexpected end-of-file") : z_.Err()), true);
        return root;
      default:
        break;
    }
  }
}

void svgParser::parseDefs() {
  std::vector<svgTag> arena;
  while (!stop_) {
    arena.clear();
    const int root = parseTag(arena);
    if (root < 0) return;
    const svgTag& tag = arena[root];
    const std::string id(tag.Attr("id"));
    if (id.empty()) continue;
    std::shared_ptr<const svgDef> def;
    if (tag.name == "linearGradient") def = readGradient(arena, root, false);
    else if (tag.name == "radialGradient") def = readGradient(arena, root, true);
    else if (tag.name == "pattern") def = readPattern(arena, root);
    else if (tag.name == "marker") def = readMarker(arena, root);
    if (def) defs_[id] = std::move(def);
    if (z_.Err().size() || z_.AtEOF()) return;
  }
}

void svgParser::readStops(const std::vector<svgTag>& arena, int root, Grad& g) {
  for (int child : arena[root].content) {
    const svgTag& stop = arena[child];
    if (stop.name != "stop") continue;
    const double offset = parseNumber(stop.Attr("offset"));
    RGBA c = stop.Has("stop-color") ? parseColor(stop.Attr("stop-color")) : RGBA{0, 0, 0, 255};
    if (stop.Has("stop-opacity")) {
      // The opacity replaces the colour's own alpha; clamped into [0, 1].
      double o = parseNumber(stop.Attr("stop-opacity"));
      o = std::isnan(o) ? 0 : std::clamp(o, 0.0, 1.0);
      const auto A = static_cast<uint8_t>(static_cast<int>(o * 255));
      if (c.A == 0) {
        c = RGBA{0, 0, 0, A};
      } else {
        auto ch = [&](uint8_t v) {
          return static_cast<uint8_t>(static_cast<int>(static_cast<double>(v) / c.A * o * 255));
        };
        c = RGBA{ch(c.R), ch(c.G), ch(c.B), A};
      }
    }
    g.Add(offset, c);
  }
}

std::shared_ptr<const svgDef> svgParser::readGradient(const std::vector<svgTag>& arena, int root,
                                                      bool radial) {
  const svgTag& tag = arena[root];
  auto def = std::make_shared<svgDef>();
  auto attr = [&](std::string_view k, std::string_view dflt) {
    return tag.Has(k) ? tag.Attr(k) : dflt;
  };
  std::string_view texts[6];
  if (radial) {
    def->kind = svgDef::Radial;
    texts[0] = attr("cx", "50%");
    texts[1] = attr("cy", "50%");
    texts[2] = attr("r", "50%");
    texts[3] = attr("fx", texts[0]);
    texts[4] = attr("fy", texts[1]);
    texts[5] = attr("fr", "");
  } else {
    def->kind = svgDef::Linear;
    texts[0] = attr("x1", "");
    texts[1] = attr("y1", "");
    texts[2] = attr("x2", "100%");
    texts[3] = attr("y2", "");
  }
  for (int k = 0; k < (radial ? 6 : 4); ++k) {
    def->rel[k] = !texts[k].empty() && texts[k].back() == '%';
    def->v[k] = parseDimension(texts[k], 1);
  }
  readStops(arena, root, def->stops);
  return def;
}

std::shared_ptr<const svgDef> svgParser::readPattern(const std::vector<svgTag>& arena, int root) {
  const svgTag& tag = arena[root];
  const double w = parseDimension(tag.Attr("width"), target_.width);
  const double h = parseDimension(tag.Attr("height"), target_.height);
  if (w == 0 || h == 0) return nullptr;
  auto def = std::make_shared<svgDef>();
  def->kind = svgDef::Hatch;
  if (tag.Has("patternTransform")) {
    const Matrix t = parseTransform(tag.Attr("patternTransform"));
    def->angle = std::atan2(t[1][0], t[0][0]) * 180 / std::numbers::pi;
  }
  const svgTag* line = nullptr;
  for (int child : tag.content) {
    if (arena[child].name == "line") {
      line = &arena[child];
      break;
    }
  }
  if (!line) return nullptr;
  def->lineWidth = line->Has("stroke-width") ? parseDimension(line->Attr("stroke-width"), 0) : 1;
  const std::string_view stroke = line->Attr("stroke");
  if (stroke == "currentColor") def->useCurrentColor = true;
  else if (!stroke.empty()) def->color = parseColor(stroke);
  else def->color = RGBA{0, 0, 0, 255};
  def->opacity = line->Has("stroke-opacity") ? parseNumber(line->Attr("stroke-opacity")) : 1;
  def->spacing = std::max(w, h);
  return def;
}

std::shared_ptr<const svgDef> svgParser::readMarker(const std::vector<svgTag>& arena, int root) {
  const svgTag& tag = arena[root];
  auto def = std::make_shared<svgDef>();
  def->kind = svgDef::Marker;
  const ViewBox vb = parseViewBox(tag.Attr("markerWidth"), tag.Attr("markerHeight"), tag.Attr("viewBox"));
  const double w = vb.w == 0 ? 3 : vb.w;
  const double h = vb.h == 0 ? 3 : vb.h;
  std::copy(std::begin(vb.vb), std::end(vb.vb), def->viewBox);
  def->h = h;
  def->userSpace = tag.Attr("markerUnits") == "userSpaceOnUse";
  const std::string_view refX = tag.Attr("refX"), refY = tag.Attr("refY");
  def->refX = refX == "left" ? 0 : refX == "center" ? w / 2 : refX == "right" ? w : parseDimension(refX, 0);
  def->refY = refY == "top" ? 0 : refY == "center" ? h / 2 : refY == "bottom" ? h : parseDimension(refY, 0);
  const std::string_view orient = tag.Attr("orient");
  if (orient == "auto") def->orient = svgDef::Auto;
  else if (orient == "auto-start-reverse") def->orient = svgDef::AutoStartReverse;
  else def->angle = parseDimension(orient, 0);

  // The marker's drawing, on a canvas of its own in its own units.
  push(tag.name, tag.attrs);
  if (stop_) return nullptr;
  svgCanvas saved = std::move(target_);
  initTarget(w, h, nullptr);
  for (int child : tag.content) {
    const svgTag& c = arena[child];
    push(c.name, c.attrs);
    if (stop_) break;
    setStyling(c.attrNames, c.attrs);
    if (stop_) break;
    drawShape(c.name, c.attrs);
    applyDefs();
    pop();
    if (stop_) break;
  }
  def->canvas = std::make_shared<const Canvas>(std::move(*target_.c));
  target_ = std::move(saved);
  pop();
  return stop_ ? nullptr : def;
}

// ---- applying ----------------------------------------------------------------------------

void svgParser::applyPaintDef(const svgDef& def, const std::string& prop, Layer& l) {
  if (def.kind == svgDef::Marker || !l.path || l.path->Empty()) return;
  Paint paint;
  if (def.kind == svgDef::Hatch) {
    RGBA c = def.useCurrentColor ? state_.currentColor : def.color;
    if (def.opacity < 1) {
      const double o = std::max(0.0, def.opacity);
      auto ch = [&](uint8_t v) { return static_cast<uint8_t>(static_cast<int>(v * o)); };
      c = RGBA{ch(c.R), ch(c.G), ch(c.B), ch(c.A)};
    }
    paint = Paint::FromPattern(NewLineHatch(Paint::FromColor(c), def.angle, def.spacing, def.lineWidth));
  } else {
    const Rect b = FastBounds(*l.path);
    const double bw = b.X1 - b.X0, bh = b.Y1 - b.Y0;
    auto x = [&](int k) { return def.rel[k] ? b.X0 + def.v[k] * bw : def.v[k]; };
    auto y = [&](int k) { return def.rel[k] ? b.Y0 + def.v[k] * bh : def.v[k]; };
    auto r = [&](int k) { return def.rel[k] ? def.v[k] * std::max(bw, bh) : def.v[k]; };
    if (def.kind == svgDef::Linear) {
      auto g = NewLinearGradient({x(0), y(1)}, {x(2), y(3)});
      for (const Stop& s : def.stops.Stops()) g->Add(s.Offset, s.Color);
      paint = Paint::FromGradient(std::move(g));
    } else {
      auto g = NewRadialGradient({x(3), y(4)}, r(5), {x(0), y(1)}, r(2));
      for (const Stop& s : def.stops.Stops()) g->Add(s.Offset, s.Color);
      paint = Paint::FromGradient(std::move(g));
    }
  }
  if (prop == "fill") l.style.Fill = paint;
  else if (prop == "stroke") l.style.Stroke = paint;
}

void svgParser::placeMarker(const svgDef& def, const std::string& prop, const Layer& l) {
  if (def.kind != svgDef::Marker || !def.canvas || !l.path || l.path->Empty()) return;
  const std::vector<Point> P = l.path->Coords();
  const std::vector<Point> D = CoordDirections(*l.path);
  if (P.empty() || D.size() != P.size()) return;
  size_t first = 0, last = 0;
  if (prop == "marker-start") {
    first = 0, last = 1;
  } else if (prop == "marker-end") {
    first = P.size() - 1, last = P.size();
  } else {
    if (P.size() < 3) return;
    first = 1, last = P.size() - 1;
  }
  size_t markerLayers = 0;
  for (const auto& [z, list] : def.canvas->Layers()) markerLayers += list.size();
  const double sw = l.style.StrokeWidth;
  const double s = def.viewBox[3] != 0 ? def.h / def.viewBox[3] : 1;
  for (size_t i = first; i < last; ++i) {
    if (!addLayers(markerLayers)) return;
    double theta = def.angle;
    if (def.orient != svgDef::Fixed) {
      theta = D[i].Angle() * 180 / std::numbers::pi;
      if (def.orient == svgDef::AutoStartReverse && prop == "marker-start") theta += 180;
    }
    // The element's own matrix places the vertex: the document's mirroring,
    // the element's view and the shape's position.
    Matrix m = l.m.Translate(P[i].X, P[i].Y).Rotate(theta);
    if (!def.userSpace) m = m.Scale(sw, sw);
    m = m.Translate(-def.refX * s, -def.refY * s).Scale(s, s).ReflectYAbout(def.h / 2);
    def.canvas->RenderViewTo(*target_.c, m);
  }
}

}  // namespace folivant::canvas
