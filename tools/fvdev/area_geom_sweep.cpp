// fvdev geom: segment intersections, the sweep's events, boolean operations
// and path queries. Path results print as SVG path data.
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/format.h"
#include "canvas/geom/intersection.h"
#include "canvas/geom/path.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/sweep_point.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {
namespace {

using canvas::Path;
using canvas::Point;

// Sits in the unnamed namespace, so it does not clash with the function of the same name in
// area_geom_relate.cpp.
base::Result<Path> parse(const std::string& d) { return canvas::ParseSVGPath(d); }

// Turns the exact lower-case name into a fill rule for settle and contains. An unknown name is an
// error; there is no default.
base::Result<canvas::FillRule> rule(const std::string& s) {
  if (s == "nonzero") return canvas::NonZero;
  if (s == "evenodd") return canvas::EvenOdd;
  if (s == "positive") return canvas::Positive;
  if (s == "negative") return canvas::Negative;
  return base::Unexpected(
      base::Errorf("invalid fill rule %q (nonzero, evenodd, positive or negative)", s));
}

// Index of the first drawing segment (after the opening MoveTo).
base::Result<size_t> firstSegment(const Path& p) {
  // The opening MoveTo fills indexes 0 to 3, with its point at 1 and 2, so the next segment begins
  // at 4. A path with four values or fewer has nothing to intersect, and refusing it here keeps
  // the caller from pointing past the end of the data.
  if (p.Data().size() <= 4) return base::Unexpected(base::Errorf("path has no drawing segment"));
  return size_t{4};
}

// Puts a space between points and none at the ends. An empty list gives an empty string, so
// intersect_sweep prints a blank line when the segments do not meet.
std::string pointList(const std::vector<Point>& zs) {
  std::string s;
  for (size_t i = 0; i < zs.size(); ++i) {
    if (i) s += " ";
    s += zs[i].String();
  }
  return s;
}

// Shared body of the five boolean operations. Argument order is kept, which matters for Not and
// Div: D1 is the path being cut and D2 the one that cuts it.
base::Status binary(const fvdev::Args& args, std::ostream& out, Path (*op)(const Path&, const Path&)) {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path a, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path b, parse(args[1]));
  out << op(a, b).ToSVG() << "\n";
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(geom, intersect,
                "D1 D2: intersections of the first drawing segment of each path, one record per line") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path a, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path b, parse(args[1]));
  FV_ASSIGN_OR_RETURN(size_t ia, firstSegment(a));
  FV_ASSIGN_OR_RETURN(size_t ib, firstSegment(b));
  // Bound by reference because raw pointers into this data are passed on below; a and b must stay
  // alive and unchanged until the call is done.
  const auto& da = a.Data();
  const auto& db = b.Data();
  canvas::Intersections zs;
  // The start point of a segment is not stored with it, so the MoveTo's coordinates are passed
  // alongside a pointer to the segment. Later segments of either path are ignored.
  canvas::intersectionSegment(zs, {da[1], da[2]}, &da[ia], {db[1], db[2]}, &db[ib]);
  for (const auto& z : zs) out << z.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, intersect_sweep,
                "[AX0 AY0 AX1 AY1 BX0 BY0 BX1 BY1]: the sweep's exact line-line points (eight numbers "
                "per stdin line without arguments)") {
  // Handles one record of eight numbers, whether it comes from the arguments or from an input
  // line, so both routes share the same checks and output.
  auto one = [&out](const std::vector<std::string>& f) -> base::Status {
    if (f.size() != 8) return base::Unexpected(base::Errorf("need eight numbers, got %d", f.size()));
    double v[8];
    for (int i = 0; i < 8; ++i) {
      FV_ASSIGN_OR_RETURN(v[i], fvgeom::Number(f[static_cast<size_t>(i)]));
    }
    Point a0{v[0], v[1]}, a1{v[2], v[3]}, b0{v[4], v[5]}, b1{v[6], v[7]};
    // The sweep hands segments over left end first.
    auto order = [](Point& p, Point& q) {
      // Orders by x and then by y. (5,0) to (1,2) becomes (1,2) to (5,0), and the vertical (3,4)
      // to (3,1) becomes (3,1) to (3,4). Equal points are left alone.
      if (q.X < p.X || (q.X == p.X && q.Y < p.Y)) std::swap(p, q);
    };
    order(a0, a1);
    order(b0, b1);
    std::vector<Point> zs;
    canvas::intersectionLineLineBentleyOttmann(zs, a0, a1, b0, b1);
    // Writes one line per record even when there is no point, so results can be matched to the
    // non-blank input lines by position.
    out << pointList(zs) << "\n";
    return base::Ok();
  };
  // Any argument at all selects the single-record route, so a wrong count is reported and standard
  // input is not read.
  if (!args.empty()) return one(args);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = fvgeom::Fields(line);
    // Blank lines are skipped and produce no output line.
    if (f.empty()) continue;
    // The first bad line ends the run with its error; results for the lines before it have already
    // been written.
    FV_TRY(one(f));
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, events, "D: the sweep events of each subpath, popped in queue order") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  // The queue works on this pool, so the pool is declared first and, by C++ rules, destroyed last.
  canvas::SweepPool pool;
  canvas::SweepEvents queue(pool);
  int seg = 0;
  // The returned number is the starting number for the next subpath, so segment numbering carries
  // on across subpaths. They all go into one queue, so their events can come out interleaved.
  for (const Path& sub : p.Split()) seg = queue.AddPathEndpoints(sub, seg, false);
  // Has to follow the last insertion and precede the first Pop, since it prepares the queue for
  // ordered removal.
  queue.Init();
  while (!queue.empty()) out << queue.Pop()->String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, settle, "RULE D: D settled under RULE (nonzero, evenodd, positive, negative)") {
  if (args.size() != 2) return fvdev::UsageError();
  // The rule is read before the path, so an unknown rule is the error reported when both are bad.
  FV_ASSIGN_OR_RETURN(canvas::FillRule r, rule(args[0]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[1]));
  out << canvas::Settle(p, r).ToSVG() << "\n";
  return base::Ok();
}

// The words and, or, xor and not are operator tokens in C++, so they cannot serve as ordinary
// identifiers; here they are only arguments to the macro.
FVDEV_OPERATION(geom, and, "D1 D2: the intersection") { return binary(args, out, canvas::And); }
FVDEV_OPERATION(geom, or, "D1 D2: the union") { return binary(args, out, canvas::Or); }
FVDEV_OPERATION(geom, xor, "D1 D2: the symmetric difference") { return binary(args, out, canvas::Xor); }
FVDEV_OPERATION(geom, not, "D1 D2: D1 minus D2") { return binary(args, out, canvas::Not); }
FVDEV_OPERATION(geom, div, "D1 D2: D1 cut along D2's outline") { return binary(args, out, canvas::Div); }

FVDEV_OPERATION(geom, bounds, "D: the exact bounding box \"X0 Y0 X1 Y1\"") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  // The box fits the drawn curve and not its control points: for M0 0Q5 10 10 0 the curve peaks at
  // y = 5, although the control point is at y = 10.
  const canvas::Rect r = canvas::Bounds(p);
  out << canvas::num{r.X0}.String() << " " << canvas::num{r.Y0}.String() << " "
      << canvas::num{r.X1}.String() << " " << canvas::num{r.Y1}.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, fast_bounds, "D: the box of all stored points \"X0 Y0 X1 Y1\"") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  // Takes stored points as they are, control points included, so for a curve this box can be
  // larger than the one from bounds.
  const canvas::Rect r = canvas::FastBounds(p);
  out << canvas::num{r.X0}.String() << " " << canvas::num{r.Y0}.String() << " "
      << canvas::num{r.X1}.String() << " " << canvas::num{r.Y1}.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, length, "D: the path's length") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  out << canvas::num{canvas::Length(p)}.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, windings, "X Y D: \"N true|false\" (winding number, on the boundary)") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(double y, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[2]));
  // The winding number is printed without applying a fill rule, and the flag tells apart a point
  // lying on the outline itself.
  auto [n, b] = canvas::WindingsAt(p, x, y);
  out << n << " " << (b ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, contains, "X Y RULE D: whether (X, Y) is inside under RULE") {
  if (args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(double y, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(canvas::FillRule r, rule(args[2]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[3]));
  // Unlike windings, this applies the chosen rule, so one point can give different answers: with a
  // winding number of 2 it is inside under nonzero and outside under evenodd.
  out << (canvas::ContainsPoint(p, x, y, r) ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, ccw, "D: whether the first subpath runs counter-clockwise") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  out << (canvas::CCW(p) ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, coord_directions, "D: one unit direction \"x y\" per coordinate") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  for (const Point& d : canvas::CoordDirections(p)) {
    out << canvas::num{d.X}.String() << " " << canvas::num{d.Y}.String() << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, ray, "X Y D: where the ray from (X, Y) towards +x meets D, one record per line") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(double y, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[2]));
  // A ray that misses the path prints nothing and is still a success.
  for (const auto& z : canvas::RayIntersections(p, x, y)) out << z.String() << "\n";
  return base::Ok();
}

}  // namespace folivant
