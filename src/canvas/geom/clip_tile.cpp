// FastClip, Clip, CutToBox, TileRectangle and Tile.
#include "canvas/geom/clip_tile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/path_queries.h"

namespace folivant::canvas {

namespace {

Rect ordered(double x0, double y0, double x1, double y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

void put(std::vector<double>& w, double cmd, Point p) { w.insert(w.end(), {cmd, p.X, p.Y, cmd}); }

// A Close follows the MoveTo at i before the next MoveTo or the end.
bool closesAfter(const std::vector<double>& d, size_t i) {
  for (i += static_cast<size_t>(cmdLen(d[i])); i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    if (d[i] == MoveToCmd) return false;
    if (d[i] == CloseCmd) return true;
  }
  return false;
}

}  // namespace

Path FastClip(const Path& path, double x0, double y0, double x1, double y1) {
  const std::vector<double>& d = path.Data();
  if (d.size() <= 4) return {};
  const Rect r = ordered(x0, y0, x1, y1);
  auto code = [&r](Point p) { return cohenSutherlandOutcode(r, p, 0); };

  std::vector<double> w;
  int e = 0;
  bool pending = false, closedSub = false;
  Point s, start, l;  // segment start, start of the written subpath, last written end
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point p{d[i + n - 3], d[i + n - 2]};
    const int u = code(p);
    if (cmd == MoveToCmd) {
      e = u;
      closedSub = closesAfter(d, i);
      pending = true;
    } else {
      e &= u;
      if (cmd == QuadToCmd) {
        e &= code({d[i + 1], d[i + 2]});
      } else if (cmd == CubeToCmd) {
        e &= code({d[i + 1], d[i + 2]}) & code({d[i + 3], d[i + 4]});
      } else if (cmd == ArcToCmd) {
        const double rx = d[i + 1], ry = d[i + 2];
        auto [large, sweep] = toArcFlags(d[i + 4]);
        const EllipseCenter c = ellipseToCenter(s, rx, ry, d[i + 3], large, sweep, p);
        e &= code({c.Cx - rx, c.Cy - ry}) & code({c.Cx + rx, c.Cy + ry});
      }
      if (cmd != CloseCmd) {
        if (e == 0) {
          if (pending) {
            put(w, MoveToCmd, s);
            start = s;
            pending = false;
          } else if (!(s == l)) {
            put(w, LineToCmd, s);
          }
          w.insert(w.end(), d.begin() + static_cast<std::ptrdiff_t>(i),
                   d.begin() + static_cast<std::ptrdiff_t>(i + n));
          e = u;
          l = p;
        } else if (pending && !closedSub) {
          e = u;
        }
      } else {
        if (!pending) {
          if (e == 0 && !(s == l)) put(w, LineToCmd, s);
          if (!(start == p)) put(w, LineToCmd, p);
          put(w, CloseCmd, start);
        }
        pending = true;
      }
    }
    s = p;
    i += n;
  }
  return Path::FromData(std::move(w));
}

Path Clip(const Path& path, double x0, double y0, double x1, double y1) {
  const std::vector<double>& d = path.Data();
  if (d.size() <= 4) return {};
  const Rect r = ordered(x0, y0, x1, y1);

  std::vector<double> w;
  // The section: the segments since the last MoveTo or Close, and the runs
  // written for them (positions of their MoveTos in w).
  std::vector<size_t> runs;
  bool allVisible = true, runOpen = false;
  Point last;  // the last written point
  auto newSection = [&]() {
    runs.clear();
    allVisible = true;
    runOpen = false;
  };
  Point q;
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point p{d[i + n - 3], d[i + n - 2]};
    if (cmd == QuadToCmd || cmd == CubeToCmd || cmd == ArcToCmd) base::Panic("not implemented");
    if (cmd == MoveToCmd) {
      // A new subpath never continues the runs of the one before.
      newSection();
    } else {
      const LineClip c = cohenSutherlandLineClip(r, q, p, 0);
      const bool visible = c.Visible && !(c.A == c.B);
      if (visible) {
        if (!runOpen || !(c.A == last)) {
          runs.push_back(w.size());
          put(w, MoveToCmd, c.A);
        }
        put(w, LineToCmd, c.B);
        last = c.B;
        runOpen = true;
      } else {
        runOpen = false;
        allVisible = false;
      }
      if (cmd == CloseCmd) {
        if (!runs.empty()) {
          const Point first{w[runs.front() + 1], w[runs.front() + 2]};
          if (allVisible && runs.size() == 1 && last == first) {
            w[w.size() - 4] = CloseCmd;
            w.back() = CloseCmd;
          } else if (visible && runs.size() > 1 && last == first) {
            // The run that ends at the subpath's start continues into the
            // run that began there.
            std::vector<double> joined(w.begin() + static_cast<std::ptrdiff_t>(runs.back()), w.end());
            joined.insert(joined.end(), w.begin() + static_cast<std::ptrdiff_t>(runs.front() + 4),
                          w.begin() + static_cast<std::ptrdiff_t>(runs.back()));
            w.resize(runs.front());
            w.insert(w.end(), joined.begin(), joined.end());
          }
        }
        newSection();
      }
    }
    q = p;
    i += n;
  }
  return Path::FromData(std::move(w));
}

base::Result<std::vector<Matrix>> TileRectangle(const Rect& clip, const Rect& src, const Matrix& cell) {
  const Matrix inv = cell.Inv();
  const Point corners[4] = {inv.Dot({clip.X0, clip.Y0}), inv.Dot({clip.X1, clip.Y0}),
                            inv.Dot({clip.X1, clip.Y1}), inv.Dot({clip.X0, clip.Y1})};
  double minX = corners[0].X, minY = corners[0].Y, maxX = minX, maxY = minY;
  for (const Point& c : corners) {
    minX = std::min(minX, c.X);
    minY = std::min(minY, c.Y);
    maxX = std::max(maxX, c.X);
    maxY = std::max(maxY, c.Y);
  }
  const Rect s = src.Transform(inv);

  const double j0 = std::floor(minY - s.Y1 + 1), jEnd = maxY - s.Y0;
  const double i0 = std::floor(minX - s.X1 + 1), iEnd = maxX - s.X0;
  const double nj = jEnd > j0 ? std::ceil(jEnd - j0) : 0;
  const double ni = iEnd > i0 ? std::ceil(iEnd - i0) : 0;
  const double cells = nj * ni;
  if (cells > static_cast<double>(kMaxTiles)) {
    return base::Unexpected(base::Errorf("tiling needs %.0f lattice cells, more than the limit of %d",
                                         cells, kMaxTiles));
  }
  std::vector<Matrix> out;
  for (double j = j0; j < jEnd; ++j) {
    for (double i = i0; i < iEnd; ++i) {
      const Point t = cell.Dot({i, j});
      if (src.Translate(t.X, t.Y).Overlaps(clip)) out.push_back(cell.Mul(Identity.Translate(i, j)));
    }
  }
  return out;
}

base::Result<Path> Tile(const Path& p, const Path& clip, const Matrix& cell) {
  FV_ASSIGN_OR_RETURN(std::vector<Matrix> ms, TileRectangle(FastBounds(clip), FastBounds(p), cell));
  Path tiled;
  for (const Matrix& m : ms) {
    Path copy = p;
    const Point t = m.Pos();
    tiled.Append(copy.Translate(t.X, t.Y));
  }
  return And(tiled, clip);
}

}  // namespace folivant::canvas

// ---- CutToBox ---------------------------------------------------------------------------

namespace folivant::canvas {

namespace {

// How often a curve is halved at most, and how many pieces one path may be
// cut into before the rest goes through whole: halving a curve that crosses
// the box keeps about three pieces per level near it, so neither is reached
// by anything finite.
constexpr int kMaxCutDepth = 64;
constexpr int64_t kMaxCutPieces = 1 << 16;

class Cutter {
 public:
  explicit Cutter(const Rect& box) : box_(box), span_(4.0 * std::max(box.W(), box.H())) {}

  Path Run(const Path& in) {
    const std::vector<double>& d = in.Data();
    for (size_t i = 0; i < d.size();) {
      const double cmd = d[i];
      const size_t n = static_cast<size_t>(cmdLen(cmd));
      const Point e{d[i + n - 3], d[i + n - 2]};
      if (cmd == MoveToCmd) {
        const Point c = clamp(e);
        out_.MoveTo(c.X, c.Y);
        cur_ = start_ = e;
      } else if (cmd == LineToCmd) {
        line(e);
      } else if (cmd == QuadToCmd) {
        const Point q[4] = {cur_, {d[i + 1], d[i + 2]}, e, {}};
        curve(q, 3, 0);
      } else if (cmd == CubeToCmd) {
        const Point q[4] = {cur_, {d[i + 1], d[i + 2]}, {d[i + 3], d[i + 4]}, e};
        curve(q, 4, 0);
      } else if (cmd == ArcToCmd) {
        auto [large, sweep] = toArcFlags(d[i + 4]);
        arc(d[i + 1], d[i + 2], d[i + 3], large, sweep, e);
      } else if (cmd == CloseCmd) {
        line(start_);
        out_.Close();
        cur_ = start_;
      }
      i += n;
    }
    return std::move(out_);
  }

 private:
  Point clamp(Point p) const {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return p;
    return {std::clamp(p.X, box_.X0, box_.X1), std::clamp(p.Y, box_.Y0, box_.Y1)};
  }

  void lineTo(Point p) { out_.LineTo(p.X, p.Y); }

  // The line from cur_ to b, split where it crosses a side, each piece's
  // ends clamped. A piece outside moves onto the side it lies beyond, where
  // it crosses a leftward ray from a point inside exactly when the piece
  // did; a piece above or below crosses none, before and after.
  void line(Point b) {
    const Point a = cur_;
    cur_ = b;
    double ts[4];
    int k = 0;
    auto cross = [&](double from, double to, double at) {
      if ((from < at && at < to) || (to < at && at < from)) ts[k++] = (at - from) / (to - from);
    };
    cross(a.X, b.X, box_.X0);
    cross(a.X, b.X, box_.X1);
    cross(a.Y, b.Y, box_.Y0);
    cross(a.Y, b.Y, box_.Y1);
    std::sort(ts, ts + k);
    for (int j = 0; j < k; ++j) lineTo(clamp(a.Add(b.Sub(a).Mul(ts[j]))));
    lineTo(clamp(b));
  }

  // A quadratic (n = 3) or cubic (n = 4) from q[0]. A curve inside the
  // control points' box that lies wholly beyond the box makes a closed loop
  // with its control polygon that goes round no point of it, so the polygon
  // may stand in for it.
  void curve(const Point (&q)[4], int n, int depth) {
    Rect b{q[0].X, q[0].Y, q[0].X, q[0].Y};
    for (int j = 1; j < n; ++j) b = b.AddPoint(q[j]);
    if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) ||
        !std::isfinite(b.Y1)) {
      whole(q, n);
      return;
    }
    if (b.X1 < box_.X0 || b.X0 > box_.X1 || b.Y1 < box_.Y0 || b.Y0 > box_.Y1) {
      for (int j = 1; j < n; ++j) line(q[j]);
      return;
    }
    if (std::max(b.W(), b.H()) <= span_ || depth >= kMaxCutDepth || pieces_ >= kMaxCutPieces) {
      whole(q, n);
      return;
    }
    ++pieces_;
    if (n == 3) {
      const QuadSplit s = quadraticBezierSplit(q[0], q[1], q[2], 0.5);
      curve({s.Q0, s.Q1, s.Q2, {}}, 3, depth + 1);
      curve({s.R0, s.R1, s.R2, {}}, 3, depth + 1);
    } else {
      const CubicSplit s = cubicBezierSplit(q[0], q[1], q[2], q[3], 0.5);
      curve({s.Q0, s.Q1, s.Q2, s.Q3}, 4, depth + 1);
      curve({s.R0, s.R1, s.R2, s.R3}, 4, depth + 1);
    }
  }

  // The curve as it is, joined to the clamped lines around it by a line
  // from each clamped end to the real one (which stays beyond the box, in
  // the region of the real end).
  void whole(const Point (&q)[4], int n) {
    lineTo(q[0]);
    if (n == 3) {
      out_.QuadTo(q[1].X, q[1].Y, q[2].X, q[2].Y);
    } else {
      out_.CubeTo(q[1].X, q[1].Y, q[2].X, q[2].Y, q[3].X, q[3].Y);
    }
    cur_ = q[n - 1];
    lineTo(clamp(cur_));
  }

  // An arc from cur_ to e: cut into pieces of at most 90°, each handled as
  // a curve is, its control polygon being the two tangents at its ends
  // (which meet at the apex). Pieces stay arcs, so a circle far larger than
  // the box keeps its true rim where it crosses the box.
  void arc(double rx, double ry, double phi, bool large, bool sweep, Point e) {
    const Point s = cur_;
    const double lambda = ellipseRadiiCorrection(s, rx, ry, phi, e);
    if (lambda > 1.0) {
      rx *= lambda;
      ry *= lambda;
    }
    const EllipseCenter c = ellipseToCenter(s, rx, ry, phi, large, sweep, e);
    const double delta = c.Theta1 - c.Theta0;
    if (!std::isfinite(c.Cx) || !std::isfinite(c.Cy) || !std::isfinite(delta) || !std::isfinite(rx) ||
        !std::isfinite(ry)) {
      line(e);
      return;
    }
    const arcShape a{rx, ry, phi, c.Cx, c.Cy, sweep};
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2.0) - 1e-9)));
    Point from = s;
    for (int k = 1; k <= n; ++k) {
      const double t0 = c.Theta0 + delta * (k - 1) / n, t1 = c.Theta0 + delta * k / n;
      const Point to = k == n ? e : EllipsePos(rx, ry, phi, c.Cx, c.Cy, t1);
      arcPiece(a, t0, t1, from, to, 0);
      from = to;
    }
    cur_ = e;
  }

  struct arcShape {
    double rx, ry, phi, cx, cy;
    bool sweep;
  };

  void arcPiece(const arcShape& a, double t0, double t1, Point p, Point q, int depth) {
    const double h = (t1 - t0) / 2.0, m = t0 + h;
    const double widen = 1.0 / std::cos(h);
    const Point apex = EllipsePos(a.rx * widen, a.ry * widen, a.phi, a.cx, a.cy, m);
    Rect b{p.X, p.Y, p.X, p.Y};
    b = b.AddPoint(apex).AddPoint(q);
    if (!std::isfinite(b.X0) || !std::isfinite(b.Y0) || !std::isfinite(b.X1) || !std::isfinite(b.Y1)) {
      cur_ = p;
      line(q);
      return;
    }
    if (b.X1 < box_.X0 || b.X0 > box_.X1 || b.Y1 < box_.Y0 || b.Y0 > box_.Y1) {
      cur_ = p;
      line(apex);
      line(q);
      return;
    }
    if (std::max(b.W(), b.H()) <= span_ || depth >= kMaxCutDepth || pieces_ >= kMaxCutPieces) {
      wholeArc(a, t0, t1, p, q);
      return;
    }
    ++pieces_;
    const Point mid = EllipsePos(a.rx, a.ry, a.phi, a.cx, a.cy, m);
    arcPiece(a, t0, m, p, mid, depth + 1);
    arcPiece(a, m, t1, mid, q, depth + 1);
  }

  // One arc piece as it is. Where the radius dwarfs the box, the piece spans
  // so small an angle that its cubic is exact to far below a pixel, and the
  // cubic flattens where the arc's own chord count would lose its precision.
  void wholeArc(const arcShape& a, double t0, double t1, Point p, Point q) {
    lineTo(p);
    if (std::max(a.rx, a.ry) <= 1e6 * span_) {
      out_.ArcTo(a.rx, a.ry, a.phi * 180.0 / std::numbers::pi, false, a.sweep, q.X, q.Y);
    } else {
      const double eta = std::fabs(t1 - t0);
      const double tanHalf = std::tan(eta / 2.0);
      const double alpha = std::sin(eta) * (std::sqrt(4.0 + 3.0 * tanHalf * tanHalf) - 1.0) / 3.0;
      const Point c1 = p.Add(ellipseDeriv(a.rx, a.ry, a.phi, a.sweep, t0).Mul(alpha));
      const Point c2 = q.Sub(ellipseDeriv(a.rx, a.ry, a.phi, a.sweep, t1).Mul(alpha));
      out_.CubeTo(c1.X, c1.Y, c2.X, c2.Y, q.X, q.Y);
    }
    cur_ = q;
    lineTo(clamp(q));
  }

  Rect box_;
  double span_;
  Path out_;
  Point cur_, start_;  // the input's current point and subpath start
  int64_t pieces_ = 0;
};

}  // namespace

Path CutToBox(const Path& p, const Rect& box) {
  if (p.Empty()) return p.Copy();
  return Cutter(ordered(box.X0, box.Y0, box.X1, box.Y1)).Run(p);
}

}  // namespace folivant::canvas
