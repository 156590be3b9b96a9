// The segment-replacement walk against the walk as described step by step
// (set the rest aside, cut, join the replacement, join the rest back on),
// on generated paths and replacements that exercise every seam: joins that
// continue the subpath or start a new one, replacements that close, hold
// several subpaths or are empty, Closes whose point follows the joined
// subpath, and ArcTo, QuadTo and CubeTo replaced by the engine's own
// routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>

#include "canvas/geom/flatten.h"
#include "canvas/geom/path.h"

namespace folivant::canvas {
namespace {

// The walk exactly as described, copying the rest at every replacement.
Path describedWalk(const Path& src, const Path::LineFunc& line, const Path::QuadFunc& quad,
                   const Path::CubeFunc& cube, const Path::ArcFunc& arc) {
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
      out = src;
      d = &out->Data();
    }
    std::vector<double>& w = out->MutableData();
    if (cmd == CloseCmd) q->Close();
    Path rest;
    rest.MoveTo(end.X, end.Y);
    rest.MutableData().insert(rest.MutableData().end(), w.begin() + static_cast<std::ptrdiff_t>(i + n), w.end());
    w.resize(i);
    out->Join(*q);
    if (cmd != CloseCmd) out->LineTo(end.X, end.Y);
    const size_t resume = out->Data().size();
    out->Join(rest);
    i = resume;
  }
  return out ? *out : src;
}

// Coordinates on a coarse grid, so that points meet, lines run on and
// segments come back to where they started.
Path randomPath(uint64_t seed, int segments) {
  std::mt19937_64 rng(seed);
  auto coord = [&] { return static_cast<double>(rng() % 7) - 3 + ((rng() % 4 == 0) ? 0.5 : 0); };
  Path p;
  for (int k = 0; k < segments; ++k) {
    switch (rng() % 10) {
      case 0:
        p.MoveTo(coord(), coord());
        break;
      case 1:
        p.Close();
        break;
      case 2:
        p.QuadTo(coord(), coord(), coord(), coord());
        break;
      case 3:
        p.CubeTo(coord(), coord(), coord(), coord(), coord(), coord());
        break;
      case 4:
      case 5:
        p.ArcTo(1 + static_cast<double>(rng() % 3), 1 + static_cast<double>(rng() % 2), static_cast<double>(rng() % 90),
                rng() % 2 == 0, rng() % 2 == 0, coord(), coord());
        break;
      default:
        p.LineTo(coord(), coord());
    }
  }
  return p;
}

// A replacement chosen by the points it is given (both walks ask the same
// questions, so they get the same answers).
std::optional<Path> shapeFor(Point a, Point b, uint64_t salt) {
  uint64_t h = salt;
  for (double v : {a.X, a.Y, b.X, b.Y}) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    h = (h ^ u) * 1099511628211ull;
  }
  Path q;
  switch ((h >> 20) % 9) {
    case 0:
      return std::nullopt;
    case 1:  // continues the subpath through a bend
      q.MoveTo(a.X, a.Y);
      q.LineTo((a.X + b.X) / 2, (a.Y + b.Y) / 2 + 1);
      return q;
    case 2:  // the segment as a line
      q.MoveTo(a.X, a.Y);
      q.LineTo(b.X, b.Y);
      return q;
    case 3:  // starts elsewhere
      q.MoveTo(a.X + 1, a.Y);
      q.LineTo(b.X, b.Y + 1);
      return q;
    case 4:  // closes on itself
      q.MoveTo(a.X, a.Y);
      q.LineTo(a.X + 1, a.Y);
      q.LineTo(a.X + 1, a.Y + 1);
      q.Close();
      return q;
    case 5:  // two subpaths
      q.MoveTo(a.X, a.Y);
      q.LineTo(a.X, a.Y + 2);
      q.MoveTo(b.X - 1, b.Y);
      q.LineTo(b.X, b.Y);
      return q;
    case 6:  // nothing at all
      return q;
    case 7:  // a lone MoveTo
      q.MoveTo(b.X, b.Y);
      return q;
    default:  // a curve
      q.MoveTo(a.X, a.Y);
      q.CubeTo(a.X, a.Y + 1, b.X, b.Y - 1, b.X, b.Y);
      return q;
  }
}

TEST(PathReplace, SameAsTheDescribedWalk) {
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    const Path src = randomPath(seed, 1 + static_cast<int>(seed % 60));
    const uint64_t salt = seed * 7919;
    Path::LineFunc line = [&](Point a, Point b) { return shapeFor(a, b, salt); };
    Path::QuadFunc quad = [&](Point a, Point, Point b) { return shapeFor(a, b, salt + 1); };
    Path::CubeFunc cube = [&](Point a, Point, Point, Point b) { return shapeFor(a, b, salt + 2); };
    Path::ArcFunc arc = [&](Point a, double, double, double, bool, bool, Point b) { return shapeFor(a, b, salt + 3); };
    EXPECT_EQ(src.replace(line, quad, cube, arc).Data(), describedWalk(src, line, quad, cube, arc).Data());
    EXPECT_EQ(src.replace(nullptr, nullptr, nullptr, arc).Data(),
              describedWalk(src, nullptr, nullptr, nullptr, arc).Data());
    EXPECT_EQ(src.replace(line, nullptr, nullptr, nullptr).Data(),
              describedWalk(src, line, nullptr, nullptr, nullptr).Data());
  }
}

TEST(PathReplace, EngineOperationsSameAsTheDescribedWalk) {
  const Path::ArcFunc toCubes = [](Point s, double rx, double ry, double phi, bool large, bool sweep, Point e) {
    return std::optional<Path>(arcToCube(s, rx, ry, phi, large, sweep, e));
  };
  const Path::QuadFunc flatQuad = [](Point a, Point c, Point b) {
    return std::optional<Path>(flattenQuadraticBezier(a, c, b, 0.05));
  };
  const Path::CubeFunc flatCube = [](Point a, Point c1, Point c2, Point b) {
    return std::optional<Path>(flattenCubicBezier(a, c1, c2, b, 0.05));
  };
  const Path::ArcFunc flatArc = [](Point s, double rx, double ry, double phi, bool large, bool sweep, Point e) {
    return std::optional<Path>(flattenEllipticArc(s, rx, ry, phi, large, sweep, e, 0.05));
  };
  for (uint64_t seed = 1000; seed < 1200; ++seed) {
    SCOPED_TRACE(seed);
    const Path src = randomPath(seed, 1 + static_cast<int>(seed % 80));
    EXPECT_EQ(src.ReplaceArcs().Data(), describedWalk(src, nullptr, nullptr, nullptr, toCubes).Data());
    EXPECT_EQ(src.Flatten(0.05).Data(), describedWalk(src, nullptr, flatQuad, flatCube, flatArc).Data());
  }
}

}  // namespace
}  // namespace folivant::canvas
