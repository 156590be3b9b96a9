// Path transforms, the segment-replacement walk, subpaths, reversal and the
// older segment list.
#include "canvas/geom/path.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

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

// Maps the points of the segment whose command stands at d[i] through f:
// its Bézier control points and its end point. An arc's radii, angle and
// flags are the caller's.
template <class F>
void mapSegmentPoints(std::vector<double>& d, size_t i, const F& f) {
  const double cmd = d[i];
  auto map = [&](size_t k) {
    const Point q = f(Point{d[k], d[k + 1]});
    d[k] = q.X;
    d[k + 1] = q.Y;
  };
  if (cmd == QuadToCmd) {
    map(i + 1);
  } else if (cmd == CubeToCmd) {
    map(i + 1);
    map(i + 3);
  }
  map(i + static_cast<size_t>(cmdLen(cmd)) - 3);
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
    if (cmd == ArcToCmd) {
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
    mapSegmentPoints(d_, i, [&m](Point p) { return m.Dot(p); });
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
    mapSegmentPoints(d_, i, f);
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

// What the callbacks give for the segment whose command stands at w[i]:
// nullopt when its kind has no callback or the callback keeps it.
std::optional<Path> replaceSegment(const std::vector<double>& w, size_t i, const Path::LineFunc& line,
                                   const Path::QuadFunc& quad, const Path::CubeFunc& cube,
                                   const Path::ArcFunc& arc) {
  const double cmd = w[i];
  const size_t n = static_cast<size_t>(cmdLen(cmd));
  const Point start = i == 0 ? Point{} : Point{w[i - 3], w[i - 2]};
  const Point end{w[i + n - 3], w[i + n - 2]};
  if ((cmd == LineToCmd || cmd == CloseCmd) && line) return line(start, end);
  if (cmd == QuadToCmd && quad) return quad(start, {w[i + 1], w[i + 2]}, end);
  if (cmd == CubeToCmd && cube) return cube(start, {w[i + 1], w[i + 2]}, {w[i + 3], w[i + 4]}, end);
  if (cmd == ArcToCmd && arc) {
    auto [large, sweep] = toArcFlags(w[i + 4]);
    return arc(start, w[i + 1], w[i + 2], w[i + 3], large, sweep, end);
  }
  return std::nullopt;
}

// The walk works on two lists: the output, which holds the segments walked
// (and the few a join has just put after them), and the rest of the source,
// read one segment at a time. Setting the rest aside after each replacement
// and joining it back on, as the walk is described, would copy the whole
// rest every time; only its first segment (replayed through a builder) and
// the Close that ends its first subpath (which returns to the joined
// subpath's start) ever change, so those two are applied as the rest is
// read instead. The output also keeps the index of every MoveTo, so that
// the start of the current subpath is known without walking back over it.
class replacement {
 public:
  replacement(const Path& src, size_t upTo, size_t next)
      : src_(src.Data()), out_(Path::FromData(std::vector<double>(src_.begin(), src_.begin() + static_cast<std::ptrdiff_t>(upTo)))),
        next_(next) {
    sync(0);
  }

  // The walk from the source segment `first` (the one just after the
  // output's end, which `q` replaces) to the end.
  Path Walk(const std::vector<double>& first, std::optional<Path> q, const Path::LineFunc& line,
            const Path::QuadFunc& quad, const Path::CubeFunc& cube, const Path::ArcFunc& arc) {
    std::vector<double>& w = out_.MutableData();
    w.insert(w.end(), first.begin(), first.end());
    size_t i = w.size() - first.size();
    sync(i);
    for (;;) {
      if (q) {
        i = splice(i, std::move(*q));
        q.reset();
        continue;
      }
      if (i == w.size() && !readNext()) break;
      const double cmd = w[i];
      const size_t n = static_cast<size_t>(cmdLen(cmd));
      q = replaceSegment(w, i, line, quad, cube, arc);
      if (!q) i += n;
    }
    return std::move(out_);
  }

 private:
  // Replaces the segment at i of the output by q and joins the rest back
  // on; the index at which the walk resumes.
  size_t splice(size_t i, Path q) {
    std::vector<double>& w = out_.MutableData();
    const double cmd = w[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point end{w[i + n - 3], w[i + n - 2]};
    // Segments a join put after the walked ones come first in the rest.
    std::vector<double> ahead(w.begin() + static_cast<std::ptrdiff_t>(i + n), w.end());
    w.resize(i);
    sync(i);
    if (cmd == CloseCmd) q.Close();
    join(q.Data());
    if (cmd != CloseCmd) build([&](Path& p) { p.LineTo(end.X, end.Y); });
    const size_t resume = w.size();
    joinRest(end, ahead);
    return resume;
  }

  // Path::Join of q onto the output.
  void join(const std::vector<double>& qd) {
    std::vector<double>& w = out_.MutableData();
    if (qd.size() <= 4) return;
    if (out_.Empty()) {
      w = qd;
      sync(0);
      return;
    }
    if (out_.Closed() || !out_.Pos().Equals({qd[1], qd[2]})) {
      append(qd.data(), qd.size());
      return;
    }
    const size_t n = static_cast<size_t>(cmdLen(qd[4]));
    replay(qd.data() + 4);
    const Point s = startPos();
    const size_t from = w.size();
    append(qd.data() + 4 + n, qd.size() - 4 - n);
    closeFirstSubpath(from, s);
  }

  // Path::Join of the rest (a MoveTo to `end`, then `ahead`, then the
  // source not read yet) onto the output.
  void joinRest(Point end, const std::vector<double>& ahead) {
    std::vector<double>& w = out_.MutableData();
    if (ahead.empty() && next_ >= src_.size()) return;  // a lone MoveTo
    const double moveTo[4] = {MoveToCmd, end.X, end.Y, MoveToCmd};
    if (out_.Empty()) {
      w.assign(moveTo, moveTo + 4);
      w.insert(w.end(), ahead.begin(), ahead.end());
      sync(0);
      return;
    }
    if (out_.Closed() || !out_.Pos().Equals(end)) {
      append(moveTo, 4);
      append(ahead.data(), ahead.size());
      return;
    }
    std::vector<double> second;
    size_t rest = 0;  // where the rest of `ahead` begins
    if (!ahead.empty()) {
      rest = static_cast<size_t>(cmdLen(ahead[0]));
      second.assign(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(rest));
    } else {
      second = take();
    }
    replay(second.data());
    const Point s = startPos();
    const size_t from = w.size();
    append(ahead.data() + rest, ahead.size() - rest);
    if (!closeFirstSubpath(from, s)) {
      // The first subpath goes on into the source not read yet.
      closeAt_ = s;
      closePending_ = true;
    }
  }

  // Sets the point of the first Close from index `from` on, unless a MoveTo
  // comes first; true when either was found.
  bool closeFirstSubpath(size_t from, Point s) {
    std::vector<double>& w = out_.MutableData();
    for (size_t k = from; k < w.size(); k += cmdLen(w[k])) {
      if (w[k] == MoveToCmd) return true;
      if (w[k] == CloseCmd) {
        w[k + 1] = s.X;
        w[k + 2] = s.Y;
        return true;
      }
    }
    return false;
  }

  // The next segment of the source, with a pending Close point applied.
  std::vector<double> take() {
    const size_t n = static_cast<size_t>(cmdLen(src_[next_]));
    std::vector<double> seg(src_.begin() + static_cast<std::ptrdiff_t>(next_),
                            src_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    if (closePending_ && seg[0] == CloseCmd) {
      seg[1] = closeAt_.X;
      seg[2] = closeAt_.Y;
      closePending_ = false;
    } else if (seg[0] == MoveToCmd) {
      closePending_ = false;
    }
    return seg;
  }

  // Appends the next segment of the source; false at its end.
  bool readNext() {
    if (next_ >= src_.size()) return false;
    const std::vector<double> seg = take();
    append(seg.data(), seg.size());
    return true;
  }

  // Replays one segment through the builder of its command (Path::Join's
  // seam).
  void replay(const double* seg) {
    build([&](Path& p) {
      const double cmd = seg[0];
      if (cmd == MoveToCmd) {
        p.MoveTo(seg[1], seg[2]);
      } else if (cmd == LineToCmd) {
        p.LineTo(seg[1], seg[2]);
      } else if (cmd == QuadToCmd) {
        p.QuadTo(seg[1], seg[2], seg[3], seg[4]);
      } else if (cmd == CubeToCmd) {
        p.CubeTo(seg[1], seg[2], seg[3], seg[4], seg[5], seg[6]);
      } else if (cmd == ArcToCmd) {
        auto [large, sweep] = toArcFlags(seg[4]);
        p.ArcTo(seg[1], seg[2], seg[3] * 180.0 / std::numbers::pi, large, sweep, seg[5], seg[6]);
      } else if (cmd == CloseCmd) {
        p.Close();
      }
    });
  }

  void append(const double* v, size_t n) {
    std::vector<double>& w = out_.MutableData();
    const size_t from = w.size();
    w.insert(w.end(), v, v + n);
    sync(from);
  }

  // Runs a builder, which changes at most the last segment or appends.
  template <class F>
  void build(F f) {
    const std::vector<double>& w = out_.Data();
    const size_t last = w.empty() ? 0 : w.size() - static_cast<size_t>(cmdLen(w.back()));
    f(out_);
    sync(last);
  }

  // Re-reads the MoveTos from index m on; nothing before m changed.
  void sync(size_t m) {
    while (!moves_.empty() && moves_.back() >= m) moves_.pop_back();
    const std::vector<double>& w = out_.Data();
    for (size_t k = m; k < w.size(); k += cmdLen(w[k])) {
      if (w[k] == MoveToCmd) moves_.push_back(k);
    }
  }

  // Path::StartPos of the output.
  Point startPos() const {
    if (moves_.empty()) return {};
    const std::vector<double>& w = out_.Data();
    return {w[moves_.back() + 1], w[moves_.back() + 2]};
  }

  const std::vector<double>& src_;
  Path out_;
  size_t next_;  // the first source value not read yet
  std::vector<size_t> moves_;
  bool closePending_ = false;
  Point closeAt_;
};

// The walk itself: nullopt when no segment was replaced. Until the first
// replacement nothing is copied.
std::optional<Path> replaceWalk(const Path& src, const Path::LineFunc& line,
                                const Path::QuadFunc& quad, const Path::CubeFunc& cube,
                                const Path::ArcFunc& arc) {
  const std::vector<double>& v = src.Data();
  for (size_t i = 0; i < v.size();) {
    const double cmd = v[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    std::optional<Path> q = replaceSegment(v, i, line, quad, cube, arc);
    if (!q) {
      i += n;
      continue;
    }
    const std::vector<double> seg(v.begin() + static_cast<std::ptrdiff_t>(i),
                                  v.begin() + static_cast<std::ptrdiff_t>(i + n));
    replacement r(src, i, i + n);
    return r.Walk(seg, std::move(q), line, quad, cube, arc);
  }
  return std::nullopt;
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
