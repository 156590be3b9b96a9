// The grid element's colour reading and segment keys (grid_element.cpp).
//
// A grid is a box of equal rows and columns with cell fills, inner lines and
// an outer border; any one line piece between two cell corners can be given
// its own switch, colour and width by an override keyed (orientation, row,
// column): a horizontal piece by its line index 0..rows and the column it
// spans, a vertical piece by the row it spans and its line index 0..columns.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/content/color.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

// The bounds of GridRows and GridColumns.
inline constexpr int64_t kMaxGridCells = 64;

// One "#" dropped, then exactly 8 hex digits read strictly as RRGGBBAA; any
// other text goes to parseColor whole.
NRGBA parseGridColor(std::string_view text);

// The key of a line override. Orientation texts are compared exactly.
struct gridLineKey {
  std::string orientation;
  int64_t row = 0;
  int64_t column = 0;
  friend bool operator==(const gridLineKey&, const gridLineKey&) = default;
};

}  // namespace folivant::pdf
