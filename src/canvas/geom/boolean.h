// Boolean operations on paths by plane sweep, and the ray cast behind the
// point queries.
//
// Settle (one operand under a fill rule: removes self-intersections and
// overlaps), And, Or, Xor, Not (first minus second) and Div (the first cut
// along the second's outline). All run one sweep over the operands flattened
// with Tolerance: segments are split at every intersection and snap-rounded
// to SweepSnapGrid, every segment learns the winding numbers of both operands
// on both sides, the operation keeps the segments where the result's filling
// differs on the two sides, and those are traced into outlines.
//
// Result shape: no self-intersection, no overlapping edges. Except for Div,
// each output path is one outer boundary, counter-clockwise (y up), followed
// by the holes directly inside it, clockwise; an island inside a hole is a
// path of its own, and so is every open polyline (only the first operand can
// contribute open ones; the second is always closed). Every outline starts at
// its lowest leftmost point. The binary operations use NonZero for both
// operands. Empty operands: And with an empty second operand is empty, the
// others settle the first; Or and Xor of an empty first operand settle the
// second, And, Not and Div give nothing.
//
// Operands are values: the caller's paths are never changed.
//
// Faults (base::Fault): "path has NaN or Inf" for a non-finite coordinate, and
// the sweep's internal invariants ("right-endpoint not part of status,
// probably buggy intersection code", "other endpoint already removed,
// probably buggy intersection code", "next node for result polygon is nil,
// probably buggy intersection code", and those of sweep_point.h; the texts
// are the ones fault reports have always carried, so they stay). Callers
// that take outside input run these under base::Guard.
//
// Thread safety: every operation keeps its state to itself; run any number
// at once on different threads.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "canvas/geom/intersection.h"
#include "canvas/geom/path.h"
#include "canvas/geom/sweep_point.h"

namespace folivant::canvas {

// The operation of one sweep: 0 Settle, 1 AND, 2 OR, 3 NOT, 4 XOR, 5 DIV.
struct pathOp {
  int v = 0;
  // "Settle", "AND", "OR", "NOT", "XOR", "DIV", else "pathOp(%d)".
  std::string String() const;
  friend bool operator==(const pathOp&, const pathOp&) = default;
};
inline constexpr pathOp opSettle{0};
inline constexpr pathOp opAND{1};
inline constexpr pathOp opOR{2};
inline constexpr pathOp opNOT{3};
inline constexpr pathOp opXOR{4};
inline constexpr pathOp opDIV{5};

// The sweep over operands A and B (B ignored by Settle).
Paths bentleyOttmann(Paths A, Paths B, pathOp op, FillRule fillRule);

// One-path forms: the result merged into one path.
Path Settle(const Path& p, FillRule fillRule);
Path And(const Path& p, const Path& q);
Path Or(const Path& p, const Path& q);
Path Xor(const Path& p, const Path& q);
Path Not(const Path& p, const Path& q);
Path Div(const Path& p, const Path& q);

// List forms: one output path per outer boundary (with its holes) or polyline.
Paths Settle(Paths ps, FillRule fillRule);
Paths And(Paths ps, Paths qs);
Paths Or(Paths ps, Paths qs);
Paths Xor(Paths ps, Paths qs);
Paths Not(Paths ps, Paths qs);
Paths Div(Paths ps, Paths qs);

// ---- a bound on one thread's sweeps ---------------------------------------------------------------

// Thrown by a sweep on a thread whose ScopedSweepLimit it outgrows.
class SweepLimitExceeded : public std::exception {
 public:
  const char* what() const noexcept override { return "path sweep exceeded its event limit"; }
};

// While it lives, every sweep on the calling thread handles at most `events`
// events (segment ends and crossings, each counted when taken from the
// queue) and throws SweepLimitExceeded beyond: for a caller that has a
// cheaper way than an exact settle when a path crosses itself without end
// (a stroke outline of a long polyline overlapping itself a million times).
// The previous limit comes back afterwards; 0 means none (the default).
class ScopedSweepLimit {
 public:
  explicit ScopedSweepLimit(uint64_t events);
  ~ScopedSweepLimit();
  ScopedSweepLimit(const ScopedSweepLimit&) = delete;
  ScopedSweepLimit& operator=(const ScopedSweepLimit&) = delete;

 private:
  uint64_t previous_;
};

// Where the horizontal ray from (x, y) towards +x meets the path, ordered by
// x; T[0] is exactly 0 where the query point lies on the path, else NaN.
Intersections RayIntersections(const Path& p, double x, double y);

// Sweep steps on a left endpoint s (exposed for tests).
void computeSweepFields(SweepPoint* s, SweepPoint* prev, pathOp op, FillRule fillRule);
void mergeOverlapping(SweepPoint* s, pathOp op, FillRule fillRule);
uint8_t InResult(const SweepPoint* s, pathOp op, FillRule fillRule);

}  // namespace folivant::canvas
