// RenderPath: one path with a style under a view, as page operators.
//
// A stroke is left to PDF's own stroking when PDF can draw it the same way:
// the join has a PDF equivalent and the view is a similarity (so a circle
// pen stays a circle). The width then grows by the view's scale and the
// dash pattern, counted in stroke widths, becomes lengths. Any other stroke
// is outlined here (dashed, then stroked by the geometry) and the outline
// filled in the stroke paint; the page's line state is not touched then.
//
// A path marked to keep its own units (Style::OwnUnits) and only filled
// with a colour is written as it stands under a "cm" of its view, inside
// q/Q, its rectangles as "re": the colour is chosen before the q, so the
// page's colour state is the same after Q.
//
// Hatch paints have no PDF form: their tiles are built as geometry, as the
// raster renderer does, and filled with the hatch's own paint. The path
// goes to operator text once and serves both fill and stroke.
#include <algorithm>
#include <cmath>

#include "canvas/geom/dash.h"
#include "canvas/geom/format.h"
#include "canvas/geom/path_queries.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas::pdfwriter {
namespace {

// How far an opaque crisp fill reaches beyond its edges, in millimetres:
// about a pixel of a page shown at screen sizes.
constexpr double kCrispOverlap = 0.125;

bool hasDrawing(const Path& p) {
  const std::vector<double>& d = p.Data();
  for (size_t i = 0; i < d.size(); i += cmdLen(d[i])) {
    if (d[i] != MoveToCmd) return true;
  }
  return false;
}

// A pattern PDF takes as it is: lengths finite and not negative, with a
// positive sum. Others go through the geometry's dash check.
bool plainDashes(const std::vector<double>& d) {
  double sum = 0;
  for (double v : d) {
    if (!std::isfinite(v) || v < 0) return false;
    sum += v;
  }
  return d.empty() || (sum > 0 && std::isfinite(sum));
}

// A path as viewed and its operators, kept by each thread from one path
// to the next; busy while a path uses it.
struct scratch {
  Path viewed;
  std::string ops;
  bool busy = false;
};

class scratchUse {
 public:
  explicit scratchUse(scratch& s) : s_(s) { s_.busy = true; }
  ~scratchUse() {
    s_.busy = false;
    // A rare long path's room is not kept.
    if (s_.ops.capacity() > kKeptBytes) std::string().swap(s_.ops);
    if (s_.viewed.Data().capacity() > kKeptBytes / sizeof(double)) s_.viewed = Path();
  }
  scratchUse(const scratchUse&) = delete;
  scratchUse& operator=(const scratchUse&) = delete;

 private:
  static constexpr size_t kKeptBytes = 64 << 10;
  scratch& s_;
};

Path strokeOutline(const Path& path, const Style& style) {
  Path p = path;
  if (!style.Dashes.empty()) {
    auto [offset, d] = ScaleDash(style.StrokeWidth, style.DashOffset, style.Dashes);
    p = Dash(p, offset, d);
  }
  return Stroke(p, style.StrokeWidth, style.StrokeCapper, style.StrokeJoiner, Tolerance);
}

// Whether the path goes to the page in its own units (see the top).
bool inOwnUnits(const Style& style, const Matrix& view) {
  if (!style.OwnUnits || !style.Fill.IsColor() || style.HasStroke()) return false;
  for (const auto& row : view.m) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return std::abs(view.Det()) > Epsilon;
}

// The path as " x y w h re" pieces when every subpath is a closed
// rectangle drawn from a corner along x first (re's own order); false, and
// nothing written, otherwise.
bool appendRectangles(const Path& path, std::string& ops) {
  const std::vector<double>& d = path.Data();
  if (d.size() % 20 != 0) return false;
  for (size_t i = 0; i < d.size(); i += 20) {
    const double x0 = d[i + 1], y0 = d[i + 2], x1 = d[i + 5], y1 = d[i + 10];
    if (d[i] != MoveToCmd || d[i + 4] != LineToCmd || d[i + 8] != LineToCmd || d[i + 12] != LineToCmd ||
        d[i + 16] != CloseCmd || d[i + 6] != y0 || d[i + 9] != x1 || d[i + 13] != x0 || d[i + 14] != y1) {
      return false;
    }
  }
  for (size_t i = 0; i < d.size(); i += 20) {
    const double x0 = d[i + 1], y0 = d[i + 2], x1 = d[i + 5], y1 = d[i + 10];
    for (double v : {x0, y0, x1 - x0, y1 - y0}) {
      ops += ' ';
      AppendDec(ops, v);
    }
    ops += " re";
  }
  return true;
}

void fillInOwnUnits(pdfPageWriter& pw, const Path& path, const Style& style, const Matrix& view,
                    std::string& ops) {
  ops.clear();
  if (!appendRectangles(path, ops)) {
    path.AppendPDF(ops);
    // "f" closes the last subpath itself.
    if (ops.size() > 2 && ops.back() == 'h') ops.resize(ops.size() - 2);
  }
  if (ops.empty()) return;
  pw.SetFill(style.Fill, view);
  pw.put(" q");
  pw.num(view[0][0]);
  pw.num(view[1][0]);
  pw.num(view[0][1]);
  pw.num(view[1][1]);
  pw.num(view[0][2]);
  pw.num(view[1][2]);
  pw.put(" cm");
  pw.put(ops);
  pw.put(style.FillRule == EvenOdd ? " f* Q" : " f Q");
}

}  // namespace

void renderPath(Renderer& r, pdfPageWriter& pw, const Path& path, const Style& in,
                const Matrix& view) {
  // Nothing to paint: no operator at all.
  if (!hasDrawing(path)) return;
  pw.SetBlend(in.Blend);
  Style style = in;
  style.Fill = normalizePaint(style.Fill);
  style.Stroke = normalizePaint(style.Stroke);

  const bool native =
      !style.Stroke.IsPattern() && nativeJoiner(style.StrokeJoiner) && view.IsSimilarity();
  if (native) {
    style.StrokeWidth *= std::sqrt(std::abs(view.Det()));
    auto [offset, d] = ScaleDash(style.StrokeWidth, style.DashOffset, style.Dashes);
    style.DashOffset = offset;
    style.Dashes = std::move(d);
  }

  // The viewed path and its operators are built in the thread's room for
  // them, kept from path to path; a hatch's tiles, drawn from within a
  // path's fill, take rooms of their own.
  thread_local scratch kept;
  scratch own;
  scratch& room = kept.busy ? own : kept;
  const scratchUse use(room);
  if (inOwnUnits(style, view)) {
    fillInOwnUnits(pw, path, style, view, room.ops);
    return;
  }
  Path& viewed = path.CopyTo(room.viewed);
  viewed.Transform(view);
  std::string& ops = room.ops;  // each operator led by a space
  ops.clear();
  viewed.AppendPDF(ops);
  if (ops.empty()) return;
  bool closed = false;
  if (ops.size() > 2 && ops.back() == 'h') {
    ops.resize(ops.size() - 2);
    closed = true;
  }
  const std::string_view suffix = style.FillRule == EvenOdd ? "*" : "";

  const bool hasFill = style.HasFill();
  bool hasStroke = style.HasStroke();
  if (hasStroke && native && !plainDashes(style.Dashes)) {
    const DashCheck c = checkDash(viewed, style.DashOffset, style.Dashes);
    hasStroke = c.Draw;
    style.Dashes = c.Pattern;
    style.DashOffset = c.Offset;
  }

  // Paints with paint through select (SetFill or SetStroke), then state
  // (the line state), then the operators ops: once, or once for each part
  // of a gradient of many stops.
  auto paintWith = [&](const Paint& paint, void (pdfPageWriter::*select)(const Paint&, const Matrix&),
                       std::string_view operators, const auto& state) {
    const std::vector<std::shared_ptr<Gradient>> parts =
        paint.Gradient ? gradientParts(*paint.Gradient) : std::vector<std::shared_ptr<Gradient>>{};
    if (parts.empty()) {
      (pw.*select)(paint, view);
      state();
      pw.put(operators);
      return;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      pw.shadeToEnd = i == 0;
      (pw.*select)(Paint::FromGradient(parts[i]), view);
      state();
      pw.put(operators);
    }
    pw.shadeToEnd = true;
  };
  const auto none = [] {};
  auto fill = [&] {
    if (style.Fill.IsPattern()) {
      Paint::FromPattern(style.Fill.Transform(view)).RenderTo(r, viewed);
      return;
    }
    const size_t at = ops.size();
    ops += " f";
    ops += suffix;
    paintWith(style.Fill, &pdfPageWriter::SetFill, ops, none);
    ops.resize(at);
  };
  auto lineState = [&] {
    pw.SetLineWidth(style.StrokeWidth);
    pw.SetLineCap(style.StrokeCapper);
    pw.SetLineJoin(style.StrokeJoiner);
    pw.SetDashes(style.DashOffset, style.Dashes);
  };

  if (hasStroke && !native) {
    if (hasFill) fill();
    Path outline = strokeOutline(path, style);
    outline.Transform(view);
    if (style.Stroke.IsPattern()) {
      Paint::FromPattern(style.Stroke.Transform(view)).RenderTo(r, outline);
      return;
    }
    const std::string o = outline.ToPDF();
    if (o.empty()) return;
    paintWith(style.Stroke, &pdfPageWriter::SetFill, " " + o + " f", none);
  } else if (hasFill && !hasStroke && style.Crisp && style.Fill.IsColor() && style.Fill.Color.A == 255) {
    // Crisp edges: viewers smooth every edge, so shapes that abut leave a
    // seam of the page showing between them. Each opaque crisp fill is also
    // outlined in its own colour, reaching under its neighbours by what
    // covers a viewer's pixel at screen sizes (a quarter of the shape's
    // narrower side at most, so thin shapes stay thin).
    const Rect b = Bounds(viewed);
    const double reach = std::min(kCrispOverlap, std::min(b.W(), b.H()) / 4);
    pw.SetFill(style.Fill, view);
    pw.SetStroke(style.Fill, view);
    pw.SetLineWidth(std::isfinite(reach) && reach > 0 ? 2 * reach : 0);
    pw.SetDashes(0, {});
    pw.put(ops);
    pw.put(closed ? " b" : " B");
    pw.put(suffix);
  } else if (hasFill && !hasStroke) {
    fill();
  } else if (hasStroke && !hasFill) {
    paintWith(style.Stroke, &pdfPageWriter::SetStroke, ops + (closed ? " s" : " S"), lineState);
  } else if (hasFill && hasStroke && style.Fill.IsColor() && style.Stroke.IsColor() &&
             style.Fill.Color.A == 255 && style.Stroke.Color.A == 255) {
    // One operator only for opaque paints: a path filled and stroked at
    // once is a knockout in PDF, so a translucent stroke would show the
    // page, not the fill, beneath it.
    pw.SetFill(style.Fill, view);
    pw.SetStroke(style.Stroke, view);
    lineState();
    pw.put(ops);
    pw.put(closed ? " b" : " B");
    pw.put(suffix);
  } else if (hasFill && hasStroke) {
    fill();
    paintWith(style.Stroke, &pdfPageWriter::SetStroke, ops + (closed ? " s" : " S"), lineState);
  }
}

}  // namespace folivant::canvas::pdfwriter
