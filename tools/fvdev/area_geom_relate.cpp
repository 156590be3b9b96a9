// fvdev geom: spatial relations, path scanners, simplification, clipping,
// tiling and triangulation. Path results print as SVG path data.
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "canvas/geom/clip_tile.h"
#include "canvas/geom/path.h"
#include "canvas/geom/path_scanner.h"
#include "canvas/geom/path_triangulate.h"
#include "canvas/geom/relate.h"
#include "canvas/geom/simplify.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {
namespace {

using canvas::Path;
using canvas::Point;
using base::FormatFloatV;

// Shorthand local to this file; a parse failure travels back through the result, and the callers
// return it before printing.
base::Result<Path> parse(const std::string& d) { return canvas::ParseSVGPath(d); }

// Formats a point as "x y" for the line-based results. The triangulation output uses pointJson
// instead, where the coordinates stay JSON numbers.
std::string pt(Point p) { return FormatFloatV(p.X) + " " + FormatFloatV(p.Y); }

// Shared body of the yes-or-no operations on two paths. The first argument becomes the first
// operand of op, so the order matters for a relation such as Contains. A false answer is still a
// successful run; an error status is kept for bad usage or bad path data.
base::Status predicate(const fvdev::Args& args, std::ostream& out,
                       bool (*op)(const Path&, const Path&)) {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path a, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path b, parse(args[1]));
  out << (op(a, b) ? "true" : "false") << "\n";
  return base::Ok();
}

// Reads four rectangle numbers from args[i..i+3].
base::Result<canvas::Rect> rectAt(const fvdev::Args& args, size_t i) {
  // There is no bound check here, so the caller must have made sure that args[i + 3] exists. The
  // four values keep the order given and are not sorted: "10 0 0 5" is passed on with 10 as X0 and
  // 0 as X1.
  FV_ASSIGN_OR_RETURN(double x0, fvgeom::Number(args[i]));
  FV_ASSIGN_OR_RETURN(double y0, fvgeom::Number(args[i + 1]));
  FV_ASSIGN_OR_RETURN(double x1, fvgeom::Number(args[i + 2]));
  FV_ASSIGN_OR_RETURN(double y1, fvgeom::Number(args[i + 3]));
  return canvas::Rect{x0, y0, x1, y1};
}

// Shared body of clip and fast_clip, which differ only in op. Requiring exactly five arguments
// covers the four that rectAt reads and leaves index 4 for the path.
base::Status clipOp(const fvdev::Args& args, std::ostream& out,
                    Path (*op)(const Path&, double, double, double, double)) {
  if (args.size() != 5) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::Rect r, rectAt(args, 0));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[4]));
  out << op(p, r.X0, r.Y0, r.X1, r.Y1).ToSVG() << "\n";
  return base::Ok();
}

// Gives a two-element array, the innermost level of the triangulate output.
base::Json pointJson(Point p) { return base::Json::array({p.X, p.Y}); }

// A template so that the forward and the reverse scanner can share the loop; S needs just Scan,
// Cmd, Start and End.
template <class S>
void scanLines(S& s, std::ostream& out) {
  // Scan comes before the first read: it moves to the next segment, and the accessors describe
  // that segment until the next call.
  while (s.Scan()) {
    // The cast makes the command print as a plain integer.
    out << static_cast<int>(s.Cmd()) << " " << pt(s.Start()) << " " << pt(s.End()) << "\n";
  }
}

}  // namespace

FVDEV_OPERATION(geom, relate, "D1 D2: the DE-9IM relation of D1 to D2 as nine letters T/F") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path a, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path b, parse(args[1]));
  // Only the first half of the result, the relation itself, is printed; the rest is dropped.
  out << canvas::Relate(a, b).first.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, relate_points, "D1 D2: the points where the outlines of D1 and D2 meet, one \"x y\" per line") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path a, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path b, parse(args[1]));
  // Paths that do not meet give no lines at all, and the operation still succeeds.
  for (Point z : canvas::IntersectionPoints(a, b)) out << pt(z) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, path_contains, "D1 D2: true when D2 has no part outside D1 and they meet") {
  return predicate(args, out, canvas::Contains);
}

FVDEV_OPERATION(geom, path_touches, "D1 D2: true when the paths meet at all") {
  return predicate(args, out, canvas::Touches);
}

FVDEV_OPERATION(geom, path_overlaps, "D1 D2: true when the interiors meet") {
  return predicate(args, out, canvas::Overlaps);
}

FVDEV_OPERATION(geom, scan, "[--reverse] D: one line per segment: cmd, start x y, end x y") {
  const bool reverse = !args.empty() && args[0] == "--reverse";
  // The expected count depends on the flag, so "--reverse" alone is a usage error and is not tried
  // as path data. Once the count is right, the path is the last argument in both forms.
  if (args.size() != (reverse ? 2u : 1u)) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args.back()));
  if (reverse) {
    canvas::PathReverseScanner s(p);
    scanLines(s, out);
  } else {
    canvas::PathScanner s(p);
    scanLines(s, out);
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, segment,
                "N FIELD D: FIELD of the Nth segment (from 1) read by the scanner: cmd, values, start, "
                "end, cp1, cp2, arc or path") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t n, base::ParseInt(args[0]));
  const std::string& field = args[1];
  FV_ASSIGN_OR_RETURN(Path p, parse(args[2]));
  canvas::PathScanner s(p);
  // Calls Scan n times, which leaves the scanner on segment n, counted from 1. For n = 3 on a path
  // with two segments the third call returns false and the error is returned, so a huge n costs no
  // more than the length of the path.
  for (int64_t k = 0; k < n; ++k) {
    if (!s.Scan()) return base::Unexpected(base::Errorf("path has fewer than %d segments", n));
  }
  // With n of 0 or less the loop above does not run and the scanner stands on no segment, so this
  // check has to come before any field is read.
  if (n < 1) return base::Unexpected(base::Errorf("segment number must be at least 1, got %d", n));
  if (field == "cmd") {
    out << static_cast<int>(s.Cmd()) << "\n";
  } else if (field == "values") {
    std::string line;
    // The separator is chosen while line still holds the earlier values, so the first one gets
    // none: 1, 2 and 3 become "1 2 3" with no space at either end.
    for (double v : s.Values()) line += (line.empty() ? "" : " ") + FormatFloatV(v);
    out << line << "\n";
  } else if (field == "start") {
    out << pt(s.Start()) << "\n";
  } else if (field == "end") {
    out << pt(s.End()) << "\n";
  } else if (field == "cp1") {
    out << pt(s.CP1()) << "\n";
  } else if (field == "cp2") {
    out << pt(s.CP2()) << "\n";
  } else if (field == "arc") {
    const canvas::ScannedArc a = s.Arc();
    out << FormatFloatV(a.Rx) << " " << FormatFloatV(a.Ry) << " " << FormatFloatV(a.Rot) << " "
        << (a.Large ? "true" : "false") << " " << (a.Sweep ? "true" : "false") << "\n";
  } else if (field == "path") {
    out << s.Path().ToSVG() << "\n";
  } else {
    // Reached only after the path has parsed and the segment was found, so those errors are
    // reported ahead of an unknown field.
    return base::Unexpected(base::Errorf("unknown field %q (cmd, values, start, end, cp1, cp2, arc, path)", field));
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, gridsnap, "S D: every coordinate snapped to multiples of S") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double spacing, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[1]));
  out << canvas::Gridsnap(p, spacing).ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, simplify, "TOL D: Visvalingam-Whyatt simplification with area tolerance TOL") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double tol, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(Path p, parse(args[1]));
  out << canvas::SimplifyVisvalingamWhyatt(p, tol).ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, fast_clip, "X0 Y0 X1 Y1 D: the path without what lies plainly outside the rectangle") {
  return clipOp(args, out, canvas::FastClip);
}

FVDEV_OPERATION(geom, clip, "X0 Y0 X1 Y1 D: the parts of a flat path inside the rectangle") {
  return clipOp(args, out, canvas::Clip);
}

FVDEV_OPERATION(geom, tile_rect,
                "CX0 CY0 CX1 CY1 SX0 SY0 SX1 SY1 [STEP...]: one matrix per tile of the source box over "
                "the clip box, the cell made of the steps (as for matrix)") {
  // Eight is the least that the two rectAt calls below read: indexes 0 to 3 for the clip box and 4
  // to 7 for the source box.
  if (args.size() < 8) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::Rect clip, rectAt(args, 0));
  FV_ASSIGN_OR_RETURN(canvas::Rect src, rectAt(args, 4));
  // The steps are copied into a list of their own so that MatrixSteps can count from 0. With
  // exactly eight arguments the list is empty, which is allowed.
  const fvdev::Args steps(args.begin() + 8, args.end());
  size_t i = 0;
  FV_ASSIGN_OR_RETURN(canvas::Matrix cell, fvgeom::MatrixSteps(steps, i));
  // A step left unread means the cell is not what was asked for, so nothing is tiled.
  if (i != steps.size()) return fvdev::UsageError();
  // Tiling can fail for its own reasons, and that error is returned before any matrix is printed.
  FV_ASSIGN_OR_RETURN(std::vector<canvas::Matrix> ms, canvas::TileRectangle(clip, src, cell));
  for (const canvas::Matrix& m : ms) out << m.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, tile, "D CLIP [STEP...]: D repeated over the lattice of the cell and cut to CLIP") {
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  FV_ASSIGN_OR_RETURN(Path clip, parse(args[1]));
  // Everything after the two paths describes the cell, read in the same way as for tile_rect.
  const fvdev::Args steps(args.begin() + 2, args.end());
  size_t i = 0;
  FV_ASSIGN_OR_RETURN(canvas::Matrix cell, fvgeom::MatrixSteps(steps, i));
  if (i != steps.size()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path tiled, canvas::Tile(p, clip, cell));
  out << tiled.ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, triangulate,
                "D: {\"triangles\":[[[x,y],[x,y],[x,y]],...],\"curves\":[[5 points],...]}") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Path p, parse(args[0]));
  const canvas::Triangulation tr = canvas::Triangulate(p);
  base::Json j = base::Json::object();
  // Both keys are set to empty arrays before their loops, so a path that yields no triangles or no
  // curves still prints [] under that key.
  j["triangles"] = base::Json::array();
  for (const auto& t : tr.Triangles) {
    j["triangles"].push_back(base::Json::array({pointJson(t[0]), pointJson(t[1]), pointJson(t[2])}));
  }
  j["curves"] = base::Json::array();
  for (const auto& c : tr.Curves) {
    base::Json piece = base::Json::array();
    // Copies as many points as the piece holds, so this loop does not depend on the five named in
    // the help text.
    for (Point q : c) piece.push_back(pointJson(q));
    j["curves"].push_back(piece);
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
