// PDF and PostScript path operators.
#include "canvas/geom/path.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "base/fault.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/format.h"

namespace folivant::canvas {

namespace {

// Writes " v v ... op" pieces onto a string.
class OperatorWriter {
 public:
  // Holds a reference, so the string must outlive the writer; text already in it is kept.
  explicit OperatorWriter(std::string& out) : out_(out) {}
  void Nums(std::initializer_list<double> values, std::string_view op) {
    // An empty list leaves just a space and the operator, as closepath needs.
    for (double v : values) {
      out_ += ' ';
      AppendDec(out_, v);
    }
    out_ += ' ';
    out_ += op;
  }

 private:
  std::string& out_;
};

// The pieces without the first one's leading space.
std::string withoutLead(std::string s) {
  if (!s.empty()) s.erase(0, 1);
  return s;
}

// Segments other than arcs, shared by both writers.
bool writeCommon(OperatorWriter& w, const std::vector<double>& d, size_t i, bool ps) {
  const double cmd = d[i];
  if (cmd == MoveToCmd) {
    w.Nums({d[i + 1], d[i + 2]}, ps ? "moveto" : "m");
  } else if (cmd == LineToCmd) {
    w.Nums({d[i + 1], d[i + 2]}, ps ? "lineto" : "l");
  } else if (cmd == QuadToCmd) {
    // The start of a segment is the end point of the one before it, stored just ahead of that
    // segment's closing command value.
    const Point s = i == 0 ? Point{} : Point{d[i - 3], d[i - 2]};
    const Point c{d[i + 1], d[i + 2]}, e{d[i + 3], d[i + 4]};
    // The operators written here have no quadratic form, so the curve is raised to a cubic: (0,
    // 0), (3, 3), (6, 0) gives control points (2, 2) and (4, 2).
    auto [c1, c2] = quadraticToCubicBezier(s, c, e);
    w.Nums({c1.X, c1.Y, c2.X, c2.Y, e.X, e.Y}, ps ? "curveto" : "c");
  } else if (cmd == CubeToCmd) {
    w.Nums({d[i + 1], d[i + 2], d[i + 3], d[i + 4], d[i + 5], d[i + 6]}, ps ? "curveto" : "c");
  } else if (cmd == CloseCmd) {
    w.Nums({}, ps ? "closepath" : "h");
  } else {
    // Reached for arcs; nothing has been written yet, so the caller is free to write its own form.
    return false;
  }
  return true;
}

}  // namespace

std::string Path::ToPDF() const {
  std::string out;
  AppendPDF(out);
  return withoutLead(std::move(out));
}

void Path::AppendPDF(std::string& out) const {
  // An Empty path leaves out as it was, without even a separating space.
  if (Empty()) return;
  // Most paths have no arcs: those are written as they stand, without the
  // copy the replacement would make.
  bool arcs = false;
  for (size_t i = 0; i < d_.size() && !arcs; i += cmdLen(d_[i])) arcs = d_[i] == ArcToCmd;
  // Declared outside the branch because d below refers to its list for the whole loop.
  std::optional<Path> replaced;
  if (arcs) replaced = ReplaceArcs();
  const std::vector<double>& d = replaced ? replaced->Data() : d_;
  OperatorWriter w(out);
  for (size_t i = 0; i < d.size(); i += cmdLen(d[i])) {
    if (!writeCommon(w, d, i, false)) base::Panic("arcs should have been replaced");
  }
}

std::string Path::ToPS() const {
  if (Empty()) return "";
  constexpr double deg = 180.0 / std::numbers::pi;
  std::string out;
  OperatorWriter w(out);
  for (size_t i = 0; i < d_.size(); i += cmdLen(d_[i])) {
    if (writeCommon(w, d_, i, true)) continue;
    if (d_[i] != ArcToCmd) base::Panic("arcs should have been replaced");
    const Point s = i == 0 ? Point{} : Point{d_[i - 3], d_[i - 2]};
    const double rx = d_[i + 1], ry = d_[i + 2], phi = d_[i + 3];
    // Arcs are kept as ellipse operators, which want centre and angles instead of end points. A
    // half circle of radius 5 from (0, 0) to (10, 0) with sweep set writes 5 0 5 5 180 360 0
    // ellipse; without sweep the angles run 180 to 0 and the operator is ellipsen.
    auto [large, sweep] = toArcFlags(d_[i + 4]);
    const EllipseCenter c = ellipseToCenter(s, rx, ry, phi, large, sweep, {d_[i + 5], d_[i + 6]});
    w.Nums({c.Cx, c.Cy, rx, ry, c.Theta0 * deg, c.Theta1 * deg, phi * deg},
           sweep ? "ellipse" : "ellipsen");
  }
  return withoutLead(std::move(out));
}

}  // namespace folivant::canvas
