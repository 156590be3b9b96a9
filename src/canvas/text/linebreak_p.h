// Internals of the line breaker: the nodes of the search and the doubly
// linked lists that hold them. Visible to the module's tests only.
#pragma once

#include "canvas/text/item.h"

namespace folivant::canvas::text {

// A possible line end: the break record it would produce and the totals
// just after it (the glue at the break discarded).
struct Breakpoint {
  Breakpoint* next = nullptr;
  Breakpoint* prev = nullptr;
  // The node of the previous line's break; null for the paragraph start.
  Breakpoint* parent = nullptr;
  text::Break Break;
  int Line = 0;
  int Fitness = 0;
  double W = 0, Y = 0, Z = 0;
  double Demerits = 0;
  // The breaker's own count of what keeps the node alive: the list it is
  // in and the nodes whose parent it is. A node whose count drops to zero
  // is reused.
  int refs = 0;
};

// A doubly linked list of nodes it does not own.
struct Breakpoints {
  Breakpoint* head = nullptr;
  Breakpoint* tail = nullptr;

  bool Empty() const { return head == nullptr; }
  // The node is in a list: it has a neighbour or is the head.
  bool Has(const Breakpoint* n) const { return n->prev != nullptr || n->next != nullptr || head == n; }
  // Appends at the tail unless the node is already in a list (into an empty
  // list always).
  void Push(Breakpoint* n);
  // Takes the node out and clears its neighbours; nothing when it is not in
  // this list.
  void Remove(Breakpoint* n);
  // Puts n immediately before `before`; nothing when n is already in a list
  // or `before` is not in this one.
  void InsertBefore(Breakpoint* n, Breakpoint* before);
};

}  // namespace folivant::canvas::text
