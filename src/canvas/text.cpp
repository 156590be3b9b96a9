// Text: names, extents, bounds, fonts and the most common face.
#include "canvas/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::canvas {
namespace {

std::string invalid(int v) { return base::Sprintf("Invalid(%d)", v); }

// The zero rectangle when any coordinate is not a number.
Rect saneOrZero(const Rect& r) {
  if (std::isnan(r.X0) || std::isnan(r.Y0) || std::isnan(r.X1) || std::isnan(r.Y1)) return {};
  return r;
}

// Minima and maxima that keep a coordinate that is not a number.
double nanMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::min(a, b); }
double nanMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? a + b : std::max(a, b); }

// A NaN coordinate in either rectangle stays in the result whatever the argument order, which
// `std::min` alone would not ensure. Bounds relies on this to notice at the end that some span was
// not measurable.
Rect unionOf(const Rect& a, const Rect& b) {
  return {nanMin(a.X0, b.X0), nanMin(a.Y0, b.Y0), nanMax(a.X1, b.X1), nanMax(a.Y1, b.Y1)};
}

// Counts values in order of first appearance and picks the most common: a
// value replaces the choice only when it occurs strictly more often, so the
// starting value wins ties it takes part in.
template <class T, class Eq = std::equal_to<T>>
class tally {
 public:
  explicit tally(T start) : start_(std::move(start)) {}
  void Add(const T& v) {
    for (auto& [value, n] : counts_) {
      if (Eq{}(value, v)) {
        ++n;
        return;
      }
    }
    counts_.emplace_back(v, 1);
  }
  T Choice() const {
    // The starting value is counted first, so it becomes the bar to beat, or 0 when it was never
    // added. With start 0 and the values 3, 3, 5, 5, the answer is 3: it passes the bar first and
    // 5 only equals it.
    T best = start_;
    int bestCount = 0;
    for (const auto& [value, n] : counts_) {
      if (Eq{}(value, start_)) bestCount = n;
    }
    for (const auto& [value, n] : counts_) {
      if (n > bestCount) {
        best = value;
        bestCount = n;
      }
    }
    return best;
  }

 private:
  T start_;
  std::vector<std::pair<T, int>> counts_;
};

struct rgbaEq {
  bool operator()(const RGBA& a, const RGBA& b) const { return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A; }
};

}  // namespace

std::string WritingMode::String() const {
  switch (v) {
    case 0:
      return "HorizontalTB";
    case 1:
      return "VerticalRL";
    case 2:
      return "VerticalLR";
    default:
      return invalid(v);
  }
}

std::string TextOrientation::String() const {
  switch (v) {
    case 0:
      return "Natural";
    case 1:
      return "Upright";
    default:
      return invalid(v);
  }
}

std::string VerticalAlign::String() const {
  switch (v) {
    case 0:
      return "Baseline";
    case 1:
      return "FontTop";
    case 2:
      return "FontMiddle";
    case 3:
      return "FontBottom";
    default:
      return invalid(v);
  }
}

// How far the object reaches above and below the baseline; the two always add up to its height,
// and a negative second value means its bottom edge floats above the baseline. For ascent 8,
// descent 2 and height 4: FontTop gives {8, -4}, FontMiddle {5, -1}, FontBottom {2, 2} and
// Baseline {4, 0}.
std::pair<double, double> TextSpanObject::Heights(const FontFace& face) const {
  const FontMetrics m = face.Metrics();
  const double a = m.Ascent, d = m.Descent, h = Height;
  if (VAlign == FontTop) return {a, h - a};
  if (VAlign == FontMiddle) return {(a - d + h) / 2, (h - (a - d)) / 2};
  if (VAlign == FontBottom) return {h - d, d};
  return {h, 0};
}

Matrix TextSpanObject::View(const FontFace& face, double x, double y) const {
  const double below = Heights(face).second;
  // Subtracting the part below the baseline puts the origin on the object's bottom edge: with -4
  // below, it moves up by 4.
  return Identity.Translate(x + X, y + Y - below);
}

LineExtents Text::line::Heights(canvas::WritingMode mode) const {
  LineExtents e;
  const auto raise = [&e](double top, double ascent, double descent, double bottom) {
    e.Top = std::max(e.Top, top);
    e.Ascent = std::max(e.Ascent, ascent);
    e.Descent = std::max(e.Descent, descent);
    e.Bottom = std::max(e.Bottom, bottom);
  };
  // Any value other than the two vertical modes, even an invalid one, is measured as horizontal.
  if (mode != VerticalRL && mode != VerticalLR) {
    for (const TextSpan& s : spans) {
      if (!s.Face) continue;
      if (!s.IsText()) {
        const double gap = s.Face->Metrics().LineGap;
        for (const TextSpanObject& o : s.Objects) {
          const auto [above, below] = o.Heights(*s.Face);
          raise(gap + above, above, below, gap + below);
        }
      } else {
        const LineExtents h = s.Face->heights(0);
        raise(h.Top, h.Ascent, h.Descent, h.Bottom);
      }
    }
    return e;
  }
  // The widest upright glyph or object of a vertical line; it is shared out between the two sides
  // after the loop.
  double w = 0;
  for (const TextSpan& s : spans) {
    if (!s.Face) continue;
    if (!s.IsText()) {
      for (const TextSpanObject& o : s.Objects) w = std::max(w, o.Width);
      continue;
    }
    for (const text::Glyph& g : s.Glyphs) {
      if (g.Vertical) {
        w = std::max(w, s.Face->Font->GlyphAdvance(g.ID) * 1.2 * s.Face->MmPerEm);
      } else {
        // A glyph not set upright counts with its face's extents for this mode, not with its
        // advance.
        const LineExtents h = s.Face->heights(mode.v);
        raise(h.Top, h.Ascent, h.Descent, h.Bottom);
      }
    }
  }
  // Half the width goes to each side, so a width of 6 asks for at least 3 everywhere; larger
  // extents from other glyphs stay.
  raise(w / 2, w / 2, w / 2, w / 2);
  return e;
}

bool Text::Empty() const {
  for (const line& l : lines) {
    if (!l.spans.empty()) return false;
  }
  return true;
}

std::pair<double, double> Text::Heights() const {
  if (lines.empty()) return {0, 0};
  const LineExtents first = lines.front().Heights(WritingMode);
  const LineExtents last = lines.back().Heights(WritingMode);
  // Line positions grow downwards, so the first line's y is taken off its ascent and the last
  // line's y is added to its descent. Line gaps outside the text are not counted, as Ascent and
  // Descent are used, not Top and Bottom.
  return {first.Ascent - lines.front().y, lines.back().y + last.Descent};
}

Rect Text::Bounds() const {
  if (Empty()) return {};
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Inverted infinite limits, so that the first span's rectangle replaces them in the union.
  Rect r{inf, inf, -inf, -inf};
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      if (!s.Face) continue;
      const FontMetrics m = s.Face->Metrics();
      // The rectangle's y axis points up while line positions grow downwards, hence the negated y:
      // a line at 10 with ascent 8 and descent 2 covers -12 to -2.
      r = unionOf(r, Rect{s.X, -l.y - m.Descent, s.X + s.Width, -l.y + m.Ascent});
    }
  }
  return saneOrZero(r);
}

std::vector<std::shared_ptr<const Font>> Text::Fonts() const {
  std::vector<std::shared_ptr<const Font>> out;
  out.reserve(fonts.size());
  // Every listed font was handed to a face, which only a shared font can
  // be, so it owns itself.
  for (const Font* f : fonts) out.push_back(f->shared_from_this());
  // Stable, so fonts of equal name keep their order in `fonts`.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  return out;
}

// Each property is voted on separately, one vote per span whatever its length, so the resulting
// face may combine values no single span has.
std::optional<FontFace> Text::MostCommonFontFace() const {
  tally<std::shared_ptr<const Font>> font(nullptr);
  tally<double> size(0);
  tally<FontStyle> style(FontStyle{});
  tally<FontVariant> variant(FontVariant{});
  tally<RGBA, rgbaEq> color(RGBA{0, 0, 0, 255});
  bool any = false;
  for (const line& l : lines) {
    for (const TextSpan& s : l.spans) {
      if (!s.Face) continue;
      any = true;
      font.Add(s.Face->Font);
      size.Add(s.Face->Size);
      style.Add(s.Face->Style);
      variant.Add(s.Face->Variant);
      const Paint& fill = s.Face->Fill;
      // Gradients, patterns and fully transparent fills cast no vote; if no span votes, the colour
      // stays opaque black.
      if (!fill.Gradient && !fill.Pattern && fill.Color.A != 0) color.Add(fill.Color);
    }
  }
  if (!any) return std::nullopt;
  const std::shared_ptr<const Font> f = font.Choice();
  if (!f) return std::nullopt;
  Paint fill;
  fill.Color = color.Choice();
  // The factor is 72 / 25.4, from millimetres to points: a size of 10 becomes about 28.35.
  FontFace face = f->Face(size.Choice() * 2.8346456692913384, FaceFill{fill});
  face.Style = style.Choice();
  face.Variant = variant.Choice();
  return face;
}

}  // namespace folivant::canvas
