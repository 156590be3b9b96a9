// Text: outline bounds, the walkers and drawing as outline paths.
#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "base/fault.h"
#include "canvas/geom/path_queries.h"
#include "canvas/style.h"
#include "canvas/text.h"

namespace folivant::canvas {
namespace {

// Glyph outlines are requested at this many pixels per em (dots per mm).
uint16_t ppemAt(const FontFace& face, double dotsPerMm) {
  // UnitsPerEm times MmPerEm is the em in mm: 2048 units of 1/512 mm make 4 mm, which at 10 dots
  // per mm is 40. Zero, negative and NaN products give 0, and the cap keeps the cast within 16
  // bits.
  const double v = std::trunc(static_cast<double>(face.Font->UnitsPerEm()) * face.MmPerEm * dotsPerMm);
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

// The outline of a glyph span in the face's frame; a glyph that cannot be
// read is a fault carrying the font's error.
Path spanOutline(const TextSpan& s, uint16_t ppem) {
  TextPath tp = s.Face->toPath(s.Glyphs, ppem);
  if (tp.Err) base::Panic(tp.Err->Message());
  return std::move(tp.Path);
}

// Decorators are compared by kind: the decorators in use hold no settings
// of their own, so the same kind draws the same decoration.
bool sameDecorator(const FontDecorator* a, const FontDecorator* b) {
  // typeid of the pointed-to objects compares their dynamic types. The null tests come first
  // because typeid of a dereferenced null pointer throws.
  return a == b || (a != nullptr && b != nullptr && typeid(*a) == typeid(*b));
}

// Paints compared by value: colour, gradient and pattern.
bool samePaint(const Paint& a, const Paint& b) {
  const bool colors = a.Color.R == b.Color.R && a.Color.G == b.Color.G && a.Color.B == b.Color.B &&
                      a.Color.A == b.Color.A;
  const bool gradients = a.Gradient == b.Gradient || (a.Gradient && b.Gradient && a.Gradient->Equals(*b.Gradient));
  const bool patterns = a.Pattern == b.Pattern || (a.Pattern && b.Pattern && a.Pattern->Equals(*b.Pattern));
  return colors && gradients && patterns;
}

// One stretch of a line under the same decorator kind and paint, from x0 to x1. The pointers
// borrow from the faces of the spans being walked, so it must not outlive them.
struct decorationSpan {
  const FontDecorator* deco;
  Paint fill;
  double x0, x1;
  const FontFace* face;
};

// Minima and maxima that keep a coordinate that is not a number.
double nanMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::min(a, b); }
// std::max(1, NaN) is 1 but std::max(NaN, 1) is NaN; the sum is NaN in either order, so
// OutlineBounds can test for it once at the end.
double nanMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }

Rect unionOf(const Rect& a, const Rect& b) {
  return {nanMin(a.X0, b.X0), nanMin(a.Y0, b.Y0), nanMax(a.X1, b.X1), nanMax(a.Y1, b.Y1)};
}

}  // namespace

void Text::WalkLines(const std::function<void(double, const std::vector<TextSpan>&)>& fn) const {
  for (const line& l : lines) fn(-l.y, l.spans);
}

void Text::WalkSpans(const std::function<void(double, double, const TextSpan&)>& fn) const {
  // In vertical modes the line's y becomes x and the span's X runs down the page: y 10 and X 3
  // give (10, -3) instead of (3, -10), before the face's offsets are added.
  const bool vertical = WritingMode == VerticalRL || WritingMode == VerticalLR;
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      const double ox = s.Face ? s.Face->XOffset * s.Face->MmPerEm : 0;
      const double oy = s.Face ? s.Face->YOffset * s.Face->MmPerEm : 0;
      if (vertical) {
        fn(l.y + ox, oy - s.X, s);
      } else {
        fn(s.X + ox, oy - l.y, s);
      }
    }
  }
}

void Text::WalkDecorations(const std::function<void(const Paint&, const Path&)>& fn) const {
  // Most texts have no decoration at all: every text drawn asks.
  const auto decorated = [](const line& l) {
    return std::any_of(l.spans.begin(), l.spans.end(),
                       [](const TextSpan& s) { return s.Face && !s.Face->Deco.empty(); });
  };
  if (std::none_of(lines.begin(), lines.end(), decorated)) return;
  std::vector<std::pair<Paint, Path>> byFill;
  // The decorator gets only a length, so its path is then moved to x0 and the line's baseline.
  // Paths of equal paint are joined, so fn is called once per paint, in the order in which the
  // paints first finished.
  const auto finish = [&byFill](const decorationSpan& d, double y) {
    Path p = d.deco->Decorate(*d.face, d.x1 - d.x0);
    p.Translate(d.x0 + d.face->XOffset * d.face->MmPerEm, d.face->YOffset * d.face->MmPerEm - y);
    for (auto& [fill, path] : byFill) {
      if (samePaint(fill, d.fill)) {
        path.Append(p);
        return;
      }
    }
    byFill.emplace_back(d.fill, std::move(p));
  };
  for (const line& l : lines) {
    std::vector<decorationSpan> running;
    for (size_t si = 0; si < l.spans.size(); ++si) {
      const TextSpan& s = l.spans[si];
      // Entries below this index were open when the span began and must be carried on to stay;
      // those added by the span itself lie at or above it and are kept. A span without a face
      // carries on none, so it closes them all.
      const size_t before = running.size();
      std::vector<bool> continued(before, false);
      if (s.Face) {
        for (const auto& deco : s.Face->Deco) {
          if (!deco) continue;
          bool found = false;
          for (size_t j = 0; j < running.size(); ++j) {
            decorationSpan& d = running[j];
            if (!sameDecorator(d.deco, deco.get()) || !samePaint(d.fill, s.Face->Fill)) continue;
            // reorderSpans changes X but not the order of the vector, so a later span may lie to
            // the left. Underlined spans 0 to 10 and 10 to 25 become one stretch 0 to 25.
            d.x0 = std::min(d.x0, s.X);
            d.x1 = std::max(d.x1, s.X + s.Width);
            // The largest face decides how the stretch is drawn; on equal sizes the earlier one
            // stays.
            if (s.Face->Size > d.face->Size) d.face = s.Face.get();
            if (j < before) continued[j] = true;
            found = true;
            break;
          }
          if (!found) running.push_back({deco.get(), s.Face->Fill, s.X, s.X + s.Width, s.Face.get()});
        }
      }
      // Decorations this span did not carry on end before it.
      std::vector<decorationSpan> kept;
      for (size_t j = 0; j < running.size(); ++j) {
        if (j < before && !continued[j]) {
          finish(running[j], l.y);
        } else {
          kept.push_back(running[j]);
        }
      }
      running = std::move(kept);
      if (si + 1 == l.spans.size()) {
        for (const decorationSpan& d : running) finish(d, l.y);
        running.clear();
      }
    }
  }
  for (const auto& [fill, path] : byFill) fn(fill, path);
}

Rect Text::OutlineBounds() const {
  if (Empty()) return {};
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Inverted infinite bounds, so the first union takes the other rectangle unchanged.
  Rect r{inf, inf, -inf, -inf};
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      if (!s.Face) continue;
      const Path p = spanOutline(s, ppemAt(*s.Face, ShapingDotsPerMm));
      r = unionOf(r, canvas::Bounds(p).Translate(s.X, -l.y));
    }
  }
  // These paths are already placed on their lines, so their bounds are joined without a shift.
  WalkDecorations([&r](const Paint&, const Path& p) { r = unionOf(r, canvas::Bounds(p)); });
  if (std::isnan(r.X0) || std::isnan(r.Y0) || std::isnan(r.X1) || std::isnan(r.Y1)) return {};
  return r;
}

Path Text::Outline() const {
  Path out;
  const bool vertical = WritingMode == VerticalRL || WritingMode == VerticalLR;
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      // Only glyphs go into the outline: object spans are passed over and decorations are not
      // added.
      if (!s.Face || !s.IsText()) continue;
      const double x = vertical ? l.y : s.X;
      const double y = vertical ? -s.X : -l.y;
      Path p = spanOutline(s, ppemAt(*s.Face, ShapingDotsPerMm));
      p.Transform(Identity.Translate(x, y).Rotate(s.Rotation));
      out.Append(p);
    }
  }
  return out;
}

void Text::RenderAsPath(Renderer& r, const Matrix& m, double resolution) const {
  // Decorations are drawn first, so the glyphs lie over them.
  WalkDecorations([&](const Paint& fill, const Path& p) {
    Style style = DefaultDrawingStyle();
    style.Fill = fill;
    r.RenderPath(p, style, m);
  });
  const bool vertical = WritingMode == VerticalRL || WritingMode == VerticalLR;
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      if (!s.Face) continue;
      const double x = vertical ? l.y : s.X;
      double y = vertical ? -s.X : -l.y;
      if (!s.IsText()) {
        for (const TextSpanObject& o : s.Objects) {
          if (o.Canvas) o.Canvas->RenderViewTo(r, m.Mul(o.View(*s.Face, x, y)));
        }
        continue;
      }
      const Path p = spanOutline(s, ppemAt(*s.Face, resolution));
      // Moves the baseline to a whole row of dots for hinted glyphs: at 10 dots per mm, q = 2.37
      // becomes trunc(24.2) / 10 = 2.4 and y grows by 0.03. A resolution of 0 has no rows and
      // would divide by zero.
      if (resolution != 0 && s.Face->Hinting != platform::font::NoHinting && s.Rotation == 0) {
        const double q = m[1][2] + y;
        y += std::trunc(q * resolution + 0.5) / resolution - q;
      }
      Style style = DefaultDrawingStyle();
      style.Fill = s.Face->Fill;
      r.RenderPath(p, style, m.Translate(x, y).Rotate(s.Rotation));
    }
  }
}

}  // namespace folivant::canvas
