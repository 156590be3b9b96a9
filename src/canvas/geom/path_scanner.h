// Path scanners: cursors that walk a Path one segment at a time, forwards
// (PathScanner) or backwards (PathReverseScanner), and read the current
// segment straight from the path's float list without copying it.
//
//   PathScanner s(path);
//   while (s.Scan()) use(s.Cmd(), s.Start(), s.End());
//
// A new scanner stands before the first segment (forwards) or after the last
// (backwards); every method but Scan reads the current segment and needs one
// successful Scan first. After Scan answers false the scanner stays on the
// last segment it reached. `Start` of the path's first segment is (0, 0),
// whatever the MoveTo's point.
//
// Contract violations are faults (base::Fault): CP1 on a segment that is
// neither QuadTo nor CubeTo ("must be quadratic or cubic Bézier"), CP2 on
// one that is not a CubeTo ("must be cubic Bézier"), Arc on one that is not
// an ArcTo ("must be arc"), and reading before the first successful Scan
// ("path scanner has no current segment").
//
// A scanner refers to its path (the path must outlive it and must not change
// while it walks). Thread safety: a plain cursor for one thread; several
// scanners may read one path nobody modifies.
#pragma once

#include <span>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

// The arc parameters of an ArcTo: radii, rotation in degrees, flags.
struct ScannedArc {
  double Rx = 0, Ry = 0, Rot = 0;
  bool Large = false, Sweep = false;
};

class PathScanner {
 public:
  // Positioned before the first segment.
  explicit PathScanner(const class Path& p) : p_(&p) {}

  // Moves to the next segment; false (without moving) when there is none.
  bool Scan();
  // The command value of the current segment (1, 2, 4, 8, 16 or 32).
  double Cmd() const;
  // The operands without the two command values (arcs raw: rx, ry, phi in
  // radians, packed flags, x, y); a view into the path.
  std::span<const double> Values() const;
  // The end point of the segment before; (0, 0) for the first segment.
  Point Start() const;
  // The segment's end point.
  Point End() const;
  // First control point of a QuadTo or CubeTo.
  Point CP1() const;
  // Second control point of a CubeTo.
  Point CP2() const;
  // An ArcTo's radii, rotation in degrees and flags.
  ScannedArc Arc() const;
  // The segment as a path of its own, drawn through the builders from a
  // MoveTo to Start (a MoveTo or Close segment gives the lone MoveTo).
  class Path Path() const;

 private:
  // Index of the current segment's leading command value.
  size_t begin() const;

  const class Path* p_;
  long i_ = -1;  // the trailing command value of the current segment
};

class PathReverseScanner {
 public:
  // Positioned after the last segment.
  explicit PathReverseScanner(const class Path& p)
      : p_(&p), i_(static_cast<long>(p.Data().size())) {}

  // Moves to the previous segment; false (without moving) when there is none.
  bool Scan();
  // The same readings as PathScanner's.
  double Cmd() const;
  std::span<const double> Values() const;
  Point Start() const;
  Point End() const;
  Point CP1() const;
  Point CP2() const;
  ScannedArc Arc() const;
  class Path Path() const;

 private:
  size_t begin() const;

  const class Path* p_;
  long i_;  // the leading command value of the current segment
};

}  // namespace folivant::canvas
