// Stroking and offsetting: the outline of a path's stroke, and a filled
// path's boundary moved outwards or inwards.
//
// Both walk each subpath once and build its two edges at half the width on
// either side: the right-hand edge ("rhs", at +n, n being the direction of
// travel turned clockwise and scaled to the half width) and the left-hand
// edge ("lhs", at −n). Corners are joined by a `Joiner`, the ends of an open
// stroked subpath capped by a `Capper`. Lines are offset exactly, arcs stay
// arcs, and only Bézier edges are flattened, to the caller's tolerance.
//
//   Path outline = Stroke(p, 0.5, RoundCap(), MiterJoin(), Tolerance);
//   Path bold = Offset(glyph, 0.02, Tolerance);
//
// Before its final settling a stroke outline has winding +1 inside,
// whichever way the path runs; the result is settled with `Positive`, so
// it holds no self-intersection. A subpath without any segment of positive
// length (a lone MoveTo, zero-length lines) draws nothing, whatever the cap.
//
// Settling can be skipped on the calling thread only, through
// `ScopedSkipStrokeSettle`: the flag belongs to the thread that set it and
// never changes other threads' strokes.
//
// The cap and join values below are immutable package values created on
// first use and shared read-only by every thread; a `MiterJoiner` or
// `ArcsJoiner` of the caller's own is immutable too once built.
// Thread safety: pure functions of their arguments (and of this thread's
// settle flag); share cappers and joiners freely.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "canvas/geom/numeric.h"
#include "canvas/geom/path.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

// ---- caps ------------------------------------------------------------------------------------------

// The end of an open stroked subpath. When Cap is called the path ends at
// pivot + n; the cap appends segments that end at pivot − n.
class Capper {
 public:
  virtual ~Capper() = default;
  virtual void Cap(Path& p, double hw, Point pivot, Point n) const = 0;
  virtual std::string String() const = 0;
};

// "Butt": a straight line across the end.
class ButtCapper final : public Capper {
 public:
  void Cap(Path& p, double hw, Point pivot, Point n) const override;
  std::string String() const override { return "Butt"; }
};
// "Round": a half circle around the end, bulging away from the path.
class RoundCapper final : public Capper {
 public:
  void Cap(Path& p, double hw, Point pivot, Point n) const override;
  std::string String() const override { return "Round"; }
};
// "Square": the stroke runs on by half the width beyond the end.
class SquareCapper final : public Capper {
 public:
  void Cap(Path& p, double hw, Point pivot, Point n) const override;
  std::string String() const override { return "Square"; }
};

// ---- joins -----------------------------------------------------------------------------------------

// A corner at pivot. When Join is called rhs ends at pivot + n0 and lhs at
// pivot − n0; the join appends segments so that rhs ends at pivot + n1 and
// lhs at pivot − n1. n0 is the normal at the end of the arriving segment,
// n1 at the start of the leaving one (length hw); r0 and r1 are their
// signed radii of curvature there (positive turning counter-clockwise, NaN
// where straight). The corner turns clockwise when
// n0.Y·n1.X − n0.X·n1.Y ≥ 0; its outer edge is then lhs, otherwise rhs.
class Joiner {
 public:
  virtual ~Joiner() = default;
  virtual void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
                    double r1) const = 0;
  virtual std::string String() const = 0;
};

// "Bevel": a straight line across the corner on both edges.
class BevelJoiner final : public Joiner {
 public:
  void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
            double r1) const override;
  std::string String() const override { return "Bevel"; }
};

// "Round": an arc of radius hw around the pivot on the outer edge.
class RoundJoiner final : public Joiner {
 public:
  void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
            double r1) const override;
  std::string String() const override { return "Round"; }
};

// "Miter" ("MiterClip" without a gap joiner): the outer edges extended to
// their meeting point (the tip). The limit used is max(Limit, 1.001), so
// nearly straight corners always get their tip; a NaN limit never clips.
// When the tip lies more than limit·hw from the pivot the gap joiner joins
// instead, or, without one, the tip is cut off by the two points a fraction
// limit·hw/|tip − pivot| of the way from the edge ends towards it. A
// corner where the path turns back on itself always gets `BevelJoin`.
class MiterJoiner final : public Joiner {
 public:
  MiterJoiner(std::shared_ptr<const Joiner> gapJoiner, double limit)
      : GapJoiner(std::move(gapJoiner)), Limit(limit) {}
  void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
            double r1) const override;
  std::string String() const override { return GapJoiner ? "Miter" : "MiterClip"; }

  const std::shared_ptr<const Joiner> GapJoiner;  // may be null
  const double Limit;
};

// "Arcs" ("ArcsClip" without a gap joiner): the outer edges of curved
// segments extended along their circles of curvature until they meet, so a
// corner between two arcs keeps their curvature; between two straight
// segments exactly the miter join with the same gap joiner and limit. Where
// the extended edges never meet, `BevelJoin` joins. The limit and clipping
// work as for MiterJoiner, the clip line lying limit·hw from the pivot.
class ArcsJoiner final : public Joiner {
 public:
  ArcsJoiner(std::shared_ptr<const Joiner> gapJoiner, double limit)
      : GapJoiner(std::move(gapJoiner)), Limit(limit) {}
  void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
            double r1) const override;
  std::string String() const override { return GapJoiner ? "Arcs" : "ArcsClip"; }

  const std::shared_ptr<const Joiner> GapJoiner;  // may be null
  const double Limit;
};

// ---- package values (created once, never changed) -----------------------------------------------

const std::shared_ptr<const Capper>& ButtCap();    // the default cap
const std::shared_ptr<const Capper>& RoundCap();
const std::shared_ptr<const Capper>& SquareCap();
const std::shared_ptr<const Joiner>& BevelJoin();
const std::shared_ptr<const Joiner>& RoundJoin();
const std::shared_ptr<const Joiner>& MiterJoin();  // gap joiner BevelJoin, limit 4; the default join
const std::shared_ptr<const Joiner>& ArcsJoin();   // gap joiner BevelJoin, limit 4

// ---- settling switch of the calling thread -------------------------------------------------------

// Whether Stroke and Offset skip their settling on this thread (false at start).
bool SkipStrokeSettle();

// Sets this thread's flag for its lifetime and restores the previous value
// afterwards. Belongs on the stack of the thread that uses it.
class ScopedSkipStrokeSettle {
 public:
  explicit ScopedSkipStrokeSettle(bool skip = true);
  ~ScopedSkipStrokeSettle();
  ScopedSkipStrokeSettle(const ScopedSkipStrokeSettle&) = delete;
  ScopedSkipStrokeSettle& operator=(const ScopedSkipStrokeSettle&) = delete;

 private:
  bool previous_;
};

// ---- stroking and offsetting -----------------------------------------------------------------------

// The outline of p stroked with width |w| (fill it with Positive or
// NonZero). A null capper means ButtCap, a null joiner MiterJoin. The
// tolerance bounds the distance between curved Bézier edges and their
// straight pieces (Tolerance when writing PDF, PixelTolerance/dpmm when
// rasterising); a tolerance that is not a positive number counts as
// Tolerance. A non-finite width gives an empty path. Unless this thread
// skips settling, the result is settled with Positive.
Path Stroke(const Path& p, double w, const std::shared_ptr<const Capper>& capper = nullptr,
            const std::shared_ptr<const Joiner>& joiner = nullptr, double tolerance = Tolerance);

// p's boundaries moved by w to the right of their direction of travel (to
// the left for negative w), corners rounded, no caps. Unless this thread
// skips settling, p is first settled with NonZero (outer boundaries then run
// counter-clockwise, so positive w grows the filled area and negative w
// shrinks it) and the result settled with Positive. A copy of p itself when
// |w| <= Epsilon; an empty path for a non-finite w.
Path Offset(const Path& p, double w, double tolerance = Tolerance);

// ---- engine internals (exposed for tests) ------------------------------------------------------------

// The two edges of one subpath at the signed half width hw. A closed
// subpath gives two closed edges; an open one with strokeOpen one closed
// outline (rhs, around the end cap, back along lhs, around the start cap)
// and no lhs; without strokeOpen both edges open. No segment of positive
// length: neither.
std::pair<std::optional<Path>, std::optional<Path>> offset(const Path& subpath, double hw,
                                                           const Capper& capper,
                                                           const Joiner& joiner, bool strokeOpen,
                                                           double tolerance);

// At an inner corner whose join began at index i of edge p: when the edge
// segments before and after the join are straight and cross once, the
// crossing replaces the backwards detour (p is shortened).
void optimizeInnerBend(Path& p, size_t i);

// The one of i0 and i1 reached first travelling from s around c
// (clockwise when the flag is set); ties give i0.
Point closestArcIntersection(bool clockwise, Point c, Point s, Point i0, Point i1);

}  // namespace folivant::canvas
