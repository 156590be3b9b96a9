// Spatial relations of two paths: the DE-9IM matrix (the Dimensionally
// Extended nine-Intersection Model) and the questions built on it.
//
// For each of the interior, boundary and exterior of the first path A, the
// matrix says whether it meets the interior, boundary and exterior of the
// second path B. A closed subpath counts as an area: its interior is what it
// encloses under NonZero and its boundary is its outline. An open subpath
// counts as a line: its interior is the line without its two end points,
// which form its boundary.
//
// The relation comes from one plane sweep over both paths flattened with
// Tolerance, using the boolean operations' endpoint records, queue, status
// and intersection splitting, but without snap rounding and without building
// a result: every segment learns the winding numbers of both paths on its
// two sides, and segments of the two paths sharing an end point (after
// crossings are split) mark where the outlines meet. Coordinates are not
// snapped, so a crossing computed inexactly can, rarely, leave a sliver
// that reports a contact the exact geometry does not have.
//
// Faults (base::Fault): "path has NaN or Inf", the sweep's invariants of
// sweep_point.h, and "right-endpoint not part of status, probably buggy
// intersection code" / "other endpoint already removed, probably buggy
// intersection code". Empty paths are no error: they relate as nothing.
//
// Thread safety: every call keeps its state to itself; run any number at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"
#include "canvas/geom/sweep_point.h"

namespace folivant::canvas {

// The first eight cells of the DE-9IM matrix as a bit set (exterior meets
// exterior is always true and not stored). A value type.
struct Relation {
  uint8_t v = 0;

  static constexpr uint8_t II = 1;    // A's interior meets B's interior
  static constexpr uint8_t IB = 2;    // A's interior meets B's boundary
  static constexpr uint8_t IE = 4;    // A's interior meets B's exterior
  static constexpr uint8_t BI = 8;    // A's boundary meets B's interior
  static constexpr uint8_t BB = 16;   // A's boundary meets B's boundary
  static constexpr uint8_t BE = 32;   // A's boundary meets B's exterior
  static constexpr uint8_t EI = 64;   // A's exterior meets B's interior
  static constexpr uint8_t EB = 128;  // A's exterior meets B's boundary

  bool Has(uint8_t cells) const { return (v & cells) != 0; }

  // None of II, IB, BI, BB.
  bool Disjoint() const { return !Has(II | IB | BI | BB); }
  // Any of II, IB, BI, BB.
  bool Intersects() const { return Has(II | IB | BI | BB); }
  // II, and none of IE, BE, EI, EB.
  bool Equals() const { return Has(II) && !Has(IE | BE | EI | EB); }
  // Not II, and any of IB, BI, BB.
  bool Touches() const { return !Has(II) && Has(IB | BI | BB); }
  // II, and neither EI nor EB.
  bool Contains() const { return Has(II) && !Has(EI | EB); }
  // II, and neither IE nor BE.
  bool Within() const { return Has(II) && !Has(IE | BE); }
  // Neither EI nor EB, and any of II, IB, BI, BB.
  bool Covers() const { return !Has(EI | EB) && Intersects(); }
  // Neither IE nor BE, and any of II, IB, BI, BB.
  bool CoveredBy() const { return !Has(IE | BE) && Intersects(); }
  // II, IE and EI all set.
  bool Overlaps() const { return Has(II) && Has(IE) && Has(EI); }

  // Nine letters "T"/"F" in the order II IB IE BI BB BE EI EB EE (the last always "T").
  std::string String() const;

  friend bool operator==(const Relation&, const Relation&) = default;
};

// The sweep over two lists of paths (entries may hold several subpaths;
// missing entries are skipped). An empty ps, or a given qs that is empty,
// gives the empty relation; a missing qs relates ps to nothing. The points
// where the outlines meet come back only with withPoints.
std::pair<Relation, std::vector<Point>> relate(const Paths& ps, const std::optional<Paths>& qs,
                                               bool withPoints);

// The contribution of one event e (see relate.cpp), given the right
// endpoints `events` already seen at e's position. Exposed for tests.
std::pair<Relation, std::vector<Point>> eventRelation(Relation rel, std::vector<Point> zs,
                                                      SweepPoint* e,
                                                      const std::vector<SweepPoint*>& events);

// The relation of p to q and the points where their outlines meet (in the
// sweep's order: ascending x, then y, for crossings and shared ends).
std::pair<Relation, std::vector<Point>> Relate(const Path& p, const Path& q);
// The points of Relate alone. (Named so as not to clash with the
// Intersections type of intersection.h.)
std::vector<Point> IntersectionPoints(const Path& p, const Path& q);
// The paths meet at all, interior or boundary (Intersects).
bool Touches(const Path& p, const Path& q);
// The interiors meet (II).
bool Overlaps(const Path& p, const Path& q);
// q has no part outside p, and they meet (Covers).
bool Contains(const Path& p, const Path& q);

}  // namespace folivant::canvas
