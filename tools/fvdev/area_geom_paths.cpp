// fvdev geom: path forms, transforms, flattening, shapes and rasteriser
// feeds. Path arguments are SVG path data; path results print as ToSVG text.
#include <cmath>
#include <iostream>
#include <string>

#include "canvas/geom/path.h"
#include "canvas/geom/raster_feed.h"
#include "canvas/geom/shapes.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {

namespace {

using fvgeom::Number;

// Turns the argument at index i into a path. The bound is checked here, so transform, which takes
// a variable number of arguments, can call it without counting them first. A missing argument
// gives the usage error, while malformed path data gives the parser's own error.
base::Result<canvas::Path> PathArg(const fvdev::Args& args, size_t i) {
  if (i >= args.size()) return base::Unexpected(fvdev::UsageError());
  return canvas::ParseSVGPath(args[i]);
}

// Prints "start X Y" / "line X Y" for every call of the scan-line feed.
class PrintingScanner : public canvas::Scanner {
 public:
  // Keeps a reference rather than a copy, so the stream must outlive the scanner.
  explicit PrintingScanner(std::ostream& out) : out_(out) {}
  // Coordinates are printed as raw 26.6 values, which count sixty-fourths: 64 stands for 1 and 96
  // for 1.5.
  void Start(canvas::Fixed26_6Point p) override { out_ << "start " << p.X << " " << p.Y << "\n"; }
  void Line(canvas::Fixed26_6Point p) override { out_ << "line " << p.X << " " << p.Y << "\n"; }

 private:
  std::ostream& out_;
};

}  // namespace

FVDEV_OPERATION(geom, parse, "D: read SVG path data and print the path's diagnostic text") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << p.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, svg, "D: the path written back as compact SVG path data") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << p.ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, pdf, "D: the path as PDF path operators") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << p.ToPDF() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, ps, "D: the path as PostScript path operators") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << p.ToPS() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, transform, "D STEP...: the path transformed (steps as for matrix)") {
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  size_t i = 1;
  // MatrixSteps starts at index 1, past the path, and advances i over the steps it consumes.
  FV_ASSIGN_OR_RETURN(canvas::Matrix m, fvgeom::MatrixSteps(args, i));
  // If the reader stopped early, i is the index of the first argument it did not take, and the
  // message quotes that one. This must come before the transform so that a half-read matrix is not
  // applied.
  if (i != args.size()) return base::Unexpected(base::Errorf("unknown step %q", args[i]));
  // Works on p in place, so the text printed next is that of the moved path.
  p.Transform(m);
  out << p.ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, reverse, "D: the path traced backwards") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << p.Reverse().ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, same, "D1 D2: true when the paths are the same outline (any start, either direction)") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path a, PathArg(args, 0));
  FV_ASSIGN_OR_RETURN(canvas::Path b, PathArg(args, 1));
  out << (a.Same(b) ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, equal, "D1 D2: true when the float lists are equal within Epsilon") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path a, PathArg(args, 0));
  FV_ASSIGN_OR_RETURN(canvas::Path b, PathArg(args, 1));
  // Compares the stored numbers in order, so a triangle begun at another corner has a different
  // list even though it draws the same outline; the same operation is the one for that question.
  out << (a.Equals(b) ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, flatten, "TOL D: curves and arcs replaced by lines within TOL") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double tol, Number(args[0]));
  // Written as a negated test so that NaN is refused along with zero and negative values: a
  // comparison with NaN is false, and tol <= 0 would let it through.
  if (!(tol > 0)) return base::Unexpected(base::Errorf("tolerance must be positive, got %s", args[0]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 1));
  // The path is given up to Flatten here, so p must not be read after this line.
  out << std::move(p).Flatten(tol).ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, xmonotone, "D: curves and arcs cut into pieces monotone in x") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 0));
  out << std::move(p).XMonotone().ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, shape,
                "KIND ARGS...: rect W H | rounded-rect W H R | ellipse RX RY | circle R | "
                "polygon N R UP | star-polygon N D R UP | star N R1 R2 UP") {
  // Needed before args[0] is read as the kind.
  if (args.empty()) return base::Unexpected(fvdev::UsageError());
  const std::string& kind = args[0];
  std::vector<double> v;
  // The numbers are read before the kind is examined, so a value that is not a number is reported
  // as such even when the kind is unknown too.
  for (size_t k = 1; k < args.size(); ++k) {
    FV_ASSIGN_OR_RETURN(double x, Number(args[k]));
    v.push_back(x);
  }
  // Kind and count are tested together in the chain below. A known kind with the wrong number of
  // values, such as rect with three, falls through to the usage error, and a branch indexes v only
  // after its length is known.
  auto count = [&](size_t n) { return v.size() == n; };
  // Vertex counts are bounded here, at the edge that takes them from outside.
  constexpr double kMaxVertices = 10000;
  // Accepts whole numbers from -10000 to 10000. 2.5 fails the floor test, and so does NaN, which
  // is unequal to itself; infinity passes that test but fails the size test. Negative counts and
  // zero go on to the shape function.
  auto vertices = [&](double x) -> base::Result<int> {
    if (x != std::floor(x) || std::fabs(x) > kMaxVertices) {
      // The limit is written again as an integer to suit %d, so it has to change together with
      // kMaxVertices.
      return base::Unexpected(base::Errorf("vertex count must be a whole number of at most %d", 10000));
    }
    // The checks above make this conversion exact; converting a double outside the range of int
    // would be undefined.
    return static_cast<int>(x);
  };
  canvas::Path p;
  if (kind == "rect" && count(2)) {
    p = canvas::Rectangle(v[0], v[1]);
  } else if (kind == "rounded-rect" && count(3)) {
    p = canvas::RoundedRectangle(v[0], v[1], v[2]);
  } else if (kind == "ellipse" && count(2)) {
    p = canvas::Ellipse(v[0], v[1]);
  } else if (kind == "circle" && count(1)) {
    p = canvas::Circle(v[0]);
  } else if (kind == "polygon" && count(3)) {
    FV_ASSIGN_OR_RETURN(int n, vertices(v[0]));
    // The last number is a flag: 0 means false and a nonzero value, 1 or -3 alike, means true.
    p = canvas::RegularPolygon(n, v[1], v[2] != 0);
  } else if (kind == "star-polygon" && count(4)) {
    FV_ASSIGN_OR_RETURN(int n, vertices(v[0]));
    // The second star-polygon number goes through the same whole-number check and limit as the
    // vertex count.
    FV_ASSIGN_OR_RETURN(int d, vertices(v[1]));
    p = canvas::RegularStarPolygon(n, d, v[2], v[3] != 0);
  } else if (kind == "star" && count(4)) {
    FV_ASSIGN_OR_RETURN(int n, vertices(v[0]));
    p = canvas::StarPolygon(n, v[1], v[2], v[3] != 0);
  } else {
    return base::Unexpected(fvdev::UsageError());
  }
  out << p.ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, raster_feed, "H DPMM D: the scan-line feed's calls (start/line X Y in 26.6 fixed point)") {
  if (args.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double h, Number(args[0]));
  FV_ASSIGN_OR_RETURN(double dpmm, Number(args[1]));
  // Refuses NaN as well as zero and negative resolutions, by the same negated form as in flatten.
  if (!(dpmm > 0)) return base::Unexpected(base::Errorf("resolution must be positive, got %s", args[1]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, PathArg(args, 2));
  PrintingScanner scanner(out);
  // Output appears while the path is being walked, since the scanner writes a line inside each
  // callback.
  p.ToScanner(scanner, h, canvas::Resolution{dpmm});
  return base::Ok();
}

}  // namespace folivant
