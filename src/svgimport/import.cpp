// Import: the whole conversion, and the pieces after the rewrites: the
// document's size in millimetres, the shape collector that turns every
// drawn path into one element, colours and path commands.
#include "svgimport/svgimport.h"

#include <algorithm>
#include <cmath>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/stroke.h"
#include "canvas/svg/svg_reader.h"
#include "svgimport/svgimport_p.h"
#include "svgimport/xml_tokens.h"

namespace folivant::svgimport {

namespace {

base::Error refuse(std::string message) { return base::Error(std::move(message)); }

}  // namespace

// Trims and lowercases first, so " 10MM " gives 10. Percentages are not handled here; svgMetrics
// deals with "100%" before it calls this.
base::Result<double> lengthMM(std::string_view length) {
  const std::string v = base::ToLower(base::TrimSpace(length));
  std::string num, unit;
  // The pattern turns away signs and units it does not know, such as "-5" or "1em". "0" and
  // "1e999" match it and are refused by the check on the parsed number instead, with a different
  // message.
  if (!RE2::FullMatch(v, tables().svgLengthPattern, &num, &unit)) {
    return base::Unexpected(refuse("SVG width and height must use px, mm, cm, in, pt, pc, or q units"));
  }
  auto n = base::ParseFloat(num);
  if (!n || !positiveFinite(*n)) return base::Unexpected(refuse("SVG width and height must be positive"));
  const double x = *n;
  // Products before divisions, as the callers' figures expect.
  if (unit.empty() || unit == "px") return (x * 25.4) / 96;
  if (unit == "pt") return (x * 25.4) / 72;
  if (unit == "pc") return (x * 25.4) / 6;
  if (unit == "in") return x * 25.4;
  if (unit == "cm") return x * 10;
  if (unit == "mm") return x;
  if (unit == "q") return x * 0.25;
  // Reached only if svgLengthPattern accepts a unit that has no branch above.
  return base::Unexpected(refuse("unsupported SVG length unit"));
}

// Works out the drawing size in millimetres from the first start tag alone. The viewBox gives a
// provisional size at 96 units per inch, explicit lengths replace it, and a single given side sets
// the other through the aspect ratio. Running out of tokens before a start tag is refused.
base::Result<svgMetricsResult> svgMetrics(std::string_view document) {
  XMLTokenReader r(document);
  std::optional<XMLToken> root;
  for (;;) {
    auto next = r.Next();
    if (!next || !*next) return base::Unexpected(refuse("invalid SVG root"));
    if ((*next)->Kind == XMLTokenKind::StartElement) {
      root = std::move(**next);
      break;
    }
  }
  svgMetricsResult m;
  std::optional<std::string> width, height;
  for (const XMLAttr& a : root->Attr) {
    const std::string& n = a.Name.Local;
    if (n == "width") {
      width = a.Value;
    } else if (n == "height") {
      height = a.Value;
    } else if (n == "viewBox") {
      // A viewBox without four fields, or with a size that is not positive, is no error here. It
      // leaves the metrics untouched, so the final check then depends on width and height.
      const auto f = base::Fields(a.Value);
      if (f.size() == 4) {
        auto vw = base::ParseFloat(f[2]);
        auto vh = base::ParseFloat(f[3]);
        if (vw && vh && positiveFinite(*vw) && positiveFinite(*vh)) {
          m.width = (25.4 * *vw) / 96;
          m.height = (25.4 * *vh) / 96;
          m.aspect = *vw / *vh;
        }
      }
    } else if (n == "preserveAspectRatio") {
      for (std::string_view f : base::Fields(a.Value)) {
        if (f == "none") m.preserveNone = true;
      }
    }
  }
  // "100%" keeps the size taken from the viewBox, but the attribute still counts as given in the
  // aspect step below.
  if (width && *width != "100%") {
    FV_ASSIGN_OR_RETURN(m.width, lengthMM(*width));
  }
  if (height && *height != "100%") {
    FV_ASSIGN_OR_RETURN(m.height, lengthMM(*height));
  }
  if (m.aspect > 0) {
    // For width 100mm and a viewBox of 200 by 100 the aspect is 2, so the height becomes 50. When
    // both sides are given nothing is derived, and Import compares their ratio with the viewBox.
    if (width && !height) m.height = m.width / m.aspect;
    if (height && !width) m.width = m.height * m.aspect;
  }
  if (!positiveFinite(m.width) || !positiveFinite(m.height)) {
    return base::Unexpected(refuse("SVG needs a viewBox or explicit positive width and height"));
  }
  return m;
}

// Takes channels premultiplied by alpha and writes straight ones, as CSS expects.
std::string cssColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Returning here also keeps a zero alpha out of the division below.
  if (a == 0) return "transparent";
  auto straight = [a](uint8_t c) -> unsigned {
    if (a == 255) return c;
    // Both values are widened to 16 bits (times 257), divided, and cut back to 8. Channel 64 at
    // alpha 128 gives 16448 * 65535 / 32896 = 32767, and shifted right by 8 that is 127, or 7f.
    // The cap at 255 covers a channel larger than its alpha.
    const uint64_t c16 = 257u * c, a16 = 257u * a;
    return static_cast<unsigned>(std::min<uint64_t>((c16 * 65535 / a16) >> 8, 255));
  };
  if (a == 255) return base::Sprintf("#%02x%02x%02x", unsigned{r}, unsigned{g}, unsigned{b});
  return base::Sprintf("#%02x%02x%02x%02x", straight(r), straight(g), straight(b), unsigned{a});
}

// Path data is one flat list in which a segment has its command value at both ends, with the
// coordinates between. A line is therefore 4 numbers and a cubic 8. Coordinates come out relative
// to (ox, oy). Arcs have no branch and are refused, so callers must replace them first.
base::Result<std::vector<models::ElementPathCommand>> commandsFromPath(const canvas::Path& path, double ox,
                                                                       double oy) {
  const std::vector<double>& d = path.Data();
  std::vector<models::ElementPathCommand> out;
  size_t i = 0;
  while (i < d.size()) {
    const double cmd = d[i];
    size_t n = 0;
    const char* op = nullptr;
    if (cmd == canvas::MoveToCmd) { n = 4; op = "M"; }
    else if (cmd == canvas::LineToCmd) { n = 4; op = "L"; }
    else if (cmd == canvas::QuadToCmd) { n = 6; op = "Q"; }
    else if (cmd == canvas::CubeToCmd) { n = 8; op = "C"; }
    else if (cmd == canvas::CloseCmd) { n = 4; op = "Z"; }
    else return base::Unexpected(refuse("SVG path has an unsupported segment"));
    // Checked before any coordinate is read, so a cut-off list is never read past its end.
    if (d.size() - i < n) return base::Unexpected(refuse("SVG path has a truncated segment"));
    models::ElementPathCommand c;
    c.Op = op;
    // A close segment stores a point in the data, but "Z" takes no coordinates, so they are
    // skipped and only the length counts.
    if (cmd != canvas::CloseCmd) {
      // The bound stops before the trailing command value: for n = 6 the pairs start at i + 1 and
      // i + 3.
      for (size_t k = i + 1; k + 1 < i + n; k += 2) {
        c.Pts.push_back(d[k] - ox);
        c.Pts.push_back(d[k + 1] - oy);
      }
    }
    out.push_back(std::move(c));
    i += n;
  }
  return out;
}

// ---- the collector ------------------------------------------------------------------

void shapeCollector::RenderImage(const canvas::Image&, const canvas::Matrix&) {
  // Render callbacks return nothing, so a refusal is kept in err, which Import checks once drawing
  // is done.
  err = refuse("SVG embedded images cannot be imported as editable paths");
}

void shapeCollector::RenderText(const std::shared_ptr<const canvas::Text>&, const canvas::Matrix&) {
  err = refuse("SVG text must be converted to paths before import");
}

void shapeCollector::RenderPath(const canvas::Path& path, const canvas::Style& style, const canvas::Matrix& m) {
  // After a refusal later paths are ignored, so a later path cannot replace the message.
  if (err || path.Empty()) return;
  renderPath(path, style, m);
}

// Turns one drawn path into one element: refuse unsupported paint, map the points to millimetres
// with y down, check the limits, then fill in style and geometry. The element is appended only at
// the end, so a refused path adds none.
void shapeCollector::renderPath(const canvas::Path& path, const canvas::Style& style, const canvas::Matrix& m) {
  auto fail = [this](std::string message) { err = refuse(std::move(message)); };
  if (!style.HasFill() && !style.HasStroke()) return;  // invisible: no element, no limit spent
  if (elements.size() >= static_cast<size_t>(kMaxShapes)) {
    err = base::Errorf("SVG exceeds the %d shape limit", kMaxShapes);
    return;
  }
  if (style.Fill.Gradient || style.Fill.Pattern || style.Stroke.Gradient || style.Stroke.Pattern) {
    return fail("SVG gradient or pattern paint is not editable as a flat-color path");
  }
  if (style.IsDashed()) return fail("SVG dashed strokes must be outlined before import");

  // Arcs become cubics before any transform: the point mapping below takes none.
  canvas::Path p = path.ReplaceArcs();
  // The matrix must come first: it brings the path into the view's millimetres with y up, and only
  // there does subtracting from the view height give y down. In a 10 mm high view, y = 8 becomes
  // 2.
  p.Transform(m);
  const double h = height;
  p.TransformFunc([h](canvas::Point q) { return canvas::Point{q.X, h - q.Y}; });
  if (!p.Sane()) return fail("SVG path contains non-finite coordinates");
  const canvas::Rect b = canvas::Bounds(p);
  // Comparisons with NaN are false, so without this check such bounds would slip through the
  // viewport test below.
  if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) || !std::isfinite(b.Y1)) {
    return fail("SVG path has invalid bounds");
  }
  // The 0.001 mm margin absorbs rounding: -0.001 passes and -0.002 is refused. The bounds are
  // those of the path itself, without its stroke width.
  if (b.X0 < -0.001 || b.Y0 < -0.001 || b.X1 > width + 0.001 || b.Y1 > height + 0.001) {
    return fail("SVG artwork extends outside its viewport; clip or resize the paths before import");
  }
  auto cmds = commandsFromPath(p, b.X0, b.Y0);
  if (!cmds) {
    err = cmds.error();
    return;
  }
  // A running total over all paths, counted after arcs have become cubics, so it can exceed the
  // number of commands in the source text.
  commands += static_cast<int64_t>(cmds->size());
  if (commands > kMaxPathCommands) {
    err = base::Errorf("SVG exceeds the %d path-command limit", kMaxPathCommands);
    return;
  }

  models::Style st = models::DefaultShapeStyle();
  // The paint fields are reset so that a path without fill or stroke does not pick up the default
  // shape's.
  st.FillColor = "transparent";
  st.StrokeColor = "transparent";
  st.StrokeWidth = 0;
  if (style.HasFill()) {
    const canvas::RGBA c = style.Fill.Color;
    st.FillColor = cssColor(c.R, c.G, c.B, c.A);
  }
  if (style.HasStroke()) {
    const double a = m[0][0], bb = m[0][1], d = m[1][0], e = m[1][1];
    // These are the lengths of the transformed x and y unit vectors. One stroke width can describe
    // the result only if the lengths match and the vectors stay perpendicular. A rotation passes;
    // scale(2,1) fails on the lengths and skewX on the dot product as well.
    const double sx = std::sqrt(a * a + d * d), sy = std::sqrt(bb * bb + e * e);
    if (!positiveFinite(sx) || !positiveFinite(sy) || std::fabs(sx - sy) > 1e-4 * std::max(sx, sy) ||
        std::fabs(a * bb + d * e) > 1e-4 * sx * sy) {
      return fail("SVG stroke uses a non-uniform or sheared transform; outline the stroke before import");
    }
    const canvas::RGBA c = style.Stroke.Color;
    st.StrokeColor = cssColor(c.R, c.G, c.B, c.A);
    st.StrokeWidth = style.StrokeWidth * sx;
    // A missing cap or join is the stroker's default: butt, and miter 4 with bevel beyond.
    const canvas::Capper* cap = style.StrokeCapper ? style.StrokeCapper.get() : canvas::ButtCap().get();
    if (dynamic_cast<const canvas::ButtCapper*>(cap)) st.StrokeCap = "butt";
    else if (dynamic_cast<const canvas::RoundCapper*>(cap)) st.StrokeCap = "round";
    else if (dynamic_cast<const canvas::SquareCapper*>(cap)) st.StrokeCap = "square";
    else return fail("SVG stroke cap is unsupported for editable import");
    const canvas::Joiner* join = style.StrokeJoiner ? style.StrokeJoiner.get() : canvas::MiterJoin().get();
    if (dynamic_cast<const canvas::BevelJoiner*>(join)) {
      st.StrokeJoin = "bevel";
    } else if (dynamic_cast<const canvas::RoundJoiner*>(join)) {
      st.StrokeJoin = "round";
    } else if (const auto* mj = dynamic_cast<const canvas::MiterJoiner*>(join)) {
      if (!mj->GapJoiner) return fail("SVG miter-clip stroke join must be outlined before import");
      st.StrokeJoin = "miter";
      st.MiterLimit = mj->Limit;
    } else {
      return fail("SVG stroke join is unsupported for editable import");
    }
  }

  const int number = static_cast<int>(elements.size()) + 1;
  models::Element el;
  el.ID = base::NewUUID();
  el.Type = "shape";
  el.ShapeType = "custom";
  el.Name = base::Sprintf("SVG Path %d", number);
  el.Position = {b.X0, b.Y0};
  // A horizontal or vertical line has no extent in one direction; the minimum keeps its size above
  // zero.
  el.Size = {std::max(b.X1 - b.X0, 1e-6), std::max(b.Y1 - b.Y0, 1e-6)};
  el.Rotation = 0;
  el.Locked = false;
  el.Visible = true;
  el.ZIndex = number;
  el.Style = std::move(st);
  el.PathCommands = std::move(*cmds);
  el.FillRule = style.FillRule == canvas::EvenOdd ? "even_odd" : "non_zero";
  elements.push_back(std::move(el));
}

// ---- the import ------------------------------------------------------------------------------

base::Result<std::vector<models::Element>> Import(std::string_view document, const ImportOptions& options) {
  // The rewrites below can make the text longer, so the size limit is tested again after
  // conversion to UTF-8, after outlining text and after normalizing miter limits.
  if (document.empty() || document.size() > kMaxImportBytes) {
    return base::Unexpected(base::Errorf("SVG must be between 1 byte and %d MiB", 8));
  }
  // Text in another encoding than UTF-8 is read as UTF-8 from here on.
  FV_ASSIGN_OR_RETURN(const std::string utf8, canvas::SVGToUTF8(document));
  if (utf8.size() > kMaxImportBytes) {
    return base::Unexpected(base::Errorf("SVG exceeds the %d MiB import limit as UTF-8", 8));
  }
  FV_ASSIGN_OR_RETURN(std::string doc, preflight(utf8));
  FV_ASSIGN_OR_RETURN(doc, outlineText(doc, options.fonts, options.warnings));
  if (doc.size() > kMaxImportBytes) {
    return base::Unexpected(base::Errorf("SVG outlined text exceeds the %d MiB import limit", 8));
  }
  FV_ASSIGN_OR_RETURN(doc, normalizeMiterLimits(doc));
  if (doc.size() > kMaxImportBytes) {
    return base::Unexpected(base::Errorf("SVG exceeds the %d MiB import limit after normalization", 8));
  }
  // Run a second time because the rewrites have changed the document since the first check.
  FV_ASSIGN_OR_RETURN(doc, preflight(doc));
  FV_ASSIGN_OR_RETURN(svgMetricsResult metrics, svgMetrics(doc));
  canvas::SVGResult parsed = parseCanvas(doc);
  if (parsed.err) return base::Unexpected(base::Errorf("cannot render SVG paths: %w", *parsed.err));
  if (!parsed.canvas) return base::Unexpected(refuse("cannot render SVG paths: no drawing"));
  const canvas::Canvas& c = *parsed.canvas;
  const double w = metrics.width, h = metrics.height;
  // The canvas size is checked together with the metrics because it is the divisor of the view
  // scale below.
  if (!positiveFinite(c.W) || !positiveFinite(c.H) || !positiveFinite(w) || !positiveFinite(h) ||
      w > kMaxDimensionMM || h > kMaxDimensionMM) {
    return base::Unexpected(refuse("SVG needs finite, positive dimensions no larger than 5000 mm"));
  }
  // The difference is relative: 100.01 by 100 mm against a square viewBox passes, while a square
  // viewport against 200 by 100 (1 against 2) does not.
  if (metrics.aspect > 0 && !metrics.preserveNone && std::fabs(w / h - metrics.aspect) > 1e-4 * metrics.aspect) {
    return base::Unexpected(refuse(
        "SVG viewport and viewBox aspect ratios differ; make them match or set preserveAspectRatio=\"none\" "
        "before import"));
  }
  shapeCollector collector(w, h);
  // The reader's canvas may use a size of its own; this scale maps it to the metrics, the same w
  // and h the collector uses for flipping and bounds.
  c.RenderViewTo(collector, canvas::Identity.Scale(w / c.W, h / c.H));
  if (collector.err) return base::Unexpected(*collector.err);
  if (collector.elements.empty()) return base::Unexpected(refuse("SVG contains no visible paths to import"));
  // Moves the artwork so that its top-left corner is at (0, 0). Path commands are relative to
  // their element, so only the positions change.
  double minX = collector.elements[0].Position.X, minY = collector.elements[0].Position.Y;
  for (const models::Element& e : collector.elements) {
    minX = std::min(minX, e.Position.X);
    minY = std::min(minY, e.Position.Y);
  }
  for (models::Element& e : collector.elements) {
    e.Position.X -= minX;
    e.Position.Y -= minY;
  }
  return std::move(collector.elements);
}

}  // namespace folivant::svgimport
