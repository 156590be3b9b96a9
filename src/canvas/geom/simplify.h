// Reducing a path's detail: snapping its coordinates to a grid, and the
// Visvalingam–Whyatt simplifier, which removes the vertices whose triangle
// with their neighbours has the smallest area, smallest first, until every
// remaining vertex's triangle reaches the tolerance.
//
// The simplifier works per subpath. Vertices are the subpath's start point
// and the end point of every segment (control points and arc parameters play
// no part); a subpath it changes comes back as straight lines, one it leaves
// alone comes back exactly as stored, curves included. An open subpath never
// loses its first or last vertex. A closed subpath whose vertices span a box
// of area below 2 × tolerance, or that shrinks to two vertices, is dropped.
//
// Thread safety: Gridsnap changes its path; a VisvalingamWhyatt owns
// reusable buffers and serves one thread at a time; SimplifyVisvalingamWhyatt
// makes its own and may run anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

// Every stored coordinate snapped to the nearest multiple of spacing
// (halves away from zero): points of all segments, control points, and an
// ArcTo's radii and end point (its rotation and flags stay). Segments made
// degenerate stay in the path. Returns p.
Path& Gridsnap(Path& p, double spacing);

// One vertex of the simplifier.
struct itemVW : Point {
  double area = 0;       // twice the triangle's area with its neighbours; NaN: may not go
  int32_t prev = -1;     // neighbour positions in the item list, −1 for none
  int32_t next = -1;
  int32_t heapIdx = 0;   // position in the heap
};

// A min-heap of items on `area`; equal areas are never swapped.
class heapVW {
 public:
  // Empties it, keeping its storage.
  void Reset() { h_.clear(); }
  void Append(itemVW* it) {
    it->heapIdx = static_cast<int32_t>(h_.size());
    h_.push_back(it);
  }
  void Init();
  // Removes and returns the item of least area (the heap must not be empty).
  itemVW* Pop();
  // Repairs the heap after the item at i changed its area.
  void Fix(int i);
  size_t Len() const { return h_.size(); }
  void Reserve(size_t n) { h_.reserve(n); }
  size_t Capacity() const { return h_.capacity(); }

 private:
  bool less(size_t i, size_t j) const { return h_[i]->area < h_[j]->area; }
  void swap(size_t i, size_t j);
  bool down(size_t i0, size_t n);
  void up(size_t j);

  std::vector<itemVW*> h_;
};

class VisvalingamWhyatt {
 public:
  // A filter answers true for a vertex that may be removed; none lets every
  // vertex go (but an open subpath's ends).
  using Filter = std::function<bool(Point)>;

  VisvalingamWhyatt() = default;
  explicit VisvalingamWhyatt(Filter filter) : filter_(std::move(filter)) {}

  // The subpaths simplified with tolerance (an area) and concatenated into a
  // new path. The item list and heap are reused from subpath to subpath.
  Path Simplify(const std::vector<Path>& subpaths, double tolerance);

 private:
  void simplifyOne(const Path& sp, double tolerance, Path& out);

  Filter filter_;
  heapVW heap_;
  std::vector<itemVW> items_;
};

// A new simplifier, with an optional vertex filter.
inline VisvalingamWhyatt NewVisvalingamWhyatt(VisvalingamWhyatt::Filter filter = nullptr) {
  return VisvalingamWhyatt(std::move(filter));
}

// Simplify of a fresh simplifier without filter over p's subpaths.
Path SimplifyVisvalingamWhyatt(const Path& p, double tolerance);

}  // namespace folivant::canvas
