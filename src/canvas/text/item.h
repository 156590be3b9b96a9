// The items of the Knuth-Plass line-breaking model — boxes, glue and
// penalties — the breaks chosen over them, and the breaker interface.
//
// A paragraph is a list of items. A box is material of fixed width (one or
// more glyphs), a glue is a space that may stretch and shrink, a penalty is
// a possible break with a cost (a hyphen adds its width to a line that ends
// there). All widths are millimetres.
//
//   std::vector<Item> items = GlyphsToItems(glyphs, 0, false, 0);
//   std::vector<Break> lines = KnuthLinebreak(items, 0, 80.0, 2.0);
//
// Thread safety: values and pure functions; call from any thread.
#pragma once

#include <string>
#include <vector>

namespace folivant::canvas::text {

// Infinite stretch, forbidden (>= Infinity) and forced (<= -Infinity)
// penalties, and the cap of the adjustment ratio.
inline constexpr double Infinity = 1000;
// Added to the badness of every line.
inline constexpr double LinePenalty = 10;
// Added when two consecutive breaks are at flagged penalties.
inline constexpr double FlaggedDemerits = 100;
// Added when a line's fitness class differs from the previous line's by more
// than one; also the margin within which other fitness classes survive.
inline constexpr double FitnessDemerits = 100;
// Penalty of a hyphenation point (ten times as much for a soft hyphen in
// ragged text).
inline constexpr double HyphenPenalty = 50;
// Stretch and shrink of a space as fractions of its width.
inline constexpr double SpaceStretch = 0.5;
inline constexpr double SpaceShrink = 1.0 / 3.0;
// Stretch of the glue that gives ragged lines their freedom.
inline constexpr double RaggedStretch = 5 * 3.0;

// The kind of an item.
struct Type {
  int v = 0;
  constexpr Type() = default;
  constexpr explicit Type(int value) : v(value) {}
  // "Box", "Glue", "Penalty", else "Type(N)".
  std::string String() const;
  friend constexpr bool operator==(Type, Type) = default;
};
inline constexpr Type BoxType{0};
inline constexpr Type GlueType{1};
inline constexpr Type PenaltyType{2};

struct Item {
  text::Type Type;
  // Natural width; for a penalty the width added to a line ending there.
  double Width = 0;
  // How far a glue may grow (Infinity or more: without limit) and shrink.
  double Stretch = 0;
  double Shrink = 0;
  // Cost of breaking at a penalty: >= Infinity forbids, <= -Infinity forces.
  double Penalty = 0;
  // A hyphenation point: two flagged breaks in a row cost FlaggedDemerits.
  bool Flagged = false;
  // The number of glyphs the item stands for; every glyph counts on exactly
  // one item, so a layout can walk items and glyphs together.
  int Size = 0;

  // "Box[w=%.6g]", "Glue[w=%.6g y=%.6g z=%.6g]", "Penalty[p=%.6g]", else "?".
  std::string String() const;
};

// The three kinds of item (Size 0).
Item Box(double width);
Item Glue(double width, double stretch, double shrink);
Item Penalty(double width, double penalty, bool flagged);

// One line of a broken paragraph.
struct Break {
  // Index, in the whole item list, of the item at which the line ends.
  int Position = 0;
  // The natural width of the line's content (with the width of a penalty at
  // the break), and its total stretch and shrink.
  double Width = 0;
  double Stretch = 0;
  double Shrink = 0;
  // The adjustment ratio the line is set with; 0 for a line that could not
  // be set within the tolerance.
  double Ratio = 0;
  friend bool operator==(const Break&, const Break&) = default;
};

// Chooses the line breaks of an item list. What a layout relies on: breaks
// in ascending Position, each Position the index of the item that ends the
// line, the last break at the last item.
class Linebreaker {
 public:
  virtual ~Linebreaker() = default;
  virtual std::vector<Break> Linebreak(const std::vector<Item>& items, double width) const = 0;
};

}  // namespace folivant::canvas::text
