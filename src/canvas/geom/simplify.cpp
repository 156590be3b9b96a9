// Grid snapping and the Visvalingam–Whyatt simplifier.
#include "canvas/geom/simplify.h"

#include <cmath>
#include <limits>
#include <utility>

#include "canvas/geom/rect.h"

namespace folivant::canvas {

Path& Gridsnap(Path& p, double spacing) {
  std::vector<double>& d = p.MutableData();
  for (size_t i = 0; i < d.size();) {
    const double cmd = d[i];
    const size_t n = static_cast<size_t>(cmdLen(cmd));
    // A command whose length would run past the end of the data stops the walk before anything is
    // read or written there.
    if (i + n > d.size()) break;
    if (cmd == ArcToCmd) {
      // rx, ry, then the end point; rotation and flags stay.
      d[i + 1] = snap(d[i + 1], spacing);
      d[i + 2] = snap(d[i + 2], spacing);
      d[i + 5] = snap(d[i + 5], spacing);
      d[i + 6] = snap(d[i + 6], spacing);
    } else {
      // The bounds leave out the command value, which is stored at both ends of a segment.
      for (size_t k = i + 1; k < i + n - 1; ++k) d[k] = snap(d[k], spacing);
    }
    i += n;
  }
  return p;
}

// ---- the heap ---------------------------------------------------------------------------------

void heapVW::swap(size_t i, size_t j) {
  std::swap(h_[i], h_[j]);
  // Fix finds an item through heapIdx, so both positions must follow each exchange.
  h_[i]->heapIdx = static_cast<int32_t>(i);
  h_[j]->heapIdx = static_cast<int32_t>(j);
}

// Sinks the item at i0 within the first n slots and tells whether it moved. Passing n separately
// lets Pop leave the last slot out.
bool heapVW::down(size_t i0, size_t n) {
  size_t i = i0;
  for (;;) {
    const size_t j1 = 2 * i + 1;
    if (j1 >= n) break;
    size_t j = j1;
    if (const size_t j2 = j1 + 1; j2 < n && less(j2, j1)) j = j2;
    if (!less(j, i)) break;
    swap(i, j);
    i = j;
  }
  return i > i0;
}

void heapVW::up(size_t j) {
  while (j > 0) {
    const size_t i = (j - 1) / 2;
    if (!less(j, i)) break;
    swap(i, j);
    j = i;
  }
}

void heapVW::Init() {
  const size_t n = h_.size();
  // Slots from n / 2 on have no children, so sinking starts at the last parent and works back to
  // the root.
  for (size_t i = n / 2; i-- > 0;) down(i, n);
}

itemVW* heapVW::Pop() {
  const size_t n = h_.size() - 1;
  // The least item goes to the back and the new root sinks among the remaining n, before the
  // vector is shortened. An empty heap would make n wrap around.
  swap(0, n);
  down(0, n);
  itemVW* it = h_.back();
  h_.pop_back();
  return it;
}

void heapVW::Fix(int i) {
  const size_t k = static_cast<size_t>(i);
  // A changed area breaks the order in one direction at most, so rising is tried only when the
  // item did not sink.
  if (!down(k, h_.size())) up(k);
}

// ---- the simplifier ---------------------------------------------------------------------------

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Twice the area of triangle a, b, c.
double area2(Point a, Point b, Point c) {
  // The absolute value makes the result independent of turning direction: (0, 0), (1, .001), (2,
  // 0) gives .002.
  return std::fabs(a.PerpDot(b) + b.PerpDot(c) + c.PerpDot(a));
}

}  // namespace

// Works in three stages: it links the vertices into a list and puts the removable ones in the
// heap, unlinks the smallest while they stay under the limit, then writes the survivors to out.
// Returning early without writing drops the subpath.
void VisvalingamWhyatt::simplifyOne(const Path& sp, double tolerance, Path& out) {
  const std::vector<double>& d = sp.Data();
  if (d.size() <= 4) return;
  const bool closed = d.back() == CloseCmd;
  if (closed && d.size() == 8) return;  // a Close straight after the MoveTo

  // One item per vertex; the heap points into the list, so it must not move.
  size_t count = 1;
  for (size_t i = static_cast<size_t>(cmdLen(d[0])); i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    ++count;
  }
  items_.clear();
  heap_.Reset();
  // Both buffers grow only when too small.
  items_.reserve(count);
  heap_.Reserve(count);

  // Areas are stored doubled, so the tolerance is doubled too.
  const double limit = 2 * tolerance;
  const Point start{d[1], d[2]};
  // The vertex before the first one: for a closed subpath the end point of
  // the segment before its Close.
  Point before{kNaN, kNaN};
  if (closed) {
    const size_t ci = d.size() - 4;
    before = {d[ci - 3], d[ci - 2]};
  }
  Rect box{start.X, start.Y, start.X, start.Y};
  bool tracking = closed;
  Point a = before, b = start;
  for (size_t i = static_cast<size_t>(cmdLen(d[0])); i < d.size();) {
    const size_t n = static_cast<size_t>(cmdLen(d[i]));
    const Point c{d[i + n - 3], d[i + n - 2]};
    if (tracking) {
      box = box.AddPoint(c);
      // The box can only grow, so once it reaches the limit the subpath is big enough and
      // measuring stops.
      if (box.Area() >= limit) tracking = false;
    }
    const int32_t pos = static_cast<int32_t>(items_.size());
    // Each pass stores b, the vertex before the end point c just read, because its area needs both
    // neighbours. For a closed subpath the Close pass therefore stores the last vertex, and the
    // start is not stored twice.
    itemVW& it = items_.emplace_back();
    static_cast<Point&>(it) = b;
    it.prev = pos - 1;
    it.next = pos + 1;
    const bool isClose = d[i] == CloseCmd;
    // count includes the repeated start: M0 0H10V10H0z counts 5 but stores 4 items, so the item
    // before the first is 5 - 2 = 3.
    if (closed && pos == 0) it.prev = static_cast<int32_t>(count) - 2;
    if (closed && isClose) it.next = 0;
    const bool removable = (closed || pos > 0) && (!filter_ || filter_(b));
    if (removable) {
      it.area = area2(a, b, c);
      heap_.Append(&it);
    } else {
      it.area = kNaN;
    }
    a = b;
    b = c;
    i += n;
  }
  if (closed && tracking) return;  // too small to keep
  if (!closed) {
    const int32_t pos = static_cast<int32_t>(items_.size());
    itemVW& it = items_.emplace_back();
    static_cast<Point&>(it) = b;
    it.area = kNaN;
    it.prev = pos - 1;
    it.next = -1;
  }

  // Append does not order anything, so the heap must be built here before the first Pop.
  heap_.Init();
  int32_t first = 0;
  bool removed = false;
  while (heap_.Len() > 0) {
    itemVW* it = heap_.Pop();
    // The heap yields the least area first, so none of the remaining vertices can be under the
    // limit either.
    if (it->area >= limit) break;
    if (it->prev == it->next) return;  // a ring down to two vertices
    const int32_t self = static_cast<int32_t>(it - items_.data());
    itemVW& p = items_[static_cast<size_t>(it->prev)];
    itemVW& q = items_[static_cast<size_t>(it->next)];
    p.next = it->next;
    q.prev = it->prev;
    // The start of a ring may itself be removed; its successor then becomes the point where output
    // begins.
    if (self == first) first = it->next;
    removed = true;
    // A NaN area marks a vertex that was not put in the heap, so its heapIdx must not be passed to
    // Fix.
    if (p.prev >= 0 && !std::isnan(p.area)) {
      p.area = area2(items_[static_cast<size_t>(p.prev)], p, q);
      heap_.Fix(p.heapIdx);
    }
    if (q.next >= 0 && !std::isnan(q.area)) {
      q.area = area2(p, q, items_[static_cast<size_t>(q.next)]);
      heap_.Fix(q.heapIdx);
    }
  }

  // Copying the stored values unchanged is what preserves curves, since the rewrite below knows
  // only vertices.
  if (!removed) {
    std::vector<double>& w = out.MutableData();
    if (out.Empty()) w.clear();
    w.insert(w.end(), d.begin(), d.end());
    return;
  }
  const itemVW& f = items_[static_cast<size_t>(first)];
  out.MoveTo(f.X, f.Y);
  // An open list ends at -1, a ring when it comes round to first.
  for (int32_t k = f.next; k >= 0 && k != first; k = items_[static_cast<size_t>(k)].next) {
    out.LineTo(items_[static_cast<size_t>(k)].X, items_[static_cast<size_t>(k)].Y);
  }
  if (closed) out.Close();
}

Path VisvalingamWhyatt::Simplify(const std::vector<Path>& subpaths, double tolerance) {
  Path out;
  for (const Path& sp : subpaths) simplifyOne(sp, tolerance, out);
  return out;
}

Path SimplifyVisvalingamWhyatt(const Path& p, double tolerance) {
  return NewVisvalingamWhyatt().Simplify(p.Split(), tolerance);
}

}  // namespace folivant::canvas
