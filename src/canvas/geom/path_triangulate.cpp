// Triangulate: rings and curve pieces from the path, triangles from the
// constrained Delaunay triangulator, kept by the NonZero rule.
#include "canvas/geom/path_triangulate.h"

#include "base/fault.h"
#include "platform/scan/triangulate.h"

namespace folivant::canvas {

namespace {

using platform::scan::CdtPoint;
using Ring = std::vector<CdtPoint>;

// Winding number of (x, y) with respect to the closed rings.
int windingOf(const std::vector<Ring>& rings, double x, double y) {
  // Edges going up past the point count +1 and edges going down count −1, both only when they lie
  // to its right. The height test includes an edge's lower end but not its upper one, so a vertex
  // level with the point is not counted twice. The modulo closes the ring without a repeated start
  // point.
  int w = 0;
  for (const Ring& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const CdtPoint &a = ring[i], &b = ring[(i + 1) % ring.size()];
      const double side = (b.X - a.X) * (y - a.Y) - (x - a.X) * (b.Y - a.Y);
      if (a.Y <= y && b.Y > y && side > 0) ++w;
      else if (a.Y > y && b.Y <= y && side < 0) --w;
    }
  }
  return w;
}

}  // namespace

Triangulation Triangulate(const Path& path) {
  const Path q = path.ReplaceArcs();
  const std::vector<double>& d = q.Data();
  Triangulation out;
  std::vector<Ring> rings;
  Point c;
  // Raising a quadratic to a cubic puts each control point two thirds of the way from an end to
  // the old control point: 0,0 / 3,3 / 6,0 gives (2, 2) and (4, 2).
  constexpr double k = 2.0 / 3.0;
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point e{d[i + n - 3], d[i + n - 2]};
    if (cmd == MoveToCmd) {
      rings.emplace_back();
    } else if (cmd == ArcToCmd) {
      base::Panic("arcs should have been replaced");
    } else if (cmd == QuadToCmd) {
      const Point cp{d[i + 1], d[i + 2]};
      out.Curves.push_back({c, c.Interpolate(cp, k), e.Interpolate(cp, k), e, Point{1, 1}});
    } else if (cmd == CubeToCmd) {
      out.Curves.push_back({c, Point{d[i + 1], d[i + 2]}, Point{d[i + 3], d[i + 4]}, e, Point{1, 1}});
    }
    // Close adds no point because the ring wraps round by itself.
    if (cmd != CloseCmd) {
      if (rings.empty()) rings.emplace_back();
      rings.back().push_back({e.X, e.Y});
      c = e;
    }
    i += n;
  }

  const platform::scan::CdtResult r = platform::scan::TriangulateRings(rings);
  for (const auto& t : r.Triangles) {
    const CdtPoint &a = r.Points[t[0]], &b = r.Points[t[1]], &cc = r.Points[t[2]];
    // Ring edges are constraints that do not cut through a triangle, so the centroid speaks for
    // all of it. In a hole drawn the other way, +1 and −1 cancel to 0.
    if (windingOf(rings, (a.X + b.X + cc.X) / 3, (a.Y + b.Y + cc.Y) / 3) == 0) continue;
    out.Triangles.push_back({Point{a.X, a.Y}, Point{b.X, b.Y}, Point{cc.X, cc.Y}});
  }
  return out;
}

}  // namespace folivant::canvas
