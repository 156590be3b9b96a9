// One copy of each solid fill and stroke a page's shapes are drawn with.
//
// A page of artwork paints thousands of shapes with a few fills and
// strokes; each shape holding a copy of its own (a stroke is some 300
// bytes) cost more than most paths. The page's shapes get their values
// here and share one block per distinct value (document::CowBoxed), each
// still a value of its own for anyone who changes it later.
//
// Values are told apart by their bits, not by ==: 0 and -0 compare equal
// but are written differently, so a shape always gets exactly the value it
// would have made itself.
//
//   SharedPaints shared;
//   shape.stroke = shared.Stroke(std::move(stroke));
//
// Thread safety: one page at a time, as the page's nodes are built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/document.h"

namespace folivant::pdf {

class SharedPaints {
 public:
  // `v` itself, or the block of an identical value handed out before.
  document::CowBoxed<document::Paint> Fill(document::Paint v);
  document::CowBoxed<document::Stroke> Stroke(document::Stroke v);

 private:
  template <class T>
  struct Table {
    std::vector<document::CowBoxed<T>> slots;  // open addressing; a power of two
    std::size_t used = 0;
  };
  template <class T>
  static document::CowBoxed<T> get(Table<T>& t, T v);

  Table<document::Paint> fills_;
  Table<document::Stroke> strokes_;
};

// True when the two would be written with the same bytes; colours with a
// spot ink and paints with a gradient are never the same (they are not
// shared).
bool SameBits(const document::Paint& a, const document::Paint& b);
bool SameBits(const document::Stroke& a, const document::Stroke& b);

}  // namespace folivant::pdf
