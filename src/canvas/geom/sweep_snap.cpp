// Splitting swept segments at their intersections, and snap rounding: every
// endpoint of a column moves to the centre of its grid square, every segment
// passing through a square is broken there, and the status is re-sorted
// inside each square.
#include <algorithm>
#include <cmath>

#include "base/fault.h"
#include "canvas/geom/intersection.h"
#include "canvas/geom/sweep_point.h"

namespace folivant::canvas {

namespace {
constexpr double g = SweepSnapGrid;
}  // namespace

// ---- intersections ------------------------------------------------------------------------------

// Only a point inside the x range of the segment of left endpoint s splits
// it (on a vertical segment: inside its y range), and no point on one of its
// ends. A point at the x of an end but off the segment is fine: that part
// becomes vertical and is turned below. A point beyond the x range can come
// from nearly identical segments whose ends differ in the last bit (the
// extra split point at a start lying on the other's line, judged along y):
// splitting there would make a part whose left endpoint lies right of its
// right endpoint, whose right end would then leave the sweep before its left
// end entered it. Those ends are close enough for snap rounding to join them.
bool splitAtIntersections(SweepPool& pool, const std::vector<Point>& zs, SweepEvents& queue,
                          SweepPoint* s) {
  bool changed = false;
  for (size_t k = zs.size(); k-- > 0;) {
    const Point z = zs[k];
    if ((z.X == s->X && z.Y == s->Y) || (z.X == s->other->X && z.Y == s->other->Y)) continue;
    if (z.X < s->X || s->other->X < z.X) continue;
    if (s->X == s->other->X && (z.Y < s->Y || s->other->Y < z.Y)) continue;
    auto [r, l] = s->SplitAt(pool, z);
    if (l->X == l->other->X) {
      l->vertical = true;
      l->other->vertical = true;
      if (l->Y > l->other->Y) l->Reverse();
    } else if (s->X == r->X) {
      s->vertical = true;
      r->vertical = true;
      if (s->Y > r->Y) {
        if (s->node) {
          base::Panic(
              "impossible: first segment became vertical and needs reversal, but was already in "
              "the sweep status");
        }
        s->Reverse();
        // Exchange contents so that s (the caller's event) becomes the lower, left endpoint.
        std::swap(*s, *r);
        s->other = r;
        r->other = s;
      }
    }
    queue.Push(r);
    queue.Push(l);
    changed = true;
  }
  return changed;
}

bool addIntersections(SweepPool& pool, std::vector<Point>& zs, SweepEvents& queue,
                      const SweepPoint* event, SweepPoint* a, SweepPoint* b) {
  zs.clear();
  intersectionLineLineBentleyOttmann(zs, *a, *a->other, *b, *b->other);
  if (zs.empty()) return false;
  if (!event->left) {
    // Never split behind the sweep line.
    for (Point& z : zs) {
      if (z.X < event->X) z.X = event->X;
      if (z.X == event->X && z.Y < event->Y) z.Y = event->Y;
    }
  }
  const bool ca = splitAtIntersections(pool, zs, queue, a);
  const bool cb = splitAtIntersections(pool, zs, queue, b);
  return ca || cb;
}

// ---- tolerance squares --------------------------------------------------------------------------------

std::pair<size_t, bool> toleranceSquares::find(double xc, double yc) const {
  for (size_t i = list_.size(); i-- > 0;) {
    const toleranceSquare* q = list_[i];
    if (xc > q->X || yc > q->Y) return {i + 1, false};
    if (yc == q->Y) return {i, true};
  }
  return {0, false};
}

void toleranceSquares::Add(SweepPoint* event, SweepNode* node, double xc) {
  const double yc = sweepSnap(event->Y);
  auto [pos, found] = find(xc, yc);
  if (found) {
    list_[pos]->Node = node;
    list_[pos]->Events.push_back(event);
  } else {
    toleranceSquare* q = pool_->NewSquare();
    q->X = xc;
    q->Y = yc;
    q->Events.push_back(event);
    q->Node = node;
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(pos), q);
  }
  if (!event->left) {
    const SweepNode* gone = event->other->node;
    for (size_t i = list_.size(); i-- > 0 && list_[i]->X == xc;) {
      if (list_[i]->Node == gone) list_[i]->Node = node;
    }
  }
}

SweepPoint* breakupSegment(SweepPool& pool, SweepPoint* s, std::vector<SweepPoint*>& events,
                           int index, double xc, double yc) {
  const Point c{xc, yc};
  if (sweepSnap(*s) == c || sweepSnap(*s->other) == c) return s;
  auto [r, l] = s->SplitAt(pool, c);
  r->square = index;
  l->square = index;
  if (s->node) {
    l->node = s->node;
    l->node->point = l;
    s->node = nullptr;
  }
  events.push_back(r);
  events.push_back(l);
  return l;
}

void toleranceSquares::breakupCrossingSegments(size_t first, double xc) {
  const double x0 = xc - g / 2.0, x1 = xc + g / 2.0;
  // Right ends made by the walk below (step 3) in squares not visited yet.
  // The walk breaks a segment at every square it passes on its way into its
  // own square, so those parts need no second look; looking again would
  // test the new part, which runs between two square centres, and one that
  // steps one square diagonally passes exactly through the shared corner:
  // it would be broken once more, there or not depending on rounding, while
  // an identical part of another segment whose end was snapped later is
  // left alone. The two would then no longer be identical, and the sliver
  // between them would upset the winding numbers. Parts walked downwards
  // land in squares already visited, so this keeps both directions alike.
  std::vector<const SweepPoint*> walked;
  auto breakInto = [&](SweepPoint* s, size_t k) {
    std::vector<SweepPoint*>& ev = list_[k]->Events;
    const size_t n = ev.size();
    SweepPoint* l = breakupSegment(*pool_, s, ev, static_cast<int>(k), xc, list_[k]->Y);
    if (ev.size() > n) walked.push_back(ev[n]);
    return l;
  };
  for (size_t qi = first; qi < list_.size(); ++qi) {
    toleranceSquare* q = list_[qi];
    // Whether a height lies below or above the square is asked of the
    // rounding itself, not of edges computed half a step off the centre:
    // a height exactly on an edge (within the last bit of the division)
    // must fall in the square its own end would be snapped to.
    const double y0 = q->Y - g / 2.0;
    auto below = [&](double y) { return sweepSnap(y) < q->Y; };
    auto above = [&](double y) { return sweepSnap(y) > q->Y; };
    auto where = [&](const SweepNode* n) {
      auto [yl, yr] = n->point->ToleranceEdgeY(x0, x1);
      if (below(yl) && (below(yr) || yr == y0)) return -1;  // below
      if (above(yl) && above(yr)) return 1;                  // above
      return 0;                                              // crosses
    };
    q->Lower = q->Upper = nullptr;
    if (q->Node) {
      const int w = where(q->Node);
      if (w == 0) q->Lower = q->Upper = q->Node;
      if (w != 1) {
        for (SweepNode* n = q->Node->Next(); n; n = n->Next()) {
          const int wn = where(n);
          if (wn == 1) break;
          if (wn == -1) {
            q->Node = n;
          } else {
            q->Upper = n;
            if (!q->Lower) q->Lower = n;
          }
        }
      }
      if (w != -1) {
        SweepNode* n = q->Node->Prev();
        for (; n; n = n->Prev()) {
          const int wn = where(n);
          if (wn == -1) break;
          if (wn == 0) {
            q->Lower = n;
            if (!q->Upper) q->Upper = n;
          }
        }
        q->Node = n;
      }
    }
    const int index = static_cast<int>(qi);
    if (q->Lower) {
      for (SweepNode* n = q->Lower;; n = n->Next()) {
        breakupSegment(*pool_, n->point, q->Events, index, xc, q->Y);
        if (n == q->Upper || !n->Next()) break;
      }
    }
    for (size_t ei = 0; ei < q->Events.size(); ++ei) {
      SweepPoint* e = q->Events[ei];
      if (e->left) continue;
      if (std::find(walked.begin(), walked.end(), e) != walked.end()) continue;
      const double yl = e->ToleranceEdgeY(x0, x1).first;
      SweepPoint* s = e->other;
      const double yls = sweepSnap(yl);
      if (yls < q->Y) {
        size_t k = qi;
        while (k > 0 && list_[k - 1]->X == xc && yls <= list_[k - 1]->Y) --k;
        for (; k < qi; ++k) s = breakInto(s, k);
      } else if (yls > q->Y) {
        size_t k = qi;
        while (k + 1 < list_.size() && list_[k + 1]->Y <= yls) ++k;
        for (; k > qi; --k) s = breakInto(s, k);
      }
    }
  }
}

void toleranceSquares::snapEvents(size_t i, double xc) {
  toleranceSquare* q = list_[i];
  std::vector<SweepPoint*> kept;
  kept.reserve(q->Events.size());
  for (SweepPoint* e : q->Events) {
    e->square = static_cast<int>(i);
    e->X = xc;
    e->Y = q->Y;
    const Point o = sweepSnap(*e->other);
    if (o.X == e->X && o.Y == e->Y) continue;  // collapsed; records stay in the pool
    if (o.X == xc) {
      e->vertical = true;
      e->other->vertical = true;
      if (!e->left && o.Y > e->Y) {
        e->left = true;
        e->other->left = false;
        e->increasing = !e->increasing;
        e->other->increasing = !e->other->increasing;
      }
    }
    kept.push_back(e);
  }
  q->Events = std::move(kept);
}

// ---- reordering inside a square ------------------------------------------------------------------

namespace {

// p lies within one grid step (vertically) of the line of left endpoint s's
// segment, inside its x range.
bool nearLine(const SweepPoint* s, Point p) {
  if (p.X < s->X || p.X > s->other->X || s->X == s->other->X) return false;
  return std::fabs(s->InterpolateY(p.X) - p.Y) <= g;
}

}  // namespace

bool reorderSquare(SweepPool& pool, std::vector<Point>& zs, SweepEvents& queue,
                   toleranceSquare* q, double xc) {
  std::vector<SweepPoint*> pts;
  for (SweepNode* n = q->Lower;; n = n->Next()) {
    pts.push_back(n->point);
    if (n == q->Upper || !n->Next()) break;
  }
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    SweepPoint* a = pts[i];
    SweepPoint* b = pts[i + 1];
    if (CompareV(a, b) <= 0) continue;
    // Two segments leaving the square in the wrong order that run on as one
    // (the shorter one's far end lies within a grid step of the longer one)
    // share that stretch: the longer one is split at the shorter one's end.
    // Segments that merely swapped inside the square are put right by the
    // sort below; splitting those at a far-away point would bend them.
    if (a->other->X > b->other->X && nearLine(a, *b->other)) {
      auto [r, l] = a->SplitAt(pool, *b->other);
      queue.Push(r);
      queue.Push(l);
    } else if (b->other->X > a->other->X && nearLine(b, *a->other)) {
      auto [r, l] = b->SplitAt(pool, *a->other);
      queue.Push(r);
      queue.Push(l);
    }
  }
  const std::vector<SweepPoint*> before = pts;
  sortStatusPoints(pts);

  SweepPoint c;
  c.X = xc;
  c.Y = q->Y;
  c.left = false;
  bool changed = false;
  if (SweepNode* p = q->Lower->Prev()) {
    changed = addIntersections(pool, zs, queue, &c, p->point, q->Lower->point);
  }
  if (SweepNode* u = q->Upper->Next(); u && !changed) {
    changed = addIntersections(pool, zs, queue, &c, q->Upper->point, u->point);
  }
  for (size_t i = 0; i + 1 < pts.size() && !changed; ++i) {
    if (pts[i] == before[i]) continue;
    SweepNode* m = pts[i]->node->Next();
    if (!m) continue;
    auto it = std::find(before.begin(), before.end(), pts[i]);
    const size_t at = static_cast<size_t>(it - before.begin());
    if ((at > 0 && before[at - 1] == m->point) || (at + 1 < before.size() && before[at + 1] == m->point)) {
      continue;
    }
    changed = addIntersections(pool, zs, queue, &c, pts[i], m->point);
  }
  if (!queue.empty() && sweepSnap(queue.Top()->X) == xc) return true;
  if (changed) sortStatusPoints(pts);
  return false;
}

}  // namespace folivant::canvas
