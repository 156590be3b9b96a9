// Constrained Delaunay triangulation of closed rings.
//
// TriangulateRings takes a list of rings (each a closed polygon: its last
// point joins back to its first) and returns a triangulation of the convex
// hull of all their points in which every ring edge is an edge of some
// triangle (a constraint), and which is Delaunay wherever the constraints
// allow. Which triangles lie "inside" is the caller's choice (by fill rule,
// say): since no triangle crosses a ring edge, each triangle lies wholly on
// one side of every ring.
//
// How: points are inserted one by one into a large enclosing triangle
// (walking to the containing triangle, splitting it or the edge the point
// lies on, restoring the Delaunay property by edge flips); then each ring
// edge is forced in by flipping away the edges it crosses. Where two ring
// edges cross, their intersection point becomes a new vertex and both edges
// are split there; where an edge runs through a vertex, it is split at that
// vertex. Duplicate points become one vertex. Finally the triangles touching
// the enclosing triangle's corners are dropped.
//
// Degenerate input gives fewer triangles, never a failure: fewer than three
// distinct points or all points on one line give none; non-finite points and
// zero-length edges are ignored. Floating-point predicates are not exact, so
// near-degenerate configurations may leave an edge unforced; every loop is
// bounded.
//
// Thread safety: a pure function; run any number at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace folivant::platform::scan {

struct CdtPoint {
  double X = 0, Y = 0;
  friend bool operator==(const CdtPoint&, const CdtPoint&) = default;
};

struct CdtResult {
  // The vertices: the distinct input points in first-seen order, then the
  // crossing points added for intersecting ring edges.
  std::vector<CdtPoint> Points;
  // Counter-clockwise triangles as indices into Points.
  std::vector<std::array<uint32_t, 3>> Triangles;
};

// The constrained Delaunay triangulation of the rings' points and edges.
CdtResult TriangulateRings(const std::vector<std::vector<CdtPoint>>& rings);

}  // namespace folivant::platform::scan
