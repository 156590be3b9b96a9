// The sweep status: an AVL tree of the segments crossing the sweep line.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "base/fault.h"
#include "canvas/geom/sweep_point.h"

namespace folivant::canvas {

namespace {

// An absent child counts as height 0, so a new leaf of height 1 fits the same 1 + max formula as
// other nodes.
int heightOf(const SweepNode* n) { return n ? n->height : 0; }

// Goes through the right subtree, the node, then the left subtree, so the text reads from the
// highest segment down to the lowest. A node with a single child prints "nil" for the other, which
// shows the side the child hangs on; a leaf prints neither.
void printNode(std::ostream& w, const SweepNode* n, const std::string& prefix, int side) {
  // side: 0 top node, 1 right child, -1 left child.
  const std::string conn = side == 0 ? "" : side > 0 ? "┌─" : "└─";
  // The vertical bar continues only on the side facing the parent: above a left child and below a
  // right child.
  const std::string rightAdd = side == 0 ? "" : side < 0 ? "│ " : "  ";
  const std::string leftAdd = side == 0 ? "" : side < 0 ? "  " : "│ ";
  if (n->right) {
    printNode(w, n->right, prefix + rightAdd, 1);
  } else if (n->left) {
    w << prefix << rightAdd << "┌─nil\n";
  }
  w << prefix << conn << n->point->String() << "\n";
  if (n->left) {
    printNode(w, n->left, prefix + leftAdd, -1);
  } else if (n->right) {
    w << prefix << leftAdd << "└─nil\n";
  }
}

}  // namespace

// ---- nodes ------------------------------------------------------------------------------------------

SweepNode* SweepNode::Prev() const {
  // The predecessor is the rightmost node of the left subtree. Without one it is the first
  // ancestor reached from its right side, or null when this node is the lowest.
  if (left) {
    SweepNode* n = left;
    while (n->right) n = n->right;
    return n;
  }
  const SweepNode* n = this;
  while (n->parent && n->parent->left == n) n = n->parent;
  return n->parent;
}

SweepNode* SweepNode::Next() const {
  if (right) {
    SweepNode* n = right;
    while (n->left) n = n->left;
    return n;
  }
  const SweepNode* n = this;
  while (n->parent && n->parent->right == n) n = n->parent;
  return n->parent;
}

void SweepNode::Print(std::ostream& w) const { printNode(w, this, "", 0); }

// ---- the tree ---------------------------------------------------------------------------------------

SweepNode* SweepStatus::newNode(SweepPoint* e) {
  // Links node and point both ways. Sorting, splitting and removal follow these links, so a change
  // to one side must be matched on the other.
  SweepNode* n = pool_->NewNode();
  n->height = 1;
  n->point = e;
  e->node = n;
  return n;
}

// Returns the last node visited and the side of it where e belongs, or 0 when a node compares
// equal. The tree must not be empty, since the root is read unchecked.
std::pair<SweepNode*, int> SweepStatus::find(const SweepPoint* e) const {
  SweepNode* n = root_;
  for (;;) {
    const int c = CompareV(e, n->point);
    if (c < 0) {
      if (!n->left) return {n, -1};
      n = n->left;
    } else if (c > 0) {
      if (!n->right) return {n, 1};
      n = n->right;
    } else {
      return {n, 0};
    }
  }
}

std::pair<SweepNode*, SweepNode*> SweepStatus::FindPrevNext(const SweepPoint* e) const {
  if (!root_) return {nullptr, nullptr};
  auto [n, c] = find(e);
  if (c < 0) return {n->Prev(), n};
  if (c > 0) return {n, n->Next()};
  // On a match the equal node itself is left out and its two neighbours are returned.
  return {n->Prev(), n->Next()};
}

// Redirects only the link between parent and child. The pointers held by old stay as they were, so
// the caller must rewire them, and must call this while the parent still points to old.
void SweepStatus::replaceChild(SweepNode* parent, SweepNode* old, SweepNode* now) {
  if (now) now->parent = parent;
  if (!parent) {
    root_ = now;
  } else if (parent->left == old) {
    parent->left = now;
  } else {
    parent->right = now;
  }
}

// Needs a right child. With n = 1, r = 3 and r's left child 2, node 3 moves up, 1 becomes its left
// child and 2 becomes the right child of 1, so the order 1, 2, 3 is kept.
SweepNode* SweepStatus::rotateLeft(SweepNode* n) {
  SweepNode* r = n->right;
  replaceChild(n->parent, n, r);
  n->right = r->left;
  if (r->left) r->left->parent = n;
  r->left = n;
  n->parent = r;
  // The lowered node comes first, because the height of r is computed from it.
  n->height = 1 + std::max(heightOf(n->left), heightOf(n->right));
  r->height = 1 + std::max(heightOf(r->left), heightOf(r->right));
  return r;
}

SweepNode* SweepStatus::rotateRight(SweepNode* n) {
  SweepNode* l = n->left;
  replaceChild(n->parent, n, l);
  n->left = l->right;
  if (l->right) l->right->parent = n;
  l->right = n;
  n->parent = l;
  n->height = 1 + std::max(heightOf(n->left), heightOf(n->right));
  l->height = 1 + std::max(heightOf(l->left), heightOf(l->right));
  return l;
}

void SweepStatus::rebalance(SweepNode* n, bool toRoot) {
  while (n) {
    const int before = n->height;
    const int balance = heightOf(n->right) - heightOf(n->left);
    // One insertion or removal changes a subtree's height by at most one, so a larger difference
    // means the stored heights were already wrong.
    if (balance > 2 || balance < -2) base::Panic("Tree too far out of shape!");
    if (balance == 2) {
      // A right child leaning left is straightened first. For 1 with right child 3 and its left
      // child 2, this gives the chain 1, 2, 3, and the left rotation then puts 2 on top.
      if (heightOf(n->right->right) - heightOf(n->right->left) < 0) rotateRight(n->right);
      n = rotateLeft(n);
    } else if (balance == -2) {
      if (heightOf(n->left->right) - heightOf(n->left->left) > 0) rotateLeft(n->left);
      n = rotateRight(n);
    }
    n->height = 1 + std::max(heightOf(n->left), heightOf(n->right));
    if (!n->parent) {
      root_ = n;
      return;
    }
    // Ancestors depend on this subtree only through its height, so an insertion can stop once that
    // is unchanged.
    if (!toRoot && n->height == before) return;
    n = n->parent;
  }
}

// Places e directly after prev, or lowest when prev is null. Nothing is compared here, so prev
// must come from FindPrevNext or an equally reliable source.
SweepNode* SweepStatus::InsertAfter(SweepNode* prev, SweepPoint* e) {
  SweepNode* n = newNode(e);
  if (!root_) {
    root_ = n;
    return n;
  }
  SweepNode* parent;
  if (prev) {
    if (prev->right) {
      parent = prev->right;
      while (parent->left) parent = parent->left;
      parent->left = n;
    } else {
      parent = prev;
      parent->right = n;
    }
  } else {
    parent = root_;
    while (parent->left) parent = parent->left;
    parent->left = n;
  }
  n->parent = parent;
  // Heights from the parent upwards; stops where a height did not change.
  rebalance(parent, false);
  return n;
}

// Relinks nodes instead of copying a point into another node, so the node pointers held by the
// remaining points stay valid.
void SweepStatus::Remove(SweepNode* n) {
  SweepNode* start;
  if (n->left && n->right) {
    SweepNode* succ = n->right;
    while (succ->left) succ = succ->left;
    SweepNode* succParent = succ->parent;
    if (succParent != n) {
      replaceChild(succParent, succ, succ->right);
      succ->right = n->right;
      n->right->parent = succ;
      start = succParent;
    } else {
      // The successor is n's own right child and takes its place, so it is the deepest node whose
      // subtree changed.
      start = succ;
    }
    succ->left = n->left;
    n->left->parent = succ;
    replaceChild(n->parent, n, succ);
    succ->height = n->height;
  } else {
    SweepNode* child = n->left ? n->left : n->right;
    replaceChild(n->parent, n, child);
    start = n->parent;
  }
  // The climb goes up to the root. If the root had at most one child, start is null and
  // replaceChild has already set the new root.
  rebalance(start, true);
  if (n->point) n->point->node = nullptr;
  n->point = nullptr;
  n->parent = n->left = n->right = nullptr;
}

std::string SweepStatus::String() const {
  std::ostringstream w;
  if (root_) root_->Print(w);
  return w.str();
}

// ---- reordering ------------------------------------------------------------------------------

void sortStatusPoints(std::vector<SweepPoint*>& points) {
  // Nodes are recorded in the order given, so points must arrive in status order, each with a
  // node. Afterwards the i-th node holds the i-th sorted point, and the shape of the tree is
  // untouched.
  std::vector<SweepNode*> nodes;
  nodes.reserve(points.size());
  for (SweepPoint* p : points) nodes.push_back(p->node);
  // Insertion sort: the stretch is short, and an inconsistent comparison
  // (nearly parallel segments) can never run it out of bounds.
  for (size_t i = 1; i < points.size(); ++i) {
    SweepPoint* p = points[i];
    size_t j = i;
    for (; j > 0 && CompareV(p, points[j - 1]) < 0; --j) points[j] = points[j - 1];
    points[j] = p;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    nodes[i]->point = points[i];
    points[i]->node = nodes[i];
  }
}

}  // namespace folivant::canvas
