// The boolean-operation sweep: the column loop, the winding fields, the
// result table and the tracing of the result's outlines.
#include "canvas/geom/boolean.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fault.h"
#include "base/fmt.h"
#include "canvas/geom/curves.h"

namespace folivant::canvas {

std::string pathOp::String() const {
  switch (v) {
    case 0: return "Settle";
    case 1: return "AND";
    case 2: return "OR";
    case 3: return "NOT";
    case 4: return "XOR";
    case 5: return "DIV";
    default: return base::Sprintf("pathOp(%d)", v);
  }
}

// ---- winding fields ------------------------------------------------------------------------------

namespace {

void windingsFrom(SweepPoint* s, const SweepPoint* b) {
  if (!b) {
    s->windings = 0;
    s->otherWindings = 0;
  } else if (b->clipping == s->clipping) {
    s->windings = b->windings + b->selfWindings;
    s->otherWindings = b->otherWindings + b->otherSelfWindings;
  } else {
    s->windings = b->otherWindings + b->otherSelfWindings;
    s->otherWindings = b->windings + b->selfWindings;
  }
}

}  // namespace

uint8_t InResult(const SweepPoint* s, pathOp op, FillRule fillRule) {
  int aBelow = s->windings, aAbove = s->windings + s->selfWindings;
  int bBelow = s->otherWindings, bAbove = s->otherWindings + s->otherSelfWindings;
  if (s->clipping) {
    std::swap(aBelow, bBelow);
    std::swap(aAbove, bAbove);
  }
  const bool Ab = fillRule.Fills(aBelow), Aa = fillRule.Fills(aAbove);
  const bool Bb = fillRule.Fills(bBelow), Ba = fillRule.Fills(bAbove);
  if (s->open) {
    switch (op.v) {
      case 0: return 1;
      case 1: return Bb || Ba;
      case 2: return 1;
      case 3: return !(Bb && Ba);
      case 4: return !(Bb && Ba);
      case 5: return 1;
      default: return 0;
    }
  }
  switch (op.v) {
    case 0: return Ab != Aa;
    case 1: return (Ab && Bb) != (Aa && Ba);
    case 2: return (Ab || Bb) != (Aa || Ba);
    case 3: return (Ab && !Bb) != (Aa && !Ba);
    case 4: return (Ab != Bb) != (Aa != Ba);
    case 5: return Ab && Aa ? 2 : (Ab != Aa ? 1 : 0);
    default: return 0;
  }
}

void computeSweepFields(SweepPoint* s, SweepPoint* prev, pathOp op, FillRule fillRule) {
  if (!s->open) s->selfWindings = s->increasing ? 1 : -1;
  s->prev = prev;
  const SweepPoint* b = prev;
  while (b && b->vertical) b = b->prev;
  windingsFrom(s, b);
  s->inResult = s->other->inResult = InResult(s, op, fillRule);
}

// An open segment never folds into a closed one or the other way round: the
// closed one would vanish from its outline (leaving the outline unable to
// close during assembly) or the polyline would lose a piece. The walk steps
// over segments of the other kind, which carry no winding change of their
// own, and goes on folding the identical segments of s's kind below them.
void mergeOverlapping(SweepPoint* s, pathOp op, FillRule fillRule) {
  if (s->overlapped) return;
  SweepPoint* b = s->prev;
  bool folded = false;
  for (; b && b->X == s->X && b->Y == s->Y && b->other->X == s->other->X &&
         b->other->Y == s->other->Y;
       b = b->prev) {
    if (b->open != s->open) continue;
    if (b->overlapped) break;
    if (b->clipping == s->clipping) {
      s->selfWindings += b->selfWindings;
      s->otherSelfWindings += b->otherSelfWindings;
    } else {
      s->selfWindings += b->otherSelfWindings;
      s->otherSelfWindings += b->selfWindings;
    }
    b->windings = b->otherWindings = b->selfWindings = b->otherSelfWindings = 0;
    b->inResult = b->other->inResult = 0;
    b->overlapped = true;
    folded = true;
  }
  if (!folded) return;
  windingsFrom(s, b);
  s->inResult = s->other->inResult = InResult(s, op, fillRule);
  s->prev = b;
}

// ---- the sweep ---------------------------------------------------------------------------------------

namespace {

void sortEventsH(std::vector<SweepPoint*>& ev) {
  // Insertion sort: squares hold few events, and it cannot be derailed by
  // an inconsistent comparison.
  for (size_t i = 1; i < ev.size(); ++i) {
    SweepPoint* p = ev[i];
    size_t j = i;
    for (; j > 0 && CompareH(p, ev[j - 1]) < 0; --j) ev[j] = ev[j - 1];
    ev[j] = p;
  }
}

// The left record of an endpoint's segment, which carries the trace counters.
SweepPoint* leftOf(SweepPoint* e) { return e->left ? e : e->other; }
int remaining(SweepPoint* e) { return leftOf(e)->inResult; }

// One traced outline: its vertices and, for each, the left record of the
// segment leaving it (the last one returns to the first vertex).
struct Trace {
  std::vector<Point> pts;
  std::vector<SweepPoint*> edges;
};

// Exact points as keys: equal points (0 and -0 alike) hash alike.
struct exactPointHash {
  size_t operator()(const Point& p) const {
    const uint64_t x = std::bit_cast<uint64_t>(p.X + 0.0), y = std::bit_cast<uint64_t>(p.Y + 0.0);
    return std::hash<uint64_t>{}(x ^ (y * 0x9E3779B97F4A7C15ULL));
  }
};

// Splits a closed outline at vertices it passes more than once into simple
// loops (an outline touching itself where a hole meets it at one point).
// The loop that keeps the start vertex comes first. The open vertices are
// found by point, not by a scan of them all: a long outline (a stroke of a
// huge curve) otherwise costs the square of its length.
std::vector<Trace> splitLoops(const Trace& t) {
  std::vector<Trace> loops;
  std::vector<size_t> stack;
  // Each point on the stack and its place there; the stack holds a point
  // at most once, as a repeat closes the loop back to it.
  std::unordered_map<Point, size_t, exactPointHash> at;
  for (size_t i = 0; i < t.pts.size(); ++i) {
    if (auto it = at.find(t.pts[i]); it != at.end()) {
      const size_t from = it->second;
      Trace loop;
      for (size_t k = from; k < stack.size(); ++k) {
        loop.pts.push_back(t.pts[stack[k]]);
        loop.edges.push_back(t.edges[stack[k]]);
        at.erase(t.pts[stack[k]]);
      }
      loops.push_back(std::move(loop));
      stack.resize(from);
    }
    at.emplace(t.pts[i], stack.size());
    stack.push_back(i);
  }
  Trace main;
  for (size_t k : stack) {
    main.pts.push_back(t.pts[k]);
    main.edges.push_back(t.edges[k]);
  }
  loops.insert(loops.begin(), std::move(main));
  return loops;
}

double loopArea(const Trace& t) {
  double a = 0.0;
  for (size_t i = 0; i < t.pts.size(); ++i) {
    const Point p = t.pts[i], q = t.pts[(i + 1) % t.pts.size()];
    a += p.X * q.Y - q.X * p.Y;
  }
  return a / 2.0;
}

Path closedPath(const Trace& t) {
  Path p;
  p.MoveTo(t.pts[0].X, t.pts[0].Y);
  for (size_t i = 1; i < t.pts.size(); ++i) p.LineTo(t.pts[i].X, t.pts[i].Y);
  p.Close();
  return p;
}

class Assembler {
 public:
  Assembler(toleranceSquares& squares, pathOp op) : squares_(squares), op_(op) {}

  Paths Run() {
    for (size_t qi = 0; qi < squares_.size(); ++qi) {
      toleranceSquare* q = squares_[qi];
      for (size_t ei = 0; ei < q->Events.size(); ++ei) {
        SweepPoint* D = q->Events[ei];
        if (D->left && remaining(D) > 0) start(D);
      }
    }
    return std::move(out_);
  }

 private:
  void start(SweepPoint* D) {
    std::optional<Path> pending;
    for (;;) {
      int c = 0, b = 0;
      Trace t = trace(D, c, b);
      leftOf(D)->inResult--;
      if (!D->open) {
        closed(t, c, b);
        return;
      }
      Path P;
      P.MoveTo(t.pts[0].X, t.pts[0].Y);
      for (size_t i = 1; i < t.pts.size(); ++i) P.LineTo(t.pts[i].X, t.pts[i].Y);
      if (pending) {
        Path r = P.Reverse();
        r.Join(*pending);
        out_.push_back(std::move(r));
        return;
      }
      // The polyline also runs on from this vertex: trace that way too and join.
      SweepPoint* E = nullptr;
      for (SweepPoint* e : squares_[static_cast<size_t>(D->square)]->Events) {
        if (e != D && e->open && remaining(e) > 0) {
          E = e;
          break;
        }
      }
      if (!E) {
        out_.push_back(std::move(P));
        return;
      }
      pending = std::move(P);
      D = E;
    }
  }

  // Files a closed outline. It is traced with the filled side on its left,
  // so where it touches itself, the loops turning the other way enclose
  // unfilled area: holes of an outline, or islands inside a hole.
  void closed(const Trace& t, int c, int b) {
    const bool hole = b % 2 != 0 && c >= 1 && static_cast<size_t>(c) <= out_.size();
    std::vector<Trace> loops = splitLoops(t);
    std::vector<const Trace*> same, other;
    for (const Trace& l : loops) {
      if (l.pts.size() < 3) continue;
      (loopArea(l) >= 0.0 ? same : other).push_back(&l);
    }
    if (same.empty()) {
      // Nothing turns the expected way (degenerate): keep the trace whole.
      same.push_back(&t);
      other.clear();
    }
    if (hole) {
      for (const Trace* l : same) out_[static_cast<size_t>(c) - 1]->Append(closedPath(*l).Reverse());
      for (const Trace* l : other) {
        out_.push_back(closedPath(*l).Reverse());
        renumber(*l, static_cast<int>(out_.size()));
      }
      return;
    }
    const size_t firstOut = out_.size();
    for (const Trace* l : same) {
      out_.push_back(closedPath(*l));
      renumber(*l, static_cast<int>(out_.size()));
    }
    for (const Trace* l : other) {
      // The outline holding the hole: the one around a point just inside it.
      size_t k = firstOut;
      if (same.size() > 1) {
        const Point m = l->pts[0].Interpolate(l->pts[1], 0.5);
        const Point in = m.Add(l->pts[1].Sub(l->pts[0]).Rot90CW().Norm(1e-7));
        for (size_t i = 0; i < same.size(); ++i) {
          if (windingOf(*same[i], in) != 0) {
            k = firstOut + i;
            break;
          }
        }
      }
      out_[k]->Append(closedPath(*l));
      renumber(*l, static_cast<int>(k) + 1);
    }
  }

  static int windingOf(const Trace& t, Point p) {
    int n = 0;
    for (size_t i = 0; i < t.pts.size(); ++i) {
      const Point a = t.pts[i], q = t.pts[(i + 1) % t.pts.size()];
      const double side = (q.X - a.X) * (p.Y - a.Y) - (p.X - a.X) * (q.Y - a.Y);
      if (a.Y <= p.Y && p.Y < q.Y && side > 0) ++n;
      if (q.Y <= p.Y && p.Y < a.Y && side < 0) --n;
    }
    return n;
  }

  static void renumber(const Trace& t, int index) {
    for (SweepPoint* e : t.edges) e->index = index;
  }

  Trace trace(SweepPoint* D, int& c, int& b) {
    const int n = static_cast<int>(out_.size()) + 1;
    SweepPoint* L = leftOf(D);
    c = n;
    b = 0;
    if (op_ != opDIV) {
      // Open segments carry the nesting count of where their polyline
      // started, not of where they lie: they say nothing about the outline
      // around D, so the walk passes over them.
      SweepPoint* t = L->prev;
      while (t && (t->index == 0 || t->open)) t = t->prev;
      if (t) {
        b = t->resultWindings;
        c = b % 2 != 0 ? t->index : n;
      }
    }
    Trace tr;
    tr.pts.push_back(*D);
    L->index = c;
    L->resultWindings = b + (D->open ? 0 : 1);
    SweepPoint* cur = D;
    for (;;) {
      tr.edges.push_back(leftOf(cur));
      SweepPoint* a = cur->other;
      const std::vector<SweepPoint*>& ev = squares_[static_cast<size_t>(a->square)]->Events;
      const size_t m = ev.size();
      size_t l = 0;
      for (size_t k = 0; k < m; ++k) {
        if (ev[k] == a) {
          l = k;
          break;
        }
      }
      SweepPoint* g = nullptr;
      for (size_t k = 1; k < m; ++k) {
        SweepPoint* e = ev[(l + m - k) % m];
        if (remaining(e) > 0 && e->open == D->open) {
          g = e;
          break;
        }
      }
      if (!g) {
        if (D->open) {
          tr.pts.push_back(*a);
          break;
        }
        base::Panic("next node for result polygon is nil, probably buggy intersection code");
      }
      if (g == D) {
        D->open = false;
        D->other->open = false;
        break;
      }
      tr.pts.push_back(*g);
      SweepPoint* h = leftOf(g);
      h->inResult--;
      h->index = c;
      h->resultWindings = b + (g->left && !D->open ? 1 : 0);
      cur = g;
    }
    return tr;
  }

  toleranceSquares& squares_;
  pathOp op_;
  Paths out_;
};

}  // namespace

namespace {

thread_local uint64_t tSweepLimit = 0;

}  // namespace

ScopedSweepLimit::ScopedSweepLimit(uint64_t events) : previous_(tSweepLimit) { tSweepLimit = events; }

ScopedSweepLimit::~ScopedSweepLimit() { tSweepLimit = previous_; }

Paths bentleyOttmann(Paths A, Paths B, pathOp op, FillRule fillRule) {
  if (op != opSettle && B.Empty()) {
    if (op == opAND) return {};
    return bentleyOttmann(std::move(A), {}, opSettle, fillRule);
  }
  if (A.Empty()) {
    if (op == opOR || op == opXOR) return bentleyOttmann(std::move(B), {}, opSettle, fillRule);
    return {};
  }
  const SweepOperands ops = sweepOperands(A, op == opSettle ? nullptr : &B, true);
  const std::vector<Path>& as = ops.a;
  const std::vector<Path>& bs = ops.b;

  SweepPool pool;
  SweepEvents queue(pool);
  int seg = 0;
  for (const Path& p : as) seg = queue.AddPathEndpoints(p, seg, false);
  seg = 0;
  for (const Path& p : bs) seg = queue.AddPathEndpoints(p, seg, true);
  queue.Init();

  SweepStatus status(pool);
  toleranceSquares squares(pool);
  std::vector<Point> zs;
  zs.reserve(2);
  const uint64_t limit = tSweepLimit;
  uint64_t events = 0;
  while (!queue.empty()) {
    const double xc = sweepSnap(queue.Top()->X);
    const size_t first = squares.size();
    for (;;) {
      while (!queue.empty() && sweepSnap(queue.Top()->X) == xc) {
        SweepPoint* e = queue.Top();
        if (limit != 0 && ++events > limit) throw SweepLimitExceeded();
        if (e->left) {
          auto [p, n] = status.FindPrevNext(e);
          if (p) addIntersections(pool, zs, queue, e, p->point, e);
          if (n) addIntersections(pool, zs, queue, e, e, n->point);
          if (queue.Top() == e) {
            queue.Pop();
            SweepNode* node = status.InsertAfter(p, e);
            squares.Add(e, node, xc);
          }
        } else {
          queue.Pop();
          SweepNode* n = e->other->node;
          if (!n) base::Panic("right-endpoint not part of status, probably buggy intersection code");
          if (!n->point) {
            base::Panic("other endpoint already removed, probably buggy intersection code");
          }
          SweepNode* p = n->Prev();
          SweepNode* s = n->Next();
          if (p && s) addIntersections(pool, zs, queue, e, p->point, s->point);
          squares.Add(e, p ? p : s, xc);
          status.Remove(n);
        }
      }
      squares.breakupCrossingSegments(first, xc);
      for (size_t i = first; i < squares.size(); ++i) squares.snapEvents(i, xc);
      bool again = false;
      for (size_t i = first; i < squares.size() && !again; ++i) {
        if (squares[i]->Lower) again = reorderSquare(pool, zs, queue, squares[i], xc);
      }
      if (!again) break;
    }
    for (size_t i = first; i < squares.size(); ++i) {
      toleranceSquare* q = squares[i];
      sortEventsH(q->Events);
      for (size_t k = 0; k < q->Events.size(); ++k) {
        SweepPoint* e = q->Events[k];
        if (e->left) {
          SweepPoint* prev = nullptr;
          if (e->node) {
            if (SweepNode* pn = e->node->Prev()) prev = pn->point;
          } else if (k > 0 && q->Events[k - 1]->left) {
            prev = q->Events[k - 1];
          } else if (q->Node && q->Node->point) {
            prev = q->Node->point;
          }
          computeSweepFields(e, prev, op, fillRule);
        } else {
          mergeOverlapping(e->other, op, fillRule);
        }
      }
    }
  }
  Paths out = Assembler(squares, op).Run();
  if (ops.scale != 0) {
    const double f = std::ldexp(1.0, ops.scale);
    for (auto& p : out) {
      if (p) p->Scale(f, f);
    }
  }
  return out;
}

// ---- operations ------------------------------------------------------------------------------------

namespace {

Paths splitOf(const Path& p) {
  Paths out;
  for (Path& sp : p.Split()) out.push_back(std::move(sp));
  return out;
}

Path run(const Path& p, const Path* q, pathOp op, FillRule rule) {
  return bentleyOttmann(splitOf(p), q ? splitOf(*q) : Paths{}, op, rule).Merge();
}

}  // namespace

Path Settle(const Path& p, FillRule fillRule) { return run(p, nullptr, opSettle, fillRule); }
Path And(const Path& p, const Path& q) { return run(p, &q, opAND, NonZero); }
Path Or(const Path& p, const Path& q) { return run(p, &q, opOR, NonZero); }
Path Xor(const Path& p, const Path& q) { return run(p, &q, opXOR, NonZero); }
Path Not(const Path& p, const Path& q) { return run(p, &q, opNOT, NonZero); }
Path Div(const Path& p, const Path& q) { return run(p, &q, opDIV, NonZero); }

Paths Settle(Paths ps, FillRule fillRule) { return bentleyOttmann(std::move(ps), {}, opSettle, fillRule); }
Paths And(Paths ps, Paths qs) { return bentleyOttmann(std::move(ps), std::move(qs), opAND, NonZero); }
Paths Or(Paths ps, Paths qs) { return bentleyOttmann(std::move(ps), std::move(qs), opOR, NonZero); }
Paths Xor(Paths ps, Paths qs) { return bentleyOttmann(std::move(ps), std::move(qs), opXOR, NonZero); }
Paths Not(Paths ps, Paths qs) { return bentleyOttmann(std::move(ps), std::move(qs), opNOT, NonZero); }
Paths Div(Paths ps, Paths qs) { return bentleyOttmann(std::move(ps), std::move(qs), opDIV, NonZero); }

// ---- ray casting ----------------------------------------------------------------------------------

Intersections RayIntersections(const Path& path, double x, double y) {
  const std::vector<double>& d = path.Data();
  Intersections zs;
  Point cur{};
  const Point q{x, y};
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    const Point end{d[i + n - 3], d[i + n - 2]};
    if (cmd == LineToCmd || cmd == CloseCmd || cmd == QuadToCmd || cmd == CubeToCmd) {
      double ymin = std::min(cur.Y, end.Y), ymax = std::max(cur.Y, end.Y);
      double xmax = std::max(cur.X, end.X);
      for (size_t k = i + 1; k + 3 < i + n; k += 2) {
        ymin = std::min(ymin, d[k + 1]);
        ymax = std::max(ymax, d[k + 1]);
        xmax = std::max(xmax, d[k]);
      }
      if (ymin - Epsilon <= y && y <= ymax + Epsilon && x <= xmax + Epsilon) {
        const Point far{xmax + 1.0, y};
        if (cmd == QuadToCmd) {
          intersectionLineQuad(zs, q, far, cur, {d[i + 1], d[i + 2]}, end);
        } else if (cmd == CubeToCmd) {
          intersectionLineCube(zs, q, far, cur, {d[i + 1], d[i + 2]}, {d[i + 3], d[i + 4]}, end);
        } else {
          intersectionLineLine(zs, q, far, cur, end);
        }
      }
    } else if (cmd == ArcToCmd) {
      const double rx = d[i + 1], ry = d[i + 2], phi = d[i + 3];
      auto [large, sweep] = toArcFlags(d[i + 4]);
      const EllipseCenter ec = ellipseToCenter(cur, rx, ry, phi, large, sweep, end);
      const double r = rx;
      if (ec.Cy - r - Epsilon <= y && y <= ec.Cy + r + Epsilon && x <= ec.Cx + r + Epsilon) {
        intersectionLineEllipse(zs, q, {ec.Cx + r + 1.0, y}, {ec.Cx, ec.Cy}, rx, ry, phi,
                                ec.Theta0, ec.Theta1);
      }
    }
    cur = end;
    i += n;
  }
  for (Intersection& z : zs) {
    if (z.T[0] != 0.0) z.T[0] = std::numeric_limits<double>::quiet_NaN();
  }
  // Stable by x: only a difference beyond Epsilon reorders.
  for (size_t i = 1; i < zs.size(); ++i) {
    const Intersection z = zs[i];
    size_t j = i;
    for (; j > 0 && z.X < zs[j - 1].X - Epsilon; --j) zs[j] = zs[j - 1];
    zs[j] = z;
  }
  return zs;
}

}  // namespace folivant::canvas
