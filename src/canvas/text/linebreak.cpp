#include "canvas/text/linebreak.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "canvas/text/linebreak_p.h"

namespace folivant::canvas::text {

void Breakpoints::Push(Breakpoint* n) {
  if (head == nullptr) {
    n->prev = n->next = nullptr;
    head = tail = n;
    return;
  }
  if (Has(n)) return;
  n->prev = tail;
  tail->next = n;
  tail = n;
}

void Breakpoints::Remove(Breakpoint* n) {
  // A node of this list is the head when it has no predecessor and the tail
  // when it has no successor.
  if (!Has(n) || (n->prev == nullptr && head != n) || (n->next == nullptr && tail != n)) return;
  if (n->prev != nullptr) {
    n->prev->next = n->next;
  } else {
    head = n->next;
  }
  if (n->next != nullptr) {
    n->next->prev = n->prev;
  } else {
    tail = n->prev;
  }
  n->prev = n->next = nullptr;
}

void Breakpoints::InsertBefore(Breakpoint* n, Breakpoint* before) {
  if (Has(n) || !Has(before) || (before->prev == nullptr && head != before)) return;
  n->prev = before->prev;
  n->next = before;
  if (before->prev != nullptr) {
    before->prev->next = n;
  } else {
    head = n;
  }
  before->prev = n;
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool isForced(const Item& it) { return it.Type == PenaltyType && it.Penalty <= -Infinity; }

// The breaking of one paragraph: items [0, n) of `items` (a view into the
// whole list).
class linebreaker {
 public:
  linebreaker(const Item* items, int n, double width) : items_(items), n_(n), width_(width) {
    Breakpoint* start = newNode();
    start->Fitness = 1;
    activeNodes_.Push(start);
  }

  // Walks the items; `endForced` treats the last item as a forced break
  // (a list that does not end with one).
  void Run(double tolerance, bool endForced) {
    for (int k = 0; k < n_; ++k) {
      const Item& it = items_[k];
      const bool last = endForced && k == n_ - 1;
      if (it.Type == BoxType) {
        W_ += it.Width;
        if (last) mainLoop(k, 0, tolerance, true);
      } else if (it.Type == GlueType) {
        if (last || (k > 0 && items_[k - 1].Type == BoxType && it.Width > 0)) mainLoop(k, 0, tolerance, last);
        W_ += it.Width;
        Y_ += it.Stretch;
        Z_ += it.Shrink;
      } else if (it.Type == PenaltyType && (last || it.Penalty < Infinity)) {
        mainLoop(k, 0, tolerance, last);
      }
    }
  }

  // The chosen breaks, positions counted from the paragraph start; empty
  // when neither list holds a node.
  std::vector<Break> Result(int looseness, double tolerance) {
    if (activeNodes_.Empty()) activeNodes_ = removedNodes_;
    if (activeNodes_.Empty()) return {};
    Breakpoint* choice = activeNodes_.head;
    for (Breakpoint* a = activeNodes_.head; a != nullptr; a = a->next) {
      if (a->Demerits < choice->Demerits) choice = a;
    }
    if (looseness != 0) {
      int d = 0;
      const int l0 = choice->Line;
      for (Breakpoint* a = activeNodes_.head; a != nullptr; a = a->next) {
        const int delta = a->Line - l0;
        if ((looseness <= delta && delta < d) || (d < delta && delta <= looseness)) {
          choice = a;
          d = delta;
        } else if (delta == d && a->Demerits < choice->Demerits) {
          choice = a;
        }
      }
    }
    std::vector<Break> out(static_cast<size_t>(choice->Line > 0 ? choice->Line : 0));
    size_t i = out.size();
    for (Breakpoint* a = choice; a != nullptr && a->parent != nullptr && i > 0; a = a->parent) {
      Break b = a->Break;
      b.Width -= a->parent->W;
      b.Stretch -= a->parent->Y;
      b.Shrink -= a->parent->Z;
      if (b.Ratio < -1 || b.Ratio > tolerance) b.Ratio = 0;
      out[--i] = b;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }

  double RunningWidth() const { return W_; }

 private:
  Breakpoint* newNode() { return &pool_.emplace_back(); }

  double penaltyWidth(int b) const { return items_[b].Type == PenaltyType ? items_[b].Width : 0; }

  double adjustmentRatio(const Breakpoint* a, int b) const {
    const double l = W_ - a->W + penaltyWidth(b);
    double r;
    if (l < width_) {
      const double y = Y_ - a->Y;
      if (y == 0) return (1 + (width_ - l) / width_) * Infinity;
      r = y < Infinity ? (width_ - l) / y : 0;
    } else if (l > width_) {
      const double z = Z_ - a->Z;
      r = z != 0 ? (width_ - l) / z : -kInf;
    } else {
      r = 0;
    }
    return r > Infinity ? Infinity : r;
  }

  double demerits(int b, double r, bool prevFlagged, bool forced) const {
    const Item& it = items_[b];
    const double beta = 100 * std::pow(std::fabs(r), 3);
    double d;
    if (!forced && it.Type == PenaltyType && it.Penalty >= 0) {
      d = (LinePenalty + beta + it.Penalty) * (LinePenalty + beta + it.Penalty);
    } else if (!forced && it.Type == PenaltyType && it.Penalty > -Infinity && it.Penalty < 0) {
      d = (LinePenalty + beta) * (LinePenalty + beta) - it.Penalty * it.Penalty;
    } else {
      d = (LinePenalty + beta) * (LinePenalty + beta);
    }
    if (it.Type == PenaltyType && it.Flagged && prevFlagged) d += FlaggedDemerits;
    return d;
  }

  // A node for a line from `parent` ending at b.
  Breakpoint* makeNode(Breakpoint* parent, int b, double ratio, int fitness, double dem) {
    Breakpoint* n = newNode();
    n->parent = parent;
    n->Break = {b, W_ + penaltyWidth(b), Y_, Z_, ratio};
    n->Line = parent->Line + 1;
    n->Fitness = fitness;
    n->W = W_;
    n->Y = Y_;
    n->Z = Z_;
    for (int k = b; k <= b + 1 && k < n_; ++k) {
      if (items_[k].Type != GlueType) continue;
      n->W += items_[k].Width;
      n->Y += items_[k].Stretch;
      n->Z += items_[k].Shrink;
    }
    n->Demerits = dem;
    return n;
  }

  void mainLoop(int b, int depth, double t, bool endForced) {
    const bool forced = endForced || isForced(items_[b]);
    Breakpoints fallback;
    Breakpoint* a = activeNodes_.head;
    while (a != nullptr) {
      double best[4] = {kInf, kInf, kInf, kInf};
      Breakpoint* bestNode[4] = {nullptr, nullptr, nullptr, nullptr};
      double bestRatio[4] = {0, 0, 0, 0};
      double dmin = kInf;
      Breakpoint* next = nullptr;
      while (true) {
        next = a->next;
        const double r = adjustmentRatio(a, b);
        if (r < -1 || forced) activeNodes_.Remove(a);
        if (r < -1 || r > t) {
          const double dem = a->Demerits + demerits(b, std::max(r, -Infinity), false, forced);
          fallback.Push(makeNode(a, b, std::min(0.0, r), 3, dem));
        } else {
          const int c = r < -0.5 ? 0 : r <= 0.5 ? 1 : r <= 1 ? 2 : 3;
          const Item& at = items_[a->Break.Position];
          const bool prevFlagged = at.Type == PenaltyType && at.Flagged;
          double dem = a->Demerits + demerits(b, r, prevFlagged, forced);
          if (std::abs(c - a->Fitness) > 1) dem += FitnessDemerits;
          if (dem < best[c]) {
            best[c] = dem;
            bestNode[c] = a;
            bestRatio[c] = r;
            if (dem < dmin) dmin = dem;
          }
        }
        if (next == nullptr || next->Line >= a->Line + 1) break;
        a = next;
      }
      if (dmin < kInf) {
        for (int c = 0; c < 4; ++c) {
          if (!(best[c] <= dmin + FitnessDemerits)) continue;
          Breakpoint* n = makeNode(bestNode[c], b, bestRatio[c], c, best[c]);
          if (next != nullptr) {
            activeNodes_.InsertBefore(n, next);
          } else {
            activeNodes_.Push(n);
          }
        }
      }
      a = next;
    }
    if (activeNodes_.Empty() && !removedNodes_.Empty() && depth < 2) {
      Breakpoint* least = removedNodes_.head;
      for (Breakpoint* n = removedNodes_.head; n != nullptr; n = n->next) {
        if (n->Demerits < least->Demerits) least = n;
      }
      removedNodes_.Remove(least);
      activeNodes_.Push(least);
      removedNodes_ = fallback;
      if (least->Break.Position != b) mainLoop(b, depth + 1, depth + 1 == 2 ? kInf : t, endForced);
    } else {
      removedNodes_ = fallback;
    }
  }

  const Item* items_;
  int n_;
  double width_;
  std::deque<Breakpoint> pool_;  // stable addresses
  Breakpoints activeNodes_;
  Breakpoints removedNodes_;
  double W_ = 0, Y_ = 0, Z_ = 0;
};

}  // namespace

std::vector<Break> KnuthLinebreak(const std::vector<Item>& items, int looseness, double width, double tolerance) {
  std::vector<Break> out;
  const int n = static_cast<int>(items.size());
  int s = 0;
  while (s < n) {
    // The glue after a forced break is never part of a line.
    if (items[s].Type == GlueType && ++s == n) break;
    int e = s;
    while (e < n && !(items[e].Type == PenaltyType && items[e].Penalty == -Infinity)) ++e;
    const bool endForced = e == n;
    if (endForced) e = n - 1;
    linebreaker lb(items.data() + s, e - s + 1, width);
    lb.Run(tolerance, endForced);
    std::vector<Break> para = lb.Result(looseness, tolerance);
    if (para.empty()) {
      // Nothing could be set (widths that are not numbers): one line holds
      // the whole paragraph, and the paragraphs around it keep their breaks.
      Break b;
      b.Position = e - s;
      b.Width = lb.RunningWidth();
      para.push_back(b);
    }
    for (Break& b : para) {
      b.Position += s;
      out.push_back(b);
    }
    s = e + 1;
  }
  return out;
}

}  // namespace folivant::canvas::text
