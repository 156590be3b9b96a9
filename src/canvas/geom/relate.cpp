// The relation sweep: one pass over both paths' segments, without snap
// rounding and without result assembly.
//
// Every segment gets its winding fields when it enters the status
// (computeSweepFields with an operation that keeps nothing, so inResult
// stays 0). What a segment contributes is decided when it leaves: at its
// right endpoint, from the winding numbers of A and B on its two sides. The
// right endpoints seen at one position form a group; the group is flushed
// (each entry judged) once, before the first left endpoint at that position
// or when the sweep moves on. Identical segments end in one group next to
// each other, the bottom one last: flushing takes only the last of such a
// run, which absorbs the others' windings and records how the two paths
// overlap along it.
//
// Contacts (points on both outlines) are found wherever segments of the two
// paths share an end point once crossings have been split: a left endpoint
// where the other path's segments end, the segment directly below sharing
// an end, and also two segments that both start, or both end, at one point
// (without those, a line ending exactly on a polygon's corner would go
// unnoticed). An open line's end point counts as inside or outside the
// other path only when no contact lies there: an end resting exactly on the
// other outline is a boundary contact, not an interior one.
#include "canvas/geom/relate.h"

#include <algorithm>
#include <utility>

#include "base/fault.h"
#include "canvas/geom/boolean.h"

namespace folivant::canvas {

std::string Relation::String() const {
  std::string s(9, 'F');
  for (int i = 0; i < 8; ++i) {
    if (v & (1u << i)) s[static_cast<size_t>(i)] = 'T';
  }
  s[8] = 'T';
  return s;
}

namespace {

// An operation code that selects nothing: the relation keeps no segments.
constexpr pathOp opRelate{-1};

bool samePos(const Point& a, const Point& b) { return a.X == b.X && a.Y == b.Y; }

// The segment of left endpoint s touches an end of its open line.
bool atLineEnd(const SweepPoint* s) { return s->end || s->other->end; }

// Cells of a contact at an endpoint of A's segment and of B's segment: a
// closed segment's end lies on its boundary, an open one's on its interior
// unless it is the end of its line.
uint8_t contactBits(bool aOpen, bool aEnd, bool bOpen, bool bEnd) {
  if (aOpen && bOpen) {
    if (!aEnd && !bEnd) return Relation::II;
    if (!aEnd) return Relation::IB;
    if (!bEnd) return Relation::BI;
    return Relation::BB;
  }
  if (aOpen) return aEnd ? Relation::BB : Relation::IB;
  if (bOpen) return bEnd ? Relation::BB : Relation::BI;
  return Relation::BB;
}

// The relation being built, the contact points, and the cells that an open
// line's end point contributes once it is known that the end does not lie
// on the other path's outline.
struct RelState {
  Relation rel;
  std::vector<Point> zs;
  std::vector<Point> touchedEnds;                  // line ends lying on the other outline
  std::vector<std::pair<Point, uint8_t>> endCells;  // line ends inside or outside the other

  // Contact between records x and y (one of each path) at the same point.
  void contact(const SweepPoint* x, const SweepPoint* y) {
    const SweepPoint* a = x->clipping ? y : x;
    const SweepPoint* b = x->clipping ? x : y;
    rel.v |= contactBits(a->open, a->end, b->open, b->end);
    if ((a->open && a->end) || (b->open && b->end)) touchedEnds.push_back(*x);
  }

  // The cells of an open segment's end points: an end inside (or outside)
  // the other path counts only when it does not lie on its outline.
  void lineEnds(const SweepPoint* s, uint8_t cells) {
    if (s->end) endCells.push_back({*s, cells});
    if (s->other->end) endCells.push_back({*s->other, cells});
  }

  void finish() {
    for (const auto& [p, cells] : endCells) {
      bool touched = false;
      for (const Point& t : touchedEnds) touched = touched || samePos(t, p);
      if (!touched) rel.v |= cells;
    }
    endCells.clear();
  }
};

// Cells of A's segment a lying along B's segment b (left endpoints).
uint8_t overlapBits(const SweepPoint* a, const SweepPoint* b) {
  if (!a->open && !b->open) return Relation::BB;
  if (!a->open) return Relation::BI | (atLineEnd(b) ? Relation::BB : 0);
  if (!b->open) return Relation::IB | (atLineEnd(a) ? Relation::BB : 0);
  const bool ea = atLineEnd(a), eb = atLineEnd(b);
  uint8_t bits = Relation::II;
  if (ea && eb) bits |= Relation::BB;
  else if (ea) bits |= Relation::BI;
  else if (eb) bits |= Relation::IB;
  return bits;
}

void insertSorted(std::vector<Point>& zs, Point z) {
  auto it = std::lower_bound(zs.begin(), zs.end(), z, [](const Point& a, const Point& b) {
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
  });
  if (it != zs.end() && samePos(*it, z)) return;
  zs.insert(it, z);
}

// A left endpoint e: contacts with the other path's segments ending here.
void leftRelation(RelState& st, SweepPoint* e, SweepPoint* const* events, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const SweepPoint* r = events[k];
    if (r->clipping == e->clipping) continue;
    st.contact(e, r);
    if (!r->other->overlapped || r->end) {
      if (st.zs.empty() || !samePos(st.zs.back(), *e)) st.zs.push_back(*e);
    }
  }
}

// A right endpoint e, given the right endpoints before it at its position.
void rightRelation(RelState& st, SweepPoint* e, SweepPoint* const* events, size_t n) {
  Relation& rel = st.rel;
  SweepPoint* s = e->other;
  bool hasA = !s->clipping, hasB = s->clipping;

  // 1. Fold the identical segments that ended here just before.
  for (size_t k = n; k-- > 0;) {
    SweepPoint* o = events[k]->other;
    if (!samePos(*o, *s)) break;
    if (o->clipping == s->clipping) {
      s->selfWindings += o->selfWindings;
      s->otherSelfWindings += o->otherSelfWindings;
    } else {
      s->selfWindings += o->otherSelfWindings;
      s->otherSelfWindings += o->selfWindings;
      if (s->clipping) {
        s->windings = o->otherWindings;
        s->otherWindings = o->windings;
      }
      rel.v |= s->clipping ? overlapBits(o, s) : overlapBits(s, o);
    }
    o->prev = s->prev;
    o->overlapped = true;
    (o->clipping ? hasB : hasA) = true;
  }
  // 2. A segment both paths run along.
  if (hasA && hasB) s->overlapped = true;

  // 3. The segment directly below, of the other path, sharing an end point.
  if (!s->overlapped && s->prev && s->prev->clipping != s->clipping) {
    const SweepPoint* p = s->prev;
    for (const SweepPoint* at : {static_cast<const SweepPoint*>(s), static_cast<const SweepPoint*>(e)}) {
      const SweepPoint* q = samePos(*p, *at) ? p : samePos(*p->other, *at) ? p->other : nullptr;
      if (!q) continue;
      st.contact(at, q);
      insertSorted(st.zs, *at);
    }
  }

  // 4. What lies on the two sides of the segment.
  int aBelow = s->windings, aAbove = s->windings + s->selfWindings;
  int bBelow = s->otherWindings, bAbove = s->otherWindings + s->otherSelfWindings;
  if (s->clipping) {
    std::swap(aBelow, bBelow);
    std::swap(aAbove, bAbove);
  }
  const bool Ab = aBelow != 0, Aa = aAbove != 0, Bb = bBelow != 0, Ba = bAbove != 0;
  if (!s->open) {
    if ((Ab && Bb) || (Aa && Ba)) rel.v |= Relation::II;
    if ((Ab && !Bb) || (Aa && !Ba)) rel.v |= Relation::IE;
    if ((!Ab && Bb) || (!Aa && Ba)) rel.v |= Relation::EI;
    if (Ab == Aa && !hasA) rel.v |= Ab ? Relation::IB : Relation::EB;
    if (Bb == Ba && !hasB) rel.v |= Bb ? Relation::BI : Relation::BE;
  } else if (s->clipping) {
    if (!hasA && Ab == Aa) {
      rel.v |= Ab ? Relation::II : Relation::EI;
      st.lineEnds(s, Ab ? Relation::IB : Relation::EB);
    }
  } else if (!hasB && Bb == Ba) {
    rel.v |= Bb ? Relation::II : Relation::IE;
    st.lineEnds(s, Bb ? Relation::BI : Relation::BE);
  }
}

void addEntries(SweepEvents& queue, const std::vector<Path>& ps, bool clipping) {
  int seg = 0;
  for (const Path& p : ps) seg = queue.AddPathEndpoints(p, seg, clipping);
}

// The right endpoints at the sweep's current position.
class Group {
 public:
  bool empty() const { return items_.empty(); }
  void push(SweepPoint* e) { items_.push_back(e); }
  void clear() {
    items_.clear();
    flushed_ = 0;
  }
  SweepPoint* const* data() const { return items_.data(); }
  size_t size() const { return items_.size(); }

  // Judges every entry not judged yet; of a run of identical segments only
  // the last (which folds in the others). Segments of the two paths that
  // end here touch here.
  void flush(RelState& st) {
    for (size_t i = flushed_; i < items_.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (items_[j]->clipping != items_[i]->clipping) st.contact(items_[i], items_[j]);
      }
      if (i + 1 < items_.size() && samePos(*items_[i + 1]->other, *items_[i]->other)) continue;
      rightRelation(st, items_[i], items_.data() + flushed_, i - flushed_);
    }
    if (flushed_ < items_.size()) {
      for (size_t j = 0; j < items_.size(); ++j) {
        if (items_[j]->clipping != items_[0]->clipping) {
          insertSorted(st.zs, *items_[0]);
          break;
        }
      }
    }
    flushed_ = items_.size();
  }

 private:
  std::vector<SweepPoint*> items_;
  size_t flushed_ = 0;
};

}  // namespace

std::pair<Relation, std::vector<Point>> eventRelation(Relation rel, std::vector<Point> zs,
                                                      SweepPoint* e,
                                                      const std::vector<SweepPoint*>& events) {
  RelState st{rel, std::move(zs), {}, {}};
  if (e->left) leftRelation(st, e, events.data(), events.size());
  else rightRelation(st, e, events.data(), events.size());
  st.finish();
  return {st.rel, std::move(st.zs)};
}

std::pair<Relation, std::vector<Point>> relate(const Paths& ps, const std::optional<Paths>& qs,
                                               bool withPoints) {
  if (ps.Empty() || (qs && qs->Empty())) return {};

  SweepPool pool;
  SweepEvents queue(pool);
  // Scaled into the sweep's range as the boolean operations are, so that
  // the intersection code's tolerances mean the same on both.
  const SweepOperands ops = sweepOperands(ps, qs ? &*qs : nullptr, false);
  addEntries(queue, ops.a, false);
  if (qs) addEntries(queue, ops.b, true);
  queue.Init();

  SweepStatus status(pool);
  RelState st;
  std::vector<Point> buf;  // the intersection buffer of addIntersections
  buf.reserve(2);
  Group group;
  std::vector<SweepPoint*> lefts;  // left endpoints handled at the current position
  Point here;
  bool started = false;
  while (!queue.empty()) {
    SweepPoint* e = queue.Top();
    if (!started || !samePos(here, *e)) {
      group.flush(st);
      group.clear();
      lefts.clear();
      here = *e;
      started = true;
    }
    if (e->left) {
      auto [p, n] = status.FindPrevNext(e);
      if (p) addIntersections(pool, buf, queue, e, p->point, e);
      if (n) addIntersections(pool, buf, queue, e, e, n->point);
      if (queue.Top() != e) continue;
      group.flush(st);
      queue.Pop();
      status.InsertAfter(p, e);
      computeSweepFields(e, p ? p->point : nullptr, opRelate, NonZero);
      leftRelation(st, e, group.data(), group.size());
      // Segments of the two paths that start here touch here.
      for (const SweepPoint* l : lefts) {
        if (l->clipping == e->clipping) continue;
        st.contact(e, l);
        insertSorted(st.zs, *e);
      }
      lefts.push_back(e);
    } else {
      queue.Pop();
      SweepNode* n = e->other->node;
      if (!n) base::Panic("right-endpoint not part of status, probably buggy intersection code");
      if (!n->point) base::Panic("other endpoint already removed, probably buggy intersection code");
      SweepNode* below = n->Prev();
      SweepNode* above = n->Next();
      if (below && above) addIntersections(pool, buf, queue, e, below->point, above->point);
      status.Remove(n);
      group.push(e);
    }
  }
  group.flush(st);
  st.finish();
  if (!withPoints) st.zs.clear();
  if (ops.scale != 0) {
    for (Point& z : st.zs) z = z.Mul(std::ldexp(1.0, ops.scale));
  }
  return {st.rel, std::move(st.zs)};
}

// ---- operations on paths ----------------------------------------------------------------------

namespace {

Paths subpathsOf(const Path& p) {
  Paths out;
  for (Path& sp : p.Split()) out.push_back(std::move(sp));
  return out;
}

}  // namespace

std::pair<Relation, std::vector<Point>> Relate(const Path& p, const Path& q) {
  return relate(subpathsOf(p), subpathsOf(q), true);
}

std::vector<Point> IntersectionPoints(const Path& p, const Path& q) {
  return relate(subpathsOf(p), subpathsOf(q), true).second;
}

bool Touches(const Path& p, const Path& q) {
  return relate(subpathsOf(p), subpathsOf(q), false).first.Intersects();
}

bool Overlaps(const Path& p, const Path& q) {
  return relate(subpathsOf(p), subpathsOf(q), false).first.Has(Relation::II);
}

bool Contains(const Path& p, const Path& q) {
  return relate(subpathsOf(p), subpathsOf(q), false).first.Covers();
}

}  // namespace folivant::canvas
