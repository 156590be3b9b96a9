// FastClip, Clip, TileRectangle and Tile.
#include "canvas/geom/clip_tile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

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
