// Cutting a path by length: dash patterns (canonical form, the quick
// check before stroking, the dashing itself), splitting at arc-length
// positions, and markers placed at every coordinate of a path.
//
// A dash pattern alternates dash and gap lengths, starting with a dash; the
// offset is the distance into the pattern at which the path's start lies.
// In canonical form the empty pattern means a solid stroke and the pattern
// {0} means that nothing is drawn. Patterns and offsets often come from
// documents (SVG files, templates), so every call here accepts any numbers
// and does bounded work:
//  - a non-finite offset counts as 0;
//  - a pattern element that is negative, zero (after the merging rules),
//    NaN or infinite makes the pattern {0} (nothing is drawn);
//  - before the walk an offset is reduced modulo the pattern's length, so
//    an offset of many pattern lengths costs nothing and a negative one is
//    measured back from the pattern's end;
//  - a path that would need more than kMaxDashes dashes is answered solid.
//
// Split positions are distances from the path's start over all subpaths in
// order (the jumps between subpaths add nothing). Lines are cut exactly;
// curves and arcs through a Chebyshev approximation of their inverse arc
// length (20 nodes for a quadratic, 20 plus 20 per inflection for a cubic,
// 10 for an arc).
//
// Thread safety: pure functions; the given paths are only read.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "canvas/geom/path.h"

namespace folivant::canvas {

// Most dashes one path may be cut into; beyond it Dash answers the path solid.
inline constexpr int kMaxDashes = 100000;

struct DashPattern {
  std::vector<double> Pattern;
  double Offset = 0.0;
};

// The canonical pattern and offset: inner zero dashes or gaps merge their
// neighbours; a leading or trailing zero moves into the offset; a
// repeated half is dropped; invalid lengths give {0}.
DashPattern dashCanonical(double offset, std::vector<double> pattern);

// The index of the pattern element in force at the path's start and the
// position, relative to the start, where that element began (at most 0).
// The offset is reduced modulo the pattern's length first.
std::pair<int, double> dashStart(double offset, const std::vector<double>& pattern);

struct DashCheck {
  // Empty when no dashing is needed (solid, or nothing drawn).
  std::vector<double> Pattern;
  // The canonical offset to use with Pattern (0 when Pattern is empty).
  double Offset = 0.0;
  // Whether anything is drawn.
  bool Draw = true;
};
// The quick decision before stroking: solid, nothing, or dash with the
// returned canonical pattern and offset (hand both to Dash).
DashCheck checkDash(const Path& p, double offset, const std::vector<double>& pattern);

// The dashes of p as one path, each dash a subpath of its own; a dash that
// runs through the start of a closed subpath is one piece. A solid pattern
// (or one needing more than kMaxDashes dashes) answers p itself; the
// pattern {0} an empty path.
Path Dash(const Path& p, double offset, const std::vector<double>& pattern);

// p cut at the given distances from its start. No positions answer {p}.
// Positions are sorted; a first position of exactly 0 and NaN positions are
// dropped; a position at or below the length already walked ends all
// further cutting (so a repeated position gives a piece holding only a
// MoveTo). Each piece starts with a MoveTo to its cut point; a Close becomes
// a line to the subpath's start unless the piece holds the whole subpath.
std::vector<Path> SplitAt(const Path& p, std::vector<double> positions);

// A copy of the first, middle or last marker (a missing one places nothing)
// at every coordinate of p (Coords), moved there and, with align, first
// turned by the path's direction at that coordinate.
std::vector<Path> Markers(const Path& p, const std::optional<Path>& first,
                          const std::optional<Path>& mid, const std::optional<Path>& last,
                          bool align);

}  // namespace folivant::canvas
