// fvdev geom: the geometry core from the command line. Numbers print as
// num texts unless an operation says otherwise.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/format.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/path.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {

namespace fvgeom {

base::Result<double> Number(const std::string& s) {
  auto v = base::ParseFloat(s);
  if (!v) return base::Unexpected(base::Errorf("invalid number %q", s));
  return *v;
}

base::Result<bool> Flag(const std::string& s) {
  if (s == "true" || s == "1") return true;
  if (s == "false" || s == "0") return false;
  return base::Unexpected(base::Errorf("invalid flag %q (true, false, 1 or 0)", s));
}

std::vector<std::string> Fields(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

base::Result<canvas::Matrix> MatrixSteps(const fvdev::Args& args, size_t& i) {
  canvas::Matrix m = canvas::Identity;
  auto need = [&](size_t n) -> base::Status {
    if (i + n >= args.size()) {
      return base::Unexpected(base::Errorf("step %q needs %d numbers", args[i], n));
    }
    return base::Ok();
  };
  auto nums = [&](size_t n) -> base::Result<std::vector<double>> {
    FV_TRY(need(n));
    std::vector<double> v;
    for (size_t k = 1; k <= n; ++k) {
      FV_ASSIGN_OR_RETURN(double x, Number(args[i + k]));
      v.push_back(x);
    }
    i += n + 1;
    return v;
  };
  while (i < args.size()) {
    const std::string& step = args[i];
    if (step == "translate") {
      FV_ASSIGN_OR_RETURN(auto v, nums(2));
      m = m.Translate(v[0], v[1]);
    } else if (step == "rotate") {
      FV_ASSIGN_OR_RETURN(auto v, nums(1));
      m = m.Rotate(v[0]);
    } else if (step == "rotate-about") {
      FV_ASSIGN_OR_RETURN(auto v, nums(3));
      m = m.RotateAbout(v[0], v[1], v[2]);
    } else if (step == "scale") {
      FV_ASSIGN_OR_RETURN(auto v, nums(2));
      m = m.Scale(v[0], v[1]);
    } else if (step == "scale-about") {
      FV_ASSIGN_OR_RETURN(auto v, nums(4));
      m = m.ScaleAbout(v[0], v[1], v[2], v[3]);
    } else if (step == "shear") {
      FV_ASSIGN_OR_RETURN(auto v, nums(2));
      m = m.Shear(v[0], v[1]);
    } else if (step == "reflect-x") {
      m = m.ReflectX();
      ++i;
    } else if (step == "reflect-y") {
      m = m.ReflectY();
      ++i;
    } else {
      break;  // not a step: the caller's final operation
    }
  }
  return m;
}

base::Status BuildCall(canvas::Path& p, const std::string& call) {
  const std::vector<std::string> f = Fields(call);
  if (f.empty()) return base::Unexpected(base::Error("empty builder call"));
  const std::string& name = f[0];
  auto arity = [&](size_t n) -> base::Status {
    if (f.size() != n + 1) {
      return base::Unexpected(base::Errorf("%s takes %d arguments, got %d", name, n, f.size() - 1));
    }
    return base::Ok();
  };
  std::vector<double> v;
  auto numbers = [&](std::initializer_list<size_t> positions) -> base::Status {
    for (size_t k : positions) {
      FV_ASSIGN_OR_RETURN(double x, Number(f[k]));
      v.push_back(x);
    }
    return base::Ok();
  };
  if (name == "MoveTo" || name == "LineTo") {
    FV_TRY(arity(2));
    FV_TRY(numbers({1, 2}));
    if (name == "MoveTo") {
      p.MoveTo(v[0], v[1]);
    } else {
      p.LineTo(v[0], v[1]);
    }
  } else if (name == "QuadTo") {
    FV_TRY(arity(4));
    FV_TRY(numbers({1, 2, 3, 4}));
    p.QuadTo(v[0], v[1], v[2], v[3]);
  } else if (name == "CubeTo") {
    FV_TRY(arity(6));
    FV_TRY(numbers({1, 2, 3, 4, 5, 6}));
    p.CubeTo(v[0], v[1], v[2], v[3], v[4], v[5]);
  } else if (name == "ArcTo") {
    FV_TRY(arity(7));
    FV_TRY(numbers({1, 2, 3, 6, 7}));
    FV_ASSIGN_OR_RETURN(bool large, Flag(f[4]));
    FV_ASSIGN_OR_RETURN(bool sweep, Flag(f[5]));
    p.ArcTo(v[0], v[1], v[2], large, sweep, v[3], v[4]);
  } else if (name == "Arc") {
    FV_TRY(arity(5));
    FV_TRY(numbers({1, 2, 3, 4, 5}));
    p.Arc(v[0], v[1], v[2], v[3], v[4]);
  } else if (name == "Close") {
    FV_TRY(arity(0));
    p.Close();
  } else {
    return base::Unexpected(base::Errorf("unknown builder %q", name));
  }
  return base::Ok();
}

base::Result<canvas::Path> BuildPath(const fvdev::Args& calls) {
  canvas::Path p;
  for (const std::string& c : calls) FV_TRY(BuildCall(p, c));
  return p;
}

std::string DataJson(const canvas::Path& p) {
  base::Json list = base::Json::array();
  for (double v : p.Data()) list.push_back(v);
  return base::JsonCompact(list);
}

}  // namespace fvgeom

namespace {

using fvgeom::Number;

base::Status PrintTexts(const fvdev::Args& args, std::istream& in, std::ostream& out, bool asDec) {
  for (const std::string& a : fvdev::ArgsOrLines(args, in)) {
    FV_ASSIGN_OR_RETURN(double v, Number(a));
    out << (asDec ? canvas::dec{v}.String() : canvas::num{v}.String()) << "\n";
  }
  return base::Ok();
}

// One line of coefficients per polynomial: from the arguments, or one
// polynomial per line of standard input when there are none.
base::Result<std::vector<std::vector<double>>> Polynomials(const fvdev::Args& args, std::istream& in,
                                                           size_t n) {
  std::vector<std::vector<std::string>> rows;
  if (!args.empty()) {
    rows.push_back(args);
  } else {
    for (const std::string& line : fvdev::ArgsOrLines(args, in)) rows.push_back(fvgeom::Fields(line));
  }
  std::vector<std::vector<double>> out;
  for (const auto& r : rows) {
    if (r.size() != n) return base::Unexpected(fvdev::UsageError());
    std::vector<double> c;
    for (const auto& s : r) {
      FV_ASSIGN_OR_RETURN(double v, Number(s));
      c.push_back(v);
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

FVDEV_OPERATION(geom, num, "[VALUE...]: the SVG path number text of each value (stdin lines without arguments)") {
  return PrintTexts(args, in, out, false);
}

FVDEV_OPERATION(geom, dec, "[VALUE...]: the PDF operator number text of each value (stdin lines without arguments)") {
  return PrintTexts(args, in, out, true);
}

FVDEV_OPERATION(geom, quad, "[A B C]: real roots of a·x²+b·x+c (%v; stdin: one polynomial per line)") {
  FV_ASSIGN_OR_RETURN(auto polys, Polynomials(args, in, 3));
  for (const auto& c : polys) {
    auto [x1, x2] = canvas::solveQuadraticFormula(c[0], c[1], c[2]);
    out << base::FormatFloatV(x1) << " " << base::FormatFloatV(x2) << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, cubic, "[A B C D]: real roots of a·x³+b·x²+c·x+d (%v; stdin: one polynomial per line)") {
  FV_ASSIGN_OR_RETURN(auto polys, Polynomials(args, in, 4));
  for (const auto& c : polys) {
    const canvas::CubicRoots r = canvas::solveCubicFormula(c[0], c[1], c[2], c[3]);
    out << base::FormatFloatV(r.x1) << " " << base::FormatFloatV(r.x2) << " "
        << base::FormatFloatV(r.x3) << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, matrix,
                "STEP... FINAL: steps translate X Y, rotate DEG, rotate-about DEG X Y, scale SX SY, "
                "scale-about SX SY X Y, shear SX SY, reflect-x, reflect-y; finals apply X Y, "
                "decompose, inverse, svg H, string") {
  size_t i = 0;
  FV_ASSIGN_OR_RETURN(canvas::Matrix m, fvgeom::MatrixSteps(args, i));
  if (i >= args.size()) return base::Unexpected(fvdev::UsageError());
  const std::string& final = args[i];
  const size_t rest = args.size() - i - 1;
  using canvas::num;
  if (final == "apply" && rest == 2) {
    FV_ASSIGN_OR_RETURN(double x, Number(args[i + 1]));
    FV_ASSIGN_OR_RETURN(double y, Number(args[i + 2]));
    const canvas::Point p = m.Dot({x, y});
    out << num{p.X}.String() << " " << num{p.Y}.String() << "\n";
  } else if (final == "decompose" && rest == 0) {
    const canvas::Decomposition d = m.Decompose();
    out << num{d.Tx}.String() << " " << num{d.Ty}.String() << " " << num{d.Phi}.String() << " "
        << num{d.Sx}.String() << " " << num{d.Sy}.String() << " " << num{d.Theta}.String() << "\n";
  } else if (final == "inverse" && rest == 0) {
    const canvas::Matrix r = m.Inv();
    out << num{r[0][0]}.String() << " " << num{r[0][1]}.String() << " " << num{r[0][2]}.String()
        << " " << num{r[1][0]}.String() << " " << num{r[1][1]}.String() << " "
        << num{r[1][2]}.String() << "\n";
  } else if (final == "svg" && rest == 1) {
    FV_ASSIGN_OR_RETURN(double h, Number(args[i + 1]));
    out << m.ToSVG(h) << "\n";
  } else if (final == "string" && rest == 0) {
    out << m.String() << "\n";
  } else {
    return base::Unexpected(fvdev::UsageError());
  }
  return base::Ok();
}

FVDEV_OPERATION(geom, arc_center,
                "SX SY RX RY PHI LARGE SWEEP EX EY: centre form (cx cy theta0 theta1) of an "
                "end-point arc; PHI in radians") {
  if (args.size() != 9) return base::Unexpected(fvdev::UsageError());
  std::vector<double> v;
  for (size_t k : {0, 1, 2, 3, 4, 7, 8}) {
    FV_ASSIGN_OR_RETURN(double x, Number(args[k]));
    v.push_back(x);
  }
  FV_ASSIGN_OR_RETURN(bool large, fvgeom::Flag(args[5]));
  FV_ASSIGN_OR_RETURN(bool sweep, fvgeom::Flag(args[6]));
  const canvas::EllipseCenter c =
      canvas::ellipseToCenter({v[0], v[1]}, v[2], v[3], v[4], large, sweep, {v[5], v[6]});
  using canvas::num;
  out << num{c.Cx}.String() << " " << num{c.Cy}.String() << " " << num{c.Theta0}.String() << " "
      << num{c.Theta1}.String() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, build,
                "CALL...: run builder calls (\"MoveTo X Y\", \"LineTo X Y\", \"QuadTo ...\", "
                "\"CubeTo ...\", \"ArcTo RX RY ROT LARGE SWEEP X Y\", \"Arc RX RY ROT A0 A1\", "
                "\"Close\") on a new path; prints its float list as JSON") {
  FV_ASSIGN_OR_RETURN(canvas::Path p, fvgeom::BuildPath(args));
  out << fvgeom::DataJson(p) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(geom, to_bytes, "CALL...: the serialised form of the built path, on stdout") {
  FV_ASSIGN_OR_RETURN(canvas::Path p, fvgeom::BuildPath(args));
  out << p.ToBytes();
  return base::Ok();
}

FVDEV_OPERATION(geom, from_bytes, "FILE: decode a serialised path and print its float list as JSON") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  std::ifstream f(args[0], std::ios::binary);
  if (!f) return base::Unexpected(base::Errorf("open %s: cannot read the file", args[0]));
  const std::string bytes = fvdev::ReadAll(f);
  canvas::Path p;
  FV_TRY(p.FromBytes(bytes));
  out << fvgeom::DataJson(p) << "\n";
  return base::Ok();
}

}  // namespace folivant
