#include "canvas/geom/dash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/geom/curves.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/path_queries.h"

namespace folivant::canvas {

namespace {

bool drawsNothing(const std::vector<double>& pattern) {
  return pattern.size() == 1 && pattern[0] == 0.0;
}

// An odd pattern appended to itself, so dashes and gaps alternate by index.
std::vector<double> evenPattern(std::vector<double> pattern) {
  if (pattern.size() % 2 == 1) {
    const size_t n = pattern.size();
    pattern.reserve(2 * n);
    for (size_t k = 0; k < n; ++k) pattern.push_back(pattern[k]);
  }
  return pattern;
}

}  // namespace

DashPattern dashCanonical(double offset, std::vector<double> d) {
  if (!std::isfinite(offset)) offset = 0.0;
  if (d.empty()) return {{}, 0.0};

  // A zero-length element between two others merges them: a zero dash joins
  // the gaps around it, a zero gap the dashes. One pass that keeps looking
  // at the same position after a merge (linear, whatever the pattern holds).
  {
    std::vector<double> out;
    out.reserve(d.size());
    out.push_back(d[0]);
    size_t k = 1;
    while (k < d.size()) {
      if (k + 1 < d.size() && Equal(d[k], 0.0)) {
        out.back() += d[k + 1];
        k += 2;
      } else {
        out.push_back(d[k]);
        ++k;
      }
    }
    d = std::move(out);
  }

  if (Equal(d.front(), 0.0)) {
    if (d.size() < 3) return {{0.0}, 0.0};
    offset -= d[1];
    d.back() += d[1];
    d.erase(d.begin(), d.begin() + 2);
  }
  if (Equal(d.back(), 0.0)) {
    if (d.size() < 3) return {{}, 0.0};
    const double before = d[d.size() - 2];
    offset += before;
    d.front() += before;
    d.resize(d.size() - 2);
  }
  for (double v : d) {
    if (!std::isfinite(v) || v < 0.0 || Equal(v, 0.0)) return {{0.0}, 0.0};
  }
  while (d.size() % 2 == 0) {
    const size_t h = d.size() / 2;
    bool same = true;
    for (size_t k = 0; k < h && same; ++k) same = Equal(d[k], d[k + h]);
    if (!same) break;
    d.resize(h);
  }
  if (!std::isfinite(offset)) offset = 0.0;
  return {std::move(d), offset};
}

std::pair<int, double> dashStart(double offset, const std::vector<double>& d) {
  if (d.empty()) return {0, 0.0};
  if (!std::isfinite(offset)) offset = 0.0;
  double total = 0.0;
  for (double v : d) total += v;
  if (std::isfinite(total) && total > 0.0) {
    // Whole pattern lengths place the dashes alike; dropping them bounds the
    // walk below and keeps a negative offset within one pattern length.
    offset = std::fmod(offset, total);
  } else if (offset < 0.0) {
    offset = 0.0;  // no finite pattern length to measure back from
  }
  size_t i = 0;
  // At most about one round: the offset is below the pattern's length.
  for (size_t steps = 0; d[i] <= offset && steps < 2 * d.size() + 2; ++steps) {
    offset -= d[i];
    i = (i + 1) % d.size();
  }
  const double pos = offset >= 0.0 ? -offset : -(total + offset);
  return {static_cast<int>(i), pos};
}

DashCheck checkDash(const Path& p, double offset, const std::vector<double>& pattern) {
  DashPattern c = dashCanonical(offset, pattern);
  if (c.Pattern.empty()) return {{}, 0.0, true};
  if (drawsNothing(c.Pattern)) return {{}, 0.0, false};
  const std::vector<double> d = evenPattern(c.Pattern);
  const auto [i, pos] = dashStart(c.Offset, d);
  if (Length(p) <= d[i] - pos) return {{}, 0.0, i % 2 == 0};
  return {std::move(c.Pattern), c.Offset, true};
}

Path Dash(const Path& p, double offset, const std::vector<double>& pattern) {
  DashPattern c = dashCanonical(offset, pattern);
  if (c.Pattern.empty()) return p;
  if (drawsNothing(c.Pattern)) return Path();
  const std::vector<double> d = evenPattern(std::move(c.Pattern));
  const size_t n = d.size();
  const auto [i0, pos0] = dashStart(c.Offset, d);

  // Every dash costs two cuts; the walk also counts steps that cut nothing
  // (only possible while the position is not yet past the start).
  const size_t maxCuts = 2 * static_cast<size_t>(kMaxDashes);
  size_t cutsTotal = 0, steps = 0;
  const size_t maxSteps = maxCuts + 4 * n + 4;

  Path result;
  for (const Path& sp : p.Split()) {
    const double L = Length(sp);
    size_t i = static_cast<size_t>(i0);
    double pos = pos0;
    std::vector<double> cuts;
    while (pos + d[i] + Epsilon < L) {
      pos += d[i];
      if (pos > 0.0) {
        cuts.push_back(pos);
        if (++cutsTotal > maxCuts) return p;
      }
      i = (i + 1) % n;
      if (++steps > maxSteps) return p;
    }
    bool endInDash = i % 2 == 0;

    std::vector<Path> pieces = SplitAt(sp, cuts);
    if (pieces.empty()) continue;
    // Curve lengths are approximations: a cut the split walk placed past the
    // subpath's end made no piece. The pieces then stand for the first cuts
    // only, and the element in force at the end is the one before those cuts.
    const size_t count = pieces.size() - 1;
    if (count < cuts.size() && (cuts.size() - count) % 2 == 1) endInDash = !endInDash;

    const size_t first = ((count % 2 == 0) != endInDash) ? 1 : 0;
    Path dashes;
    for (size_t k = first; k + 1 < pieces.size(); k += 2) dashes.Append(pieces[k]);
    if (endInDash) {
      if (sp.Closed()) {
        // The dash through the start point of a closed subpath is one piece.
        Path joined = std::move(pieces.back());
        joined.Join(dashes);
        dashes = std::move(joined);
      } else {
        dashes.Append(pieces.back());
      }
    }
    result.Append(dashes);
  }
  return result;
}

// ---- splitting at arc-length positions ----------------------------------------------------------

namespace {

// The walk of SplitAt: the current piece, the pieces done, and the positions.
class Splitter {
 public:
  Splitter(const std::vector<double>& ts) : ts_(ts) {}

  bool more() const { return j_ < ts_.size(); }
  // The next position lies within (T, T + dT].
  bool inRange(double dT) const { return more() && T_ < ts_[j_] && ts_[j_] <= T_ + dT; }
  double local() const { return ts_[j_] - T_; }
  void finish(Point cut) {
    out_.push_back(std::move(q_));
    q_ = Path();
    q_.MoveTo(cut.X, cut.Y);
    ++j_;
    cutInSubpath_ = true;
  }

  std::vector<double> ts_;
  size_t j_ = 0;
  double T_ = 0.0;
  bool cutInSubpath_ = false;
  Path q_;
  std::vector<Path> out_;
};

constexpr double kDegrees = 180.0 / std::numbers::pi;

void splitLine(Splitter& w, Point start, Point end, bool close) {
  if (w.more()) {
    const double dT = end.Sub(start).Length();
    while (w.inRange(dT)) {
      const Point c = start.Interpolate(end, w.local() / dT);
      w.q_.LineTo(c.X, c.Y);
      w.finish(c);
    }
    w.T_ += dT;
  }
  // A Close stays one only while the piece holds its whole subpath.
  if (close && !w.cutInSubpath_) {
    w.q_.Close();
  } else {
    w.q_.LineTo(end.X, end.Y);
  }
}

void splitQuad(Splitter& w, Point p0, Point p1, Point p2) {
  if (!w.more()) {
    w.q_.QuadTo(p1.X, p1.Y, p2.X, p2.Y);
    return;
  }
  auto speed = [&](double t) { return quadraticBezierDeriv(p0, p1, p2, t).Length(); };
  const auto [inv, dT] = invSpeedPolynomialChebyshevApprox(20, gaussLegendre7, speed, 0.0, 1.0);
  double t0 = 0.0;
  while (w.inRange(dT)) {
    const double t = std::clamp(inv(w.local()), t0, 1.0);
    const double f = t0 < 1.0 ? (t - t0) / (1.0 - t0) : 1.0;
    const QuadSplit s = quadraticBezierSplit(p0, p1, p2, f);
    w.q_.QuadTo(s.Q1.X, s.Q1.Y, s.Q2.X, s.Q2.Y);
    w.finish(s.Q2);
    p0 = s.R0, p1 = s.R1, p2 = s.R2;
    t0 = t;
  }
  if (!Equal(t0, 1.0)) w.q_.QuadTo(p1.X, p1.Y, p2.X, p2.Y);
  w.T_ += dT;
}

void splitCube(Splitter& w, Point p0, Point p1, Point p2, Point p3) {
  if (!w.more()) {
    w.q_.CubeTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
    return;
  }
  auto speed = [&](double t) { return cubicBezierDeriv(p0, p1, p2, p3, t).Length(); };
  const int N = 20 + 20 * cubicBezierNumInflections(p0, p1, p2, p3);
  const auto [inv, dT] = invSpeedPolynomialChebyshevApprox(N, gaussLegendre7, speed, 0.0, 1.0);
  double t0 = 0.0;
  while (w.inRange(dT)) {
    const double t = std::clamp(inv(w.local()), t0, 1.0);
    const double f = t0 < 1.0 ? (t - t0) / (1.0 - t0) : 1.0;
    const CubicSplit s = cubicBezierSplit(p0, p1, p2, p3, f);
    w.q_.CubeTo(s.Q1.X, s.Q1.Y, s.Q2.X, s.Q2.Y, s.Q3.X, s.Q3.Y);
    w.finish(s.Q3);
    p0 = s.R0, p1 = s.R1, p2 = s.R2, p3 = s.R3;
    t0 = t;
  }
  if (!Equal(t0, 1.0)) w.q_.CubeTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
  w.T_ += dT;
}

void splitArc(Splitter& w, Point start, const double* a, Point end) {
  const double rx = a[1], ry = a[2], phi = a[3];
  const auto [large, sweep] = toArcFlags(a[4]);
  if (!w.more()) {
    w.q_.ArcTo(rx, ry, phi * kDegrees, large, sweep, end.X, end.Y);
    return;
  }
  const EllipseCenter c = ellipseToCenter(start, rx, ry, phi, large, sweep, end);
  auto speed = [&](double th) { return ellipseDeriv(rx, ry, 0.0, true, th).Length(); };
  const auto [inv, dT] =
      invSpeedPolynomialChebyshevApprox(10, gaussLegendre7, speed, c.Theta0, c.Theta1);
  const bool forward = c.Theta1 >= c.Theta0;
  double ths = c.Theta0;
  bool restLarge = large;
  while (w.inRange(dT)) {
    // The approximation may answer slightly out of order: keep each cut
    // within the arc still ahead, in the direction of travel.
    double th = inv(w.local());
    th = forward ? std::clamp(th, ths, c.Theta1) : std::clamp(th, c.Theta1, ths);
    if (th == ths) {
      w.finish(w.q_.Pos());  // at or before the previous cut: nothing to draw
      continue;
    }
    EllipseSplitResult s = ellipseSplit(rx, ry, phi, c.Cx, c.Cy, ths, c.Theta1, th);
    if (!s.Ok) {
      s.Mid = EllipsePos(rx, ry, phi, c.Cx, c.Cy, th);
      s.Large0 = std::fabs(th - ths) > std::numbers::pi;
      s.Large1 = !s.Large0 && std::fabs(c.Theta1 - th) > std::numbers::pi;
    }
    w.q_.ArcTo(rx, ry, phi * kDegrees, s.Large0, sweep, s.Mid.X, s.Mid.Y);
    w.finish(s.Mid);
    restLarge = s.Large1;
    ths = th;
  }
  if (!Equal(c.Theta1, ths)) w.q_.ArcTo(rx, ry, phi * kDegrees, restLarge, sweep, end.X, end.Y);
  w.T_ += dT;
}

}  // namespace

std::vector<Path> SplitAt(const Path& p, std::vector<double> ts) {
  if (ts.empty()) return {p};
  std::erase_if(ts, [](double t) { return std::isnan(t); });
  std::sort(ts.begin(), ts.end());
  if (!ts.empty() && ts.front() == 0.0) ts.erase(ts.begin());

  Splitter w(ts);
  const std::vector<double>& data = p.Data();
  if (!data.empty() && data[0] == MoveToCmd) w.q_.MoveTo(data[1], data[2]);

  bool firstSubpath = true;
  for (const Path& sp : p.Split()) {
    const std::vector<double>& s = sp.Data();
    w.cutInSubpath_ = false;
    Point start;
    for (size_t i = 0; i < s.size(); i += static_cast<size_t>(cmdLen(s[i]))) {
      const double cmd = s[i];
      const int n = cmdLen(cmd);
      const Point end{s[i + n - 3], s[i + n - 2]};
      if (cmd == MoveToCmd) {
        if (!firstSubpath) w.q_.MoveTo(end.X, end.Y);
      } else if (cmd == LineToCmd || cmd == CloseCmd) {
        splitLine(w, start, end, cmd == CloseCmd);
      } else if (cmd == QuadToCmd) {
        splitQuad(w, start, {s[i + 1], s[i + 2]}, end);
      } else if (cmd == CubeToCmd) {
        splitCube(w, start, {s[i + 1], s[i + 2]}, {s[i + 3], s[i + 4]}, end);
      } else if (cmd == ArcToCmd) {
        splitArc(w, start, &s[i], end);
      }
      start = end;
    }
    firstSubpath = false;
  }
  if (w.q_.Data().size() > 4) w.out_.push_back(std::move(w.q_));
  return std::move(w.out_);
}

// ---- markers ------------------------------------------------------------------------------------

std::vector<Path> Markers(const Path& p, const std::optional<Path>& first,
                          const std::optional<Path>& mid, const std::optional<Path>& last,
                          bool align) {
  const std::vector<Point> coords = p.Coords();
  const std::vector<Point> dirs = align ? CoordDirections(p) : std::vector<Point>{};
  std::vector<Path> out;
  for (size_t k = 0; k < coords.size(); ++k) {
    const std::optional<Path>& marker = k == 0 ? first : (k + 1 == coords.size() ? last : mid);
    if (!marker) continue;
    Matrix m = Identity.Translate(coords[k].X, coords[k].Y);
    if (align && k < dirs.size()) m = m.Rotate(dirs[k].Angle() * kDegrees);
    Path placed = *marker;
    placed.Transform(m);
    out.push_back(std::move(placed));
  }
  return out;
}

}  // namespace folivant::canvas
