// fvdev geom: dashing, splitting by length, stroking and offsetting. Path
// arguments are SVG path data; path results print as ToSVG text; a PATTERN
// is a comma-separated list of numbers.
#include <iostream>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "canvas/geom/dash.h"
#include "canvas/geom/path.h"
#include "canvas/geom/stroke.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {

namespace {

using fvgeom::Number;

// Splits at commas and reads each field with Number; the first bad field ends the whole read. For
// "3,1,2" the fields start at 0, 2 and 4, and the last one is recognised by the missing comma.
base::Result<std::vector<double>> Pattern(const std::string& s) {
  std::vector<double> out;
  // An empty argument means an empty pattern. Without this return the loop would hand Number one
  // empty field.
  if (s.empty()) return out;
  size_t from = 0;
  while (true) {
    const size_t comma = s.find(',', from);
    // The length is worked out only when a comma was found; otherwise the field runs to the end of
    // the string.
    const std::string field = s.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    FV_ASSIGN_OR_RETURN(double v, Number(field));
    out.push_back(v);
    // The test follows the push so that the field after the last comma is kept. A trailing comma
    // therefore leaves one empty field for Number to judge.
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// Starts from an explicit array so that an empty list prints as [].
base::Json NumbersJson(const std::vector<double>& v) {
  base::Json a = base::Json::array();
  for (double x : v) a.push_back(x);
  return a;
}

// Names are matched exactly, including case, and the message lists the accepted ones, so a new cap
// must be added to both.
base::Result<std::shared_ptr<const canvas::Capper>> CapByName(const std::string& s) {
  if (s == "butt") return canvas::ButtCap();
  if (s == "round") return canvas::RoundCap();
  if (s == "square") return canvas::SquareCap();
  return base::Unexpected(base::Errorf("unknown cap %q (butt, round or square)", s));
}

base::Result<std::shared_ptr<const canvas::Joiner>> JoinByName(const std::string& s) {
  if (s == "bevel") return canvas::BevelJoin();
  if (s == "round") return canvas::RoundJoin();
  if (s == "miter") return canvas::MiterJoin();
  // The two clip variants are constructed here with a null first argument and 4.0, whereas the
  // other joins come from library functions. The result shares ownership of the joiner with
  // whoever copies it.
  if (s == "miter-clip") return std::make_shared<const canvas::MiterJoiner>(nullptr, 4.0);
  if (s == "arcs") return canvas::ArcsJoin();
  if (s == "arcs-clip") return std::make_shared<const canvas::ArcsJoiner>(nullptr, 4.0);
  return base::Unexpected(base::Errorf(
      "unknown join %q (bevel, round, miter, miter-clip, arcs or arcs-clip)", s));
}

// Drops a leading "--no-settle" and reports whether it was there.
bool NoSettle(fvdev::Args& args) {
  // Only the first position counts; the flag anywhere else stays in the list and upsets the
  // caller's argument count. Erasing it shifts the rest down, so the callers use the same indexes
  // with or without it.
  if (!args.empty() && args[0] == "--no-settle") {
    args.erase(args.begin());
    return true;
  }
  return false;
}

}  // namespace

FVDEV_OPERATION(geom, dash, "OFFSET PATTERN D: the dashes of the path") {
  if (args.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double offset, Number(args[0]));
  FV_ASSIGN_OR_RETURN(std::vector<double> pattern, Pattern(args[1]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(args[2]));
  out << canvas::Dash(p, offset, pattern).ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, dash_canonical, "OFFSET PATTERN: the canonical pattern and offset as JSON") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double offset, Number(args[0]));
  FV_ASSIGN_OR_RETURN(std::vector<double> pattern, Pattern(args[1]));
  // No path is involved here, so this shows the effect of the canonical step alone, separate from
  // dashing.
  const canvas::DashPattern c = canvas::dashCanonical(offset, pattern);
  base::Json o = base::Json::object();
  o["pattern"] = NumbersJson(c.Pattern);
  o["offset"] = c.Offset;
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, check_dash, "OFFSET PATTERN D: the quick dash check as JSON") {
  if (args.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double offset, Number(args[0]));
  FV_ASSIGN_OR_RETURN(std::vector<double> pattern, Pattern(args[1]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(args[2]));
  // Prints the pattern and offset that come back from the check, not the ones passed in, together
  // with the draw flag.
  const canvas::DashCheck c = canvas::checkDash(p, offset, pattern);
  base::Json o = base::Json::object();
  o["pattern"] = NumbersJson(c.Pattern);
  o["offset"] = c.Offset;
  o["draw"] = c.Draw;
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, split_at, "POS... D: the pieces of the path cut at the positions (JSON list)") {
  if (args.empty()) return base::Unexpected(fvdev::UsageError());
  std::vector<double> positions;
  // Written as i + 1 < size so that the last argument is left for the path. With "2 5 D" the
  // positions are 2 and 5; with D alone the list is empty and SplitAt still runs.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    FV_ASSIGN_OR_RETURN(double v, Number(args[i]));
    positions.push_back(v);
  }
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(args.back()));
  base::Json a = base::Json::array();
  for (const canvas::Path& piece : canvas::SplitAt(p, positions)) a.push_back(piece.ToSVG());
  out << base::JsonCompact(a) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, stroke,
                "[--no-settle] W CAP JOIN D: the stroke outline (caps butt, round, square; joins "
                "bevel, round, miter, miter-clip, arcs, arcs-clip)") {
  // NoSettle edits its list, so it gets a copy. The count is checked after the flag is gone: five
  // arguments with the flag become the four expected.
  fvdev::Args a = args;
  const bool noSettle = NoSettle(a);
  if (a.size() != 4) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double w, Number(a[0]));
  FV_ASSIGN_OR_RETURN(auto capper, CapByName(a[1]));
  FV_ASSIGN_OR_RETURN(auto joiner, JoinByName(a[2]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(a[3]));
  // Must be a named object declared before the Stroke call. Its effect is tied to its scope, and
  // an unnamed temporary would end before the stroke is computed.
  canvas::ScopedSkipStrokeSettle skip(noSettle);
  out << canvas::Stroke(p, w, capper, joiner, canvas::Tolerance).ToSVG() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, offset, "[--no-settle] W D: the path's boundaries moved by W") {
  fvdev::Args a = args;
  const bool noSettle = NoSettle(a);
  if (a.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(double w, Number(a[0]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(a[1]));
  // Holds until the operation returns, so it covers the Offset call below; the flag's value is
  // passed in either way.
  canvas::ScopedSkipStrokeSettle skip(noSettle);
  out << canvas::Offset(p, w, canvas::Tolerance).ToSVG() << "\n";
  return base::Ok();
}

}  // namespace folivant
