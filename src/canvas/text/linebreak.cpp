#include "canvas/text/linebreak.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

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

// The spacing of doubles around |x| (at least that of 1).
double ulp(double x) { return std::ldexp(1.0, std::ilogb(std::max(std::fabs(x), 1.0)) - 52); }

bool isForced(const Item& it) { return it.Type == PenaltyType && it.Penalty <= -Infinity; }

// The node pool and node lists of a breaking. Each thread keeps one set
// between paragraphs, its nodes handed out again and its lists emptied but
// not freed: a page breaks dozens of short texts, each of which would
// otherwise allocate them anew. A breaking that finds its thread's set
// taken uses a set of its own.
struct breakerStore {
  std::deque<Breakpoint> pool;  // stable addresses
  size_t used = 0;              // the pool's first nodes handed out
  std::vector<Breakpoint*> free;
  std::vector<Breakpoint*> dropped;
  std::vector<Breakpoint*> created;
  bool taken = false;
};

// Nodes a thread's set keeps between paragraphs; a larger pool is freed.
constexpr size_t kKeptNodes = 4096;

breakerStore& takeStore(std::optional<breakerStore>& own) {
  thread_local breakerStore kept;
  if (kept.taken) return own.emplace();
  kept.taken = true;
  return kept;
}

void giveBack(breakerStore& s) {
  if (s.pool.size() > kKeptNodes) std::deque<Breakpoint>().swap(s.pool);
  s.used = 0;
  for (std::vector<Breakpoint*>* list : {&s.free, &s.dropped, &s.created}) {
    if (list->capacity() > kKeptNodes) {
      std::vector<Breakpoint*>().swap(*list);
    } else {
      list->clear();
    }
  }
  s.taken = false;
}

// The breaking of one paragraph: items [0, n) of `items` (a view into the
// whole list).
//
// Every class of equal Line keeps its own nodes, so a long paragraph can
// reach one position with many line counts, and a plain search would hold
// ever more nodes. With `prune` (no looseness asked for: the line count
// itself does not matter) a new node is dropped at once when another node
// made at the same position with the same fitness is sure to stay ahead of
// it on every continuation: the continuations of both add the same
// demerits, so the one with less (or equal and, being of fewer lines,
// earlier in the list, which wins ties) keeps its lead. "Less" asks for a
// margin that the rounding of the sums still to come cannot eat; what is
// left of it is checked against the value the paragraph finally chooses by
// (at a fallback and at the end), and a paragraph where a huge value could
// have made a dropped node tie is broken again without pruning (Exact).
// Nodes that nothing holds any more are reused, so memory follows the
// nodes alive, not the candidates tried.
class linebreaker {
 public:
  linebreaker(const Item* items, int n, double width, bool prune)
      : items_(items), n_(n), width_(width), prune_(prune) {
    Breakpoint* start = newNode(nullptr);
    start->Fitness = 1;
    push(activeNodes_, start);
  }
  ~linebreaker() { giveBack(store_); }
  linebreaker(const linebreaker&) = delete;
  linebreaker& operator=(const linebreaker&) = delete;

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

  // False when a node dropped on a margin might have tied with the node
  // chosen at a fallback or at the end: the paragraph is to be broken again
  // without pruning. Known after Result.
  bool Exact() const { return exact_; }

  // Appends the chosen breaks to out, positions counted from the paragraph
  // start plus `shift`; none when neither list holds a node.
  void Result(int looseness, double tolerance, int shift, std::vector<Break>& out) {
    if (activeNodes_.Empty()) activeNodes_ = removedNodes_;
    if (activeNodes_.Empty()) return;
    Breakpoint* choice = activeNodes_.head;
    for (Breakpoint* a = activeNodes_.head; a != nullptr; a = a->next) {
      if (a->Demerits < choice->Demerits) choice = a;
    }
    note(choice);
    checkChoice(choice->Demerits);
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
    const size_t first = out.size();
    out.resize(first + static_cast<size_t>(choice->Line > 0 ? choice->Line : 0));
    size_t i = out.size();
    for (Breakpoint* a = choice; a != nullptr && a->parent != nullptr && i > first; a = a->parent) {
      Break b = a->Break;
      b.Width -= a->parent->W;
      b.Stretch -= a->parent->Y;
      b.Shrink -= a->parent->Z;
      if (b.Ratio < -1 || b.Ratio > tolerance) b.Ratio = 0;
      b.Position += shift;
      out[--i] = b;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(i));
  }

  double RunningWidth() const { return W_; }

 private:
  Breakpoint* newNode(Breakpoint* parent) {
    Breakpoint* n;
    if (!free_.empty()) {
      n = free_.back();
      free_.pop_back();
      *n = Breakpoint{};
    } else if (store_.used < pool_.size()) {
      n = &pool_[store_.used++];
      *n = Breakpoint{};
    } else {
      n = &pool_.emplace_back();
      ++store_.used;
    }
    n->parent = parent;
    if (parent != nullptr) ++parent->refs;
    return n;
  }

  // Drops one hold on n; a node held by nothing goes back to the pool and
  // lets go of its parent.
  void release(Breakpoint* n) {
    while (n != nullptr && --n->refs == 0) {
      Breakpoint* p = n->parent;
      n->parent = nullptr;
      free_.push_back(n);
      n = p;
    }
  }

  void push(Breakpoints& l, Breakpoint* n) {
    l.Push(n);
    ++n->refs;
  }

  // Empties a list the breaker no longer looks at.
  void dropList(Breakpoints& l) {
    for (Breakpoint* a = l.head; a != nullptr;) {
      Breakpoint* next = a->next;
      a->prev = a->next = nullptr;
      release(a);
      a = next;
    }
    l = Breakpoints{};
  }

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
    Breakpoint* n = newNode(parent);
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

  // Notes a node that takes part in the search (made active, or chosen
  // from the fallbacks): the largest demerits and line count so far.
  void note(const Breakpoint* n) {
    largest_ = std::max(largest_, std::fabs(n->Demerits));
    maxLine_ = std::max(maxLine_, n->Line);
  }

  // A choice by least demerits (of a fallback node, or the last one) is
  // the one the full search makes when every node dropped on a margin
  // stays clearly behind the value chosen: each line since the drop moved
  // the gap by at most two units in the last place of the values reached
  // (a dropped continuation stays within twice the largest).
  void checkChoice(double chosen) {
    if (minGap_ == kInf) return;  // nothing dropped on a margin
    if (!(minGap_ > 2 * ulp(4 * largest_) * (maxLine_ + 2) + 8 * ulp(chosen))) exact_ = false;
  }

  // Drops the nodes just made at b (in list order, so by ascending Line)
  // that another of them keeps behind on every continuation; see the class
  // comment.
  void prune(int b) {
    for (const Breakpoint* n : created_) note(n);
    if (created_.size() < 2) return;
    // The margin foresees the rounding of what checkChoice will allow for,
    // with the values and line counts grown in step with the items still
    // to come.
    const double growth = static_cast<double>(n_) / (b + 1);
    const double margin =
        4 * ulp(4 * std::max(largest_, 1.0) * growth) * (2 * (maxLine_ + 1) * growth + 2) + 8 * ulp(largest_ * growth);
    double least[4] = {kInf, kInf, kInf, kInf};
    for (const Breakpoint* n : created_) least[n->Fitness] = std::min(least[n->Fitness], n->Demerits);
    double earlier[4] = {kInf, kInf, kInf, kInf};
    for (Breakpoint* n : created_) {
      const int c = n->Fitness;
      const bool behindEarlier = earlier[c] <= n->Demerits;
      const double gap = n->Demerits - least[c];
      const bool behindByMargin = gap > margin;
      earlier[c] = std::min(earlier[c], n->Demerits);
      if (!behindEarlier && !behindByMargin) continue;
      if (!behindEarlier) minGap_ = std::min(minGap_, gap);
      activeNodes_.Remove(n);
      release(n);
    }
  }

  void mainLoop(int b, int depth, double t, bool endForced) {
    const bool forced = endForced || isForced(items_[b]);
    Breakpoints fallback;
    dropped_.clear();
    created_.clear();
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
        if (r < -1 || forced) {
          // Still a parent below; let go once this try is done.
          activeNodes_.Remove(a);
          dropped_.push_back(a);
        }
        if (r < -1 || r > t) {
          const double dem = a->Demerits + demerits(b, std::max(r, -Infinity), false, forced);
          push(fallback, makeNode(a, b, std::min(0.0, r), 3, dem));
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
          ++n->refs;
          created_.push_back(n);
        }
      }
      a = next;
    }
    for (Breakpoint* n : dropped_) release(n);
    if (prune_) prune(b);
    if (activeNodes_.Empty() && !removedNodes_.Empty() && depth < 2) {
      Breakpoint* least = removedNodes_.head;
      for (Breakpoint* n = removedNodes_.head; n != nullptr; n = n->next) {
        if (n->Demerits < least->Demerits) least = n;
      }
      removedNodes_.Remove(least);
      activeNodes_.Push(least);  // keeps its list hold
      note(least);
      checkChoice(least->Demerits);
      dropList(removedNodes_);
      removedNodes_ = fallback;
      if (least->Break.Position != b) mainLoop(b, depth + 1, depth + 1 == 2 ? kInf : t, endForced);
    } else {
      dropList(removedNodes_);
      removedNodes_ = fallback;
    }
  }

  const Item* items_;
  int n_;
  double width_;
  bool prune_;
  std::optional<breakerStore> ownStore_;  // when the thread's is taken
  breakerStore& store_ = takeStore(ownStore_);
  std::deque<Breakpoint>& pool_ = store_.pool;
  std::vector<Breakpoint*>& free_ = store_.free;
  Breakpoints activeNodes_;
  Breakpoints removedNodes_;
  double W_ = 0, Y_ = 0, Z_ = 0;
  // Scratch of one try: nodes taken off the active list, nodes made.
  std::vector<Breakpoint*>& dropped_ = store_.dropped;
  std::vector<Breakpoint*>& created_ = store_.created;
  // Over the nodes noted: the largest demerits and line count; the least
  // lead of a node dropped on a margin.
  double largest_ = 0;
  int maxLine_ = 0;
  double minGap_ = kInf;
  bool exact_ = true;
};

}  // namespace

std::vector<Break> KnuthLinebreak(const std::vector<Item>& items, int looseness, double width, double tolerance) {
  std::vector<Break> out;
  KnuthLinebreak(items, looseness, width, tolerance, out);
  return out;
}

void KnuthLinebreak(const std::vector<Item>& items, int looseness, double width, double tolerance,
                    std::vector<Break>& out) {
  out.clear();
  const int n = static_cast<int>(items.size());
  int s = 0;
  while (s < n) {
    // The glue after a forced break is never part of a line.
    if (items[s].Type == GlueType && ++s == n) break;
    int e = s;
    while (e < n && !(items[e].Type == PenaltyType && items[e].Penalty == -Infinity)) ++e;
    const bool endForced = e == n;
    if (endForced) e = n - 1;
    std::optional<linebreaker> lb;
    lb.emplace(items.data() + s, e - s + 1, width, looseness == 0);
    lb->Run(tolerance, endForced);
    const size_t before = out.size();
    lb->Result(looseness, tolerance, s, out);
    if (!lb->Exact()) {
      out.resize(before);
      lb.emplace(items.data() + s, e - s + 1, width, false);
      lb->Run(tolerance, endForced);
      lb->Result(looseness, tolerance, s, out);
    }
    if (out.size() == before) {
      // Nothing could be set (widths that are not numbers): one line holds
      // the whole paragraph, and the paragraphs around it keep their breaks.
      Break b;
      b.Position = e;
      b.Width = lb->RunningWidth();
      out.push_back(b);
    }
    s = e + 1;
  }
}

}  // namespace folivant::canvas::text
