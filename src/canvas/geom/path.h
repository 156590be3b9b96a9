// Path: the one vector-outline value of the drawing engine.
//
// A path is one flat list of doubles. Each segment is stored as its command
// value, its operands and the command value again, so code can step forwards
// (the length follows from the value at i) and backwards (from the value at
// i−1) without an index:
//
//   command  value  operands                          length
//   MoveTo    1     x y                                 4
//   LineTo    2     x y                                 4
//   QuadTo    4     cx cy x y                           6
//   CubeTo    8     c1x c1y c2x c2y x y                 8
//   ArcTo    16     rx ry phi flags x y                 8
//   Close    32     x y (the subpath's start)           4
//
// The last two operands are the segment's end point; a segment starts where
// the previous one ends (the first at the origin). ArcTo holds rx >= ry, phi
// in radians in [0, π) and flags = large + 2·sweep. The builders keep these
// invariants: the list is empty or starts with MoveTo; no MoveTo follows a
// MoveTo; no Close follows a MoveTo or a Close; a drawing segment never
// directly follows a Close (a MoveTo is inserted first); the list may end
// with a lone MoveTo. They absorb degenerate input: zero-length segments are
// dropped, collinear lines merged, straight curves become lines, arcs with a
// zero or infinite radius become lines, radii too small for the chord grow.
// `Append` and `Join` concatenate without re-establishing "no MoveTo after
// MoveTo".
//
// Coordinates compare with Equal (within Epsilon). Non-finite coordinates are
// stored as given; `Sane` tests for them.
//
// A Path is a value that owns its list: copies are independent. `Data` is a
// read-only view. Thread safety: one thread at a time per path (builders
// mutate it); const operations on a path nobody mutates may run concurrently.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

inline constexpr double MoveToCmd = 1.0;
inline constexpr double LineToCmd = 2.0;
inline constexpr double QuadToCmd = 4.0;
inline constexpr double CubeToCmd = 8.0;
inline constexpr double ArcToCmd = 16.0;
inline constexpr double CloseCmd = 32.0;

// Segment length of a command value, from the float's exponent bits (no
// comparisons). Only the six command values are meaningful.
inline int cmdLen(double cmd) {
  constexpr int table[8] = {4, 4, 6, 8, 8, 4, 4, 4};
  const uint64_t bits = std::bit_cast<uint64_t>(cmd);
  return table[(static_cast<int>((bits >> 52) & 0x7ff) - 1023) & 7];
}
// (1 if large) + (2 if sweep).
inline double fromArcFlags(bool large, bool sweep) {
  return (large ? 1.0 : 0.0) + (sweep ? 2.0 : 0.0);
}
// {large, sweep}: large for 1 or 3, sweep for 2 or 3.
inline std::pair<bool, bool> toArcFlags(double f) { return {f == 1.0 || f == 3.0, f == 2.0 || f == 3.0}; }

// Which winding numbers count as inside.
struct FillRule {
  int v = 0;
  // NonZero: w != 0; EvenOdd: w odd; Positive: w > 0; Negative: w < 0; others false.
  bool Fills(int winding) const;
  // "NonZero", "EvenOdd", "Positive", "Negative", else "FillRule(%d)".
  std::string String() const;
  friend bool operator==(const FillRule&, const FillRule&) = default;
};
inline constexpr FillRule NonZero{0};
inline constexpr FillRule EvenOdd{1};
inline constexpr FillRule Positive{2};
inline constexpr FillRule Negative{3};

// Upper bound on the values a serialised path may hold (256 MiB of doubles),
// checked before allocating.
inline constexpr uint64_t kMaxSerializedPathValues = uint64_t{1} << 25;

struct Segment;
class Scanner;
class VectorRasterizer;
struct Resolution;

class Path {
 public:
  Path() = default;

  // ---- inspection ----------------------------------------------------------------
  // No segment or a lone MoveTo (at most 4 values).
  bool Empty() const { return d_.size() <= 4; }
  // Number of segments, MoveTo and Close included.
  int Len() const;
  // The float list (read-only view; valid until the path changes).
  const std::vector<double>& Data() const { return d_; }
  // End point of the last segment; (0, 0) when empty. The builders' current point.
  Point Pos() const {
    if (d_.size() < 4) return {};
    return {d_[d_.size() - 3], d_[d_.size() - 2]};
  }
  // The point of the last MoveTo; (0, 0) when there is none.
  Point StartPos() const;
  // The last segment is a Close.
  bool Closed() const { return !d_.empty() && d_.back() == CloseCmd; }
  // The last segment is a Close of zero length (more than 6 values).
  bool PointClosed() const;
  // A MoveTo stands anywhere but at index 0.
  bool HasSubpaths() const;
  // The end point of every segment; a Close only when it differs from the last point.
  std::vector<Point> Coords() const;
  // Same length and every value equal within Epsilon.
  bool Equals(const Path& q) const;
  // No NaN or infinite coordinate or arc parameter.
  bool Sane() const;

  // ---- copying and combining ------------------------------------------------------
  Path Copy() const { return *this; }
  // Copies into q (reusing q's storage when it is large enough); returns q.
  Path& CopyTo(Path& q) const;
  // Empties the list, keeping its storage.
  void Reset() { d_.clear(); }
  // Appends every non-empty path whole (leading MoveTo included, nothing
  // merged); an empty receiver (a lone MoveTo) is cleared first.
  Path& Append(const Path& q);
  template <class... P>
  Path& Append(const Path& q, const P&... rest) {
    Append(q);
    return Append(rest...);
  }
  Path& Append() {
    if (Empty()) d_.clear();
    return *this;
  }
  // Concatenates q, merging its first drawing segment through the builders
  // when q starts where this path ends (and this path is not closed).
  Path& Join(const Path& q);

  // ---- serialised form ---------------------------------------------------------------
  // "FVPATH1\n", the value count (uint64 little-endian), then the values as
  // little-endian IEEE doubles.
  std::string ToBytes() const;
  // Replaces the list with the one read from b; on any error (bad marker or
  // length, unknown or mismatched command values, a list not starting with
  // MoveTo) the path is unchanged.
  [[nodiscard]] base::Status FromBytes(std::string_view b);

  // ---- builders ---------------------------------------------------------------------
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadTo(double cpx, double cpy, double x, double y);
  void CubeTo(double cpx1, double cpy1, double cpx2, double cpy2, double x, double y);
  // Elliptic arc in SVG end-point form to (x, y); rot in degrees.
  void ArcTo(double rx, double ry, double rot, bool large, bool sweep, double x, double y);
  // Elliptic arc in centre form from theta0 to theta1 (degrees); the current
  // point lies on the ellipse at theta0. At most one full turn is drawn.
  void Arc(double rx, double ry, double rot, double theta0, double theta1);
  void Close();
  // Appends the closed rectangle (x, y), (x + w, y), (x + w, y + h),
  // (x, y + h) as one subpath, as MoveTo, three LineTo and Close build it,
  // without their checks: for paths of many rectangles (a code's modules).
  // Nothing when w or h is zero within Epsilon.
  void AddRectangle(double x, double y, double w, double h);

  // Engine internal (stroker): restarts the last closed subpath at the end
  // of its first line when the start lies inside one straight run.
  void optimizeClose();

  // ---- transforms (in place; return this path) ------------------------------------------
  // Arcs stay arcs under every affine matrix (radii and rotation from the
  // image ellipse; sweep inverted by a mirror). Under a matrix whose linear
  // part is singular an arc has no arc form and becomes its cubic Béziers.
  // Never faults.
  Path& Transform(const Matrix& m);
  Path& Translate(double x, double y);
  Path& Scale(double sx, double sy);
  // Counter-clockwise by degrees about the origin.
  Path& Rotate(double degrees);
  // Every stored point mapped through f (MoveTo, LineTo, Close: end point;
  // QuadTo: control, end; CubeTo: controls, end). An ArcTo faults ("not
  // implemented"): replace arcs first (ReplaceArcs).
  Path& TransformFunc(const std::function<Point(Point)>& f);

  // ---- new forms (the path itself is not changed) ---------------------------------------
  // Only MoveTo, LineTo and Close.
  bool IsFlat() const;
  // The segment-replacement walk: each function gets one segment (start
  // point first; arcs with rotation in radians) and returns a replacement
  // path or nothing. The result equals this path when nothing was replaced.
  using LineFunc = std::function<std::optional<Path>(Point, Point)>;
  using QuadFunc = std::function<std::optional<Path>(Point, Point, Point)>;
  using CubeFunc = std::function<std::optional<Path>(Point, Point, Point, Point)>;
  using ArcFunc = std::function<std::optional<Path>(Point, double, double, double, bool, bool, Point)>;
  Path replace(const LineFunc& line, const QuadFunc& quad, const CubeFunc& cube,
               const ArcFunc& arc) const&;
  Path replace(const LineFunc& line, const QuadFunc& quad, const CubeFunc& cube,
               const ArcFunc& arc) &&;
  // The subpaths, each starting with its MoveTo; a trailing lone MoveTo is dropped.
  std::vector<Path> Split() const;
  // Traced backwards: subpaths in reverse order, closed ones stay closed
  // and start at the same point.
  Path Reverse() const;
  // q, or q reversed, equals this path after a cyclic shift by whole segments.
  bool Same(const Path& q) const;
  // Deprecated segment list; writes a warning line to the process log.
  std::vector<Segment> Segments() const;

  // Curves and arcs replaced by lines within tolerance; unchanged paths
  // come back equal (moved, not copied, from an rvalue).
  Path Flatten(double tolerance) const&;
  Path Flatten(double tolerance) &&;
  // Arcs replaced by cubic Béziers.
  Path ReplaceArcs() const&;
  Path ReplaceArcs() &&;
  // Curves and arcs cut into pieces monotone in x.
  Path XMonotone() const&;
  Path XMonotone() &&;

  // ---- exchange forms (path_svg.cpp, path_pdf.cpp, raster_feed.cpp) ---------------------
  // Compact SVG path data, absolute commands, num numbers; "" when empty.
  std::string ToSVG() const;
  // Every segment as stored, %g numbers, for diagnostics.
  std::string String() const;
  // PDF path operators ("0 0 m 1 0 l h"), dec numbers, arcs as cubics; "" when empty.
  std::string ToPDF() const;
  // The same appended to out, each operator led by one space (" 0 0 m 1 0
  // l h"); nothing when empty.
  void AppendPDF(std::string& out) const;
  // PostScript path operators; arcs as "ellipse"/"ellipsen" calls the
  // reader must define; "" when empty.
  std::string ToPS() const;
  // Flattened to PixelTolerance/dpmm and fed to the scanner in 26.6 fixed
  // point pixels (y down, image height h).
  void ToScanner(Scanner& scanner, double h, Resolution resolution) const;
  // The same for a float vector rasteriser (its own height).
  void ToVectorRasterizer(VectorRasterizer& r, Resolution resolution) const;

  // ---- engine internals -------------------------------------------------------------
  // Direct list access for the engine's own path operations, which keep the
  // invariants themselves.
  static Path FromData(std::vector<double> d) {
    Path p;
    p.d_ = std::move(d);
    return p;
  }
  std::vector<double>& MutableData() { return d_; }

  // Exact equality of the lists.
  friend bool operator==(const Path&, const Path&) = default;

 private:
  // Appends MoveTo(0, 0) to an empty list, or a MoveTo at the Close's end
  // point after a Close, before a drawing segment.
  void prepare();
  bool lastIs(double cmd) const { return !d_.empty() && d_.back() == cmd; }

  std::vector<double> d_;
};

// A list of paths; an entry may be missing.
struct Paths : std::vector<std::optional<Path>> {
  using std::vector<std::optional<Path>>::vector;
  // Every entry missing or empty (an empty list included).
  bool Empty() const;
  // The entries concatenated in order, as Append does.
  Path Merge() const;
};

// One entry of the older segment list (Segments).
struct Segment {
  double Cmd = 0;
  Point Start, End;
  // QuadTo: control x, y, 0, 0; CubeTo: both controls; ArcTo: rx, ry,
  // rotation in degrees, flags value; otherwise zeros.
  double args[4] = {0, 0, 0, 0};

  Point CP1() const { return {args[0], args[1]}; }
  Point CP2() const { return {args[2], args[3]}; }
  struct ArcParams {
    double Rx, Ry, Rot;
    bool Large, Sweep;
  };
  ArcParams Arc() const {
    auto [large, sweep] = toArcFlags(args[3]);
    return {args[0], args[1], args[2], large, sweep};
  }
};

// Reads SVG path data into a new path (through the builders). Errors begin
// "bad path: " and name 1-based byte positions. The number reader is our own
// lexeme scan, independent of the C locale.
[[nodiscard]] base::Result<Path> ParseSVGPath(std::string_view d);

}  // namespace folivant::canvas
