// Path transforms, the segment-replacement walk, subpaths, reversal and the
// older segment list.
#include "canvas/geom/path.h"

#include <cmath>
#include <numbers>

#include "base/fault.h"
#include "canvas/geom/flatten.h"
#include "canvas/geom/log_sink.h"

namespace folivant::canvas {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;

bool hasArcs(const std::vector<double>& d) {
  for (size_t i = 0; i < d.size(); i += cmdLen(d[i])) {
    if (d[i] == ArcToCmd) return true;
  }
  return false;
}

}  // namespace

Path& Path::Transform(const Matrix& m) {
  // The image of an ellipse under a singular linear map is a line segment:
  // no arc form exists, so such arcs become their cubic Béziers first.
  if (std::fabs(m.Det()) <= Epsilon && hasArcs(d_)) *this = std::move(*this).ReplaceArcs();
  const bool mirrors = m.Det() < 0.0;
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    auto map = [&](size_t k) {
      const Point q = m.Dot({d_[k], d_[k + 1]});
      d_[k] = q.X;
      d_[k + 1] = q.Y;
    };
    if (cmd == QuadToCmd) {
      map(i + 1);
    } else if (cmd == CubeToCmd) {
      map(i + 1);
      map(i + 3);
    } else if (cmd == ArcToCmd) {
      const double rx = d_[i + 1], ry = d_[i + 2], phi = d_[i + 3];
      auto [large, sweep] = toArcFlags(d_[i + 4]);
      // Points p of the image ellipse (relative to its centre) satisfy
      // pᵀ·Q·p = 1 with Q = inv(m2)ᵀ·D·inv(m2); its eigenvectors are the axes.
      const Matrix m2 = m.Rotate(phi * kDegPerRad);
      const Matrix inv = m2.Inv();
      const Matrix Q = inv.T().Mul(Identity.Scale(1.0 / (rx * rx), 1.0 / (ry * ry))).Mul(inv);
      const Eigen2 e = Q.Eigen();
      double rx2 = 1.0 / std::sqrt(e.L1), ry2 = 1.0 / std::sqrt(e.L2);
      double phi2 = e.E1.Angle();
      if (ry2 > rx2) {
        std::swap(rx2, ry2);
        phi2 = e.E2.Angle();
      }
      phi2 = angleNorm(phi2);
      if (phi2 >= std::numbers::pi) phi2 -= std::numbers::pi;
      if (mirrors) sweep = !sweep;
      d_[i + 1] = rx2;
      d_[i + 2] = ry2;
      d_[i + 3] = phi2;
      d_[i + 4] = fromArcFlags(large, sweep);
    }
    map(i + n - 3);
    i += n;
  }
  return *this;
}

Path& Path::Translate(double x, double y) { return Transform(Identity.Translate(x, y)); }
Path& Path::Scale(double sx, double sy) { return Transform(Identity.Scale(sx, sy)); }
Path& Path::Rotate(double degrees) { return Transform(Identity.Rotate(degrees)); }

Path& Path::TransformFunc(const std::function<Point(Point)>& f) {
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    if (cmd == ArcToCmd) base::Panic("not implemented");
    auto map = [&](size_t k) {
      const Point q = f({d_[k], d_[k + 1]});
      d_[k] = q.X;
      d_[k + 1] = q.Y;
    };
    if (cmd == QuadToCmd) {
      map(i + 1);
    } else if (cmd == CubeToCmd) {
      map(i + 1);
      map(i + 3);
    }
    map(i + n - 3);
    i += n;
  }
  return *this;
}

bool Path::IsFlat() const {
  for (size_t i = 0; i < d_.size(); i += cmdLen(d_[i])) {
    const double cmd = d_[i];
    if (cmd != MoveToCmd && cmd != LineToCmd && cmd != CloseCmd) return false;
  }
  return true;
}

namespace {

// The walk itself: nullopt when no segment was replaced.
std::optional<Path> replaceWalk(const Path& src, const Path::LineFunc& line,
                                const Path::QuadFunc& quad, const Path::CubeFunc& cube,
                                const Path::ArcFunc& arc) {
  std::optional<Path> out;
  const std::vector<double>* d = &src.Data();
  for (size_t i = 0; i < d->size();) {
    const std::vector<double>& v = *d;
    const double cmd = v[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point start = i == 0 ? Point{} : Point{v[i - 3], v[i - 2]};
    const Point end{v[i + n - 3], v[i + n - 2]};
    std::optional<Path> q;
    if ((cmd == LineToCmd || cmd == CloseCmd) && line) {
      q = line(start, end);
    } else if (cmd == QuadToCmd && quad) {
      q = quad(start, {v[i + 1], v[i + 2]}, end);
    } else if (cmd == CubeToCmd && cube) {
      q = cube(start, {v[i + 1], v[i + 2]}, {v[i + 3], v[i + 4]}, end);
    } else if (cmd == ArcToCmd && arc) {
      auto [large, sweep] = toArcFlags(v[i + 4]);
      q = arc(start, v[i + 1], v[i + 2], v[i + 3], large, sweep, end);
    }
    if (!q) {
      i += n;
      continue;
    }
    if (!out) {
      out = src;  // the caller's path is never changed
      d = &out->Data();
    }
    std::vector<double>& w = out->MutableData();
    if (cmd == CloseCmd) q->Close();
    Path rest;
    rest.MoveTo(end.X, end.Y);
    rest.MutableData().insert(rest.MutableData().end(), w.begin() + static_cast<std::ptrdiff_t>(i + n),
                              w.end());
    w.resize(i);
    out->Join(*q);
    if (cmd != CloseCmd) out->LineTo(end.X, end.Y);
    const size_t resume = out->Data().size();
    out->Join(rest);
    i = resume;
  }
  return out;
}

}  // namespace

Path Path::replace(const LineFunc& line, const QuadFunc& quad, const CubeFunc& cube,
                   const ArcFunc& arc) const& {
  std::optional<Path> r = replaceWalk(*this, line, quad, cube, arc);
  return r ? std::move(*r) : *this;
}

Path Path::replace(const LineFunc& line, const QuadFunc& quad, const CubeFunc& cube,
                   const ArcFunc& arc) && {
  std::optional<Path> r = replaceWalk(*this, line, quad, cube, arc);
  return r ? std::move(*r) : std::move(*this);
}

std::vector<Path> Path::Split() const {
  std::vector<Path> out;
  size_t from = 0;
  for (size_t i = 0; i < d_.size(); i += cmdLen(d_[i])) {
    if (d_[i] == MoveToCmd && i > from) {
      out.push_back(FromData(std::vector<double>(d_.begin() + static_cast<std::ptrdiff_t>(from),
                                                 d_.begin() + static_cast<std::ptrdiff_t>(i))));
      from = i;
    }
  }
  if (d_.size() - from > 4) {
    out.push_back(FromData(std::vector<double>(d_.begin() + static_cast<std::ptrdiff_t>(from), d_.end())));
  }
  return out;
}

Path Path::Reverse() const {
  if (d_.size() <= 4) return *this;
  Path r;
  std::vector<double>& w = r.d_;
  w.reserve(d_.size() + 4);
  const Point last = Pos();
  w.insert(w.end(), {MoveToCmd, last.X, last.Y, MoveToCmd});
  Point revStart = last;  // start of the reversed subpath being written
  bool closed = false;
  for (size_t end = d_.size(); end > 0;) {
    const double cmd = d_[end - 1];
    const size_t i = end - static_cast<size_t>(cmdLen(cmd));
    const Point s = i == 0 ? Point{} : Point{d_[i - 3], d_[i - 2]};
    if (cmd == CloseCmd) {
      const Point cur = r.Pos();
      if (!Equal(s.X, cur.X) || !Equal(s.Y, cur.Y)) w.insert(w.end(), {LineToCmd, s.X, s.Y, LineToCmd});
      closed = true;
    } else if (cmd == LineToCmd) {
      if (closed && i > 0 && d_[i - 1] == MoveToCmd) {
        w.insert(w.end(), {CloseCmd, revStart.X, revStart.Y, CloseCmd});
        closed = false;
      } else {
        w.insert(w.end(), {LineToCmd, s.X, s.Y, LineToCmd});
      }
    } else if (cmd == QuadToCmd) {
      w.insert(w.end(), {QuadToCmd, d_[i + 1], d_[i + 2], s.X, s.Y, QuadToCmd});
    } else if (cmd == CubeToCmd) {
      w.insert(w.end(), {CubeToCmd, d_[i + 3], d_[i + 4], d_[i + 1], d_[i + 2], s.X, s.Y, CubeToCmd});
    } else if (cmd == ArcToCmd) {
      auto [large, sweep] = toArcFlags(d_[i + 4]);
      w.insert(w.end(), {ArcToCmd, d_[i + 1], d_[i + 2], d_[i + 3], fromArcFlags(large, !sweep), s.X,
                         s.Y, ArcToCmd});
    } else if (cmd == MoveToCmd) {
      if (closed) {
        w.insert(w.end(), {CloseCmd, revStart.X, revStart.Y, CloseCmd});
        closed = false;
      }
      if (i != 0) {
        w.insert(w.end(), {MoveToCmd, s.X, s.Y, MoveToCmd});
        revStart = s;
      }
    }
    end = i;
  }
  if (closed) w.insert(w.end(), {CloseCmd, revStart.X, revStart.Y, CloseCmd});
  return r;
}

bool Path::Same(const Path& q) const {
  const size_t n = d_.size();
  if (n != q.d_.size()) return false;
  if (n == 0) return true;
  const Path r = q.Reverse();
  auto matches = [&](const std::vector<double>& o, size_t j) {
    for (size_t i = 0; i < n; ++i) {
      if (!Equal(d_[i], o[(i + j) % o.size()])) return false;
    }
    return true;
  };
  for (size_t j = 0; j < n; j += cmdLen(q.d_[j])) {
    if (matches(q.d_, j) || matches(r.d_, j)) return true;
  }
  return false;
}

std::vector<Segment> Path::Segments() const {
  LogWarning("WARNING: Path.Segments is deprecated, use Path.Scanner instead");
  std::vector<Segment> out;
  Point start;
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    Segment s;
    s.Cmd = cmd;
    s.Start = start;
    s.End = {d_[i + n - 3], d_[i + n - 2]};
    if (cmd == QuadToCmd) {
      s.args[0] = d_[i + 1];
      s.args[1] = d_[i + 2];
    } else if (cmd == CubeToCmd) {
      for (int k = 0; k < 4; ++k) s.args[k] = d_[i + 1 + k];
    } else if (cmd == ArcToCmd) {
      s.args[0] = d_[i + 1];
      s.args[1] = d_[i + 2];
      s.args[2] = d_[i + 3] * kDegPerRad;
      s.args[3] = d_[i + 4];
    }
    out.push_back(s);
    start = s.End;
    i += n;
  }
  return out;
}

}  // namespace folivant::canvas
