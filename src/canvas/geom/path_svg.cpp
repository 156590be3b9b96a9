// SVG path data: the reader (through the builders) and the compact writer,
// plus the plain diagnostic text of a path.
//
// What ToSVG writes reads back through ParseSVGPath to the same segments: the
// only separator written is one space between a digit and a following digit
// or ".", arc flags need none, and arc rotations are written in [0, 90) by
// swapping the radii.
#include "canvas/geom/path.h"
#include "canvas/geom/path_svg.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "base/float_format.h"
#include "canvas/geom/format.h"

namespace folivant::canvas {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest number at the start of s: sign, digits with at most one point
// (at least one digit), then an exponent only when it has digits. Returns
// the count of bytes used (0: no number) and the value.
size_t scanNumber(std::string_view s, double& value) {
  size_t i = 0;
  const size_t n = s.size();
  bool neg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  const size_t mantStart = i;
  size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (isDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  const size_t mantEnd = i;
  long long exp10 = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    bool expNeg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) {
      expNeg = s[j] == '-';
      ++j;
    }
    if (j < n && isDigit(s[j])) {
      for (; j < n && isDigit(s[j]); ++j) {
        if (exp10 < 100000000) exp10 = exp10 * 10 + (s[j] - '0');
      }
      if (expNeg) exp10 = -exp10;
      i = j;
    }
  }
  // Locale-independent, correctly rounded conversion of the lexeme (sign
  // applied separately: from_chars takes no '+').
  const std::string_view lexeme = s.substr(mantStart, i - mantStart);
  double v = 0.0;
  auto res = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), v,
                             std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity, underflow zero, as the float rules give.
    size_t lead = mantStart;
    while (lead < mantEnd && (s[lead] == '0' || s[lead] == '.')) ++lead;
    long long magnitude = exp10;
    if (lead < mantEnd) {
      // Decimal exponent of the first significant digit.
      size_t pointAt = s.substr(mantStart, mantEnd - mantStart).find('.');
      pointAt = pointAt == std::string_view::npos ? mantEnd : mantStart + pointAt;
      magnitude += lead < pointAt ? static_cast<long long>(pointAt - lead) : -static_cast<long long>(lead - pointAt);
    }
    v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  value = neg ? -v : v;
  return i;
}

int operandCount(char upper) {
  switch (upper) {
    case 'M':
    case 'L':
    case 'T':
      return 2;
    case 'H':
    case 'V':
      return 1;
    case 'C':
      return 6;
    case 'S':
    case 'Q':
      return 4;
    case 'A':
      return 7;
    case 'Z':
      return 0;
    default:
      return -1;
  }
}

// The byte as printed by %c: one code point U+00bb, so error texts stay UTF-8.
std::string charText(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (b < 0x80) return std::string(1, c);
  std::string s;
  s += static_cast<char>(0xC0 | (b >> 6));
  s += static_cast<char>(0x80 | (b & 0x3F));
  return s;
}

base::Error badPath(std::string_view what) { return base::Error("bad path: " + std::string(what)); }

// Reads SVG path data into a path through its builders, one command at a
// time, noting the subpaths that never leave their start when asked.
class PathReader {
 public:
  PathReader(std::string_view s, std::vector<Point>* zeroLength) : s_(s), n_(s.size()), zeroLength_(zeroLength) {}

  base::Result<Path> run();

 private:
  void skip() {
    while (i_ < n_ && isSeparator(s_[i_])) ++i_;
  }
  void endSubpath() {
    if (zeroLength_ && subSegment_ && !subMoves_) zeroLength_->push_back(subStart_);
    subSegment_ = subMoves_ = false;
  }
  // Operand K and K+1 as a point, relative to the current one for a
  // lower-case command.
  Point pt(int k, bool rel) const {
    return rel ? Point{op_[k] + cur_.X, op_[k + 1] + cur_.Y} : Point{op_[k], op_[k + 1]};
  }
  base::Status readOperands(char cmd, char upper, int count, bool implicit);
  void noteMovement(char upper, int count, bool rel);
  void draw(char upper, bool rel);

  std::string_view s_;
  const size_t n_;
  std::vector<Point>* zeroLength_;
  size_t i_ = 0;
  Path p_;
  // The subpath being read: its start, whether it has a segment, and
  // whether one of them (or a control point) leaves the start.
  Point subStart_;
  bool subSegment_ = false, subMoves_ = false;
  char prev_ = 'z';
  Point cur_;
  Point cubicCtrl_, quadCtrl_;
  double op_[7];
};

base::Result<Path> PathReader::run() {
  if (n_ == 0) return std::move(p_);
  if (s_[0] == ',') return badPath("path should start with command");
  skip();
  if (i_ == n_) return std::move(p_);  // only separators: nothing to draw
  if (static_cast<unsigned char>(s_[i_]) < 'A') return badPath("path should start with command");

  for (;;) {
    skip();
    if (i_ == n_) {
      endSubpath();
      return std::move(p_);
    }
    char cmd;
    bool implicit = false;
    const char c = s_[i_];
    if (prev_ != 'Z' && prev_ != 'z' && (c == '+' || c == '-' || c == '.' || isDigit(c))) {
      cmd = prev_;
      implicit = true;
    } else {
      cmd = c;
      ++i_;
      skip();
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    const int count = operandCount(upper);
    if (count < 0) {
      return badPath("unknown command '" + charText(cmd) + "' at position " + std::to_string(i_ + 1));
    }
    FV_TRY(readOperands(cmd, upper, count, implicit));

    const bool rel = cmd >= 'a' && cmd <= 'z';
    if (zeroLength_ && upper != 'M') noteMovement(upper, count, rel);
    if (upper == 'M') {
      const Point e = pt(0, rel);
      endSubpath();
      subStart_ = e;
      p_.MoveTo(e.X, e.Y);
      cur_ = e;
      prev_ = rel ? 'l' : 'L';
      continue;
    }
    draw(upper, rel);
    prev_ = cmd;
  }
}

base::Status PathReader::readOperands(char cmd, char upper, int count, bool implicit) {
  for (int k = 0; k < count; ++k) {
    if (upper == 'A' && (k == 3 || k == 4)) {
      if (i_ < n_ && (s_[i_] == '0' || s_[i_] == '1')) {
        op_[k] = s_[i_] == '1' ? 1.0 : 0.0;
        ++i_;
      } else {
        return badPath(std::string("largeArc and sweep flags should be 0 or 1 in command '") + charText(cmd) +
                       "' at position " + std::to_string(i_ + 1));
      }
    } else {
      const size_t used = scanNumber(s_.substr(i_), op_[k]);
      if (used == 0) {
        if (implicit && k == 0) {
          return badPath("unknown command '" + charText(s_[i_]) + "' at position " + std::to_string(i_ + 1));
        }
        if (upper == 'H' || upper == 'V') {
          return badPath("number should follow command '" + charText(cmd) + "' at position " +
                         std::to_string(i_ + 1));
        }
        return badPath("sets of " + std::to_string(count) + " numbers should follow command '" + charText(cmd) +
                       "' at position " + std::to_string(i_ + 1));
      }
      i_ += used;
    }
    skip();
  }
  return base::Ok();
}

// Whether the command (any but M) leaves the subpath's start.
void PathReader::noteMovement(char upper, int count, bool rel) {
  subSegment_ = true;
  if (upper == 'Z') {
    subMoves_ = subMoves_ || !cur_.Equals(subStart_);
  } else if (upper == 'H' || upper == 'V') {
    subMoves_ = subMoves_ || op_[0] != (rel ? 0.0 : upper == 'H' ? cur_.X : cur_.Y);
  } else {
    // Every point the command names (for arcs, only the end point).
    for (int k = upper == 'A' ? 5 : 0; k + 1 < count; k += 2) subMoves_ = subMoves_ || !pt(k, rel).Equals(cur_);
  }
}

// One drawing command (any but M) with its operands read.
void PathReader::draw(char upper, bool rel) {
  switch (upper) {
    case 'L': {
      const Point e = pt(0, rel);
      p_.LineTo(e.X, e.Y);
      cur_ = e;
      break;
    }
    case 'H': {
      const Point e{rel ? op_[0] + cur_.X : op_[0], cur_.Y};
      p_.LineTo(e.X, e.Y);
      cur_ = e;
      break;
    }
    case 'V': {
      const Point e{cur_.X, rel ? op_[0] + cur_.Y : op_[0]};
      p_.LineTo(e.X, e.Y);
      cur_ = e;
      break;
    }
    case 'C': {
      const Point c1 = pt(0, rel), c2 = pt(2, rel), e = pt(4, rel);
      p_.CubeTo(c1.X, c1.Y, c2.X, c2.Y, e.X, e.Y);
      cubicCtrl_ = c2;
      cur_ = e;
      break;
    }
    case 'S': {
      Point c1 = cur_;
      if (prev_ == 'C' || prev_ == 'c' || prev_ == 'S' || prev_ == 's') c1 = cur_.Mul(2.0).Sub(cubicCtrl_);
      const Point c2 = pt(0, rel), e = pt(2, rel);
      p_.CubeTo(c1.X, c1.Y, c2.X, c2.Y, e.X, e.Y);
      cubicCtrl_ = c2;
      cur_ = e;
      break;
    }
    case 'Q': {
      const Point c1 = pt(0, rel), e = pt(2, rel);
      p_.QuadTo(c1.X, c1.Y, e.X, e.Y);
      quadCtrl_ = c1;
      cur_ = e;
      break;
    }
    case 'T': {
      Point c1 = cur_;
      if (prev_ == 'Q' || prev_ == 'q' || prev_ == 'T' || prev_ == 't') c1 = cur_.Mul(2.0).Sub(quadCtrl_);
      const Point e = pt(0, rel);
      p_.QuadTo(c1.X, c1.Y, e.X, e.Y);
      quadCtrl_ = c1;
      cur_ = e;
      break;
    }
    case 'A': {
      const Point e = pt(5, rel);
      p_.ArcTo(op_[0], op_[1], op_[2], op_[3] == 1.0, op_[4] == 1.0, e.X, e.Y);
      cur_ = e;
      break;
    }
    case 'Z': {
      const Point start = p_.StartPos();
      p_.Close();
      cur_ = start;
      break;
    }
  }
}

}  // namespace

base::Result<Path> ParseSVGPath(std::string_view s) { return ParseSVGPath(s, nullptr); }

base::Result<Path> ParseSVGPath(std::string_view s, std::vector<Point>* zeroLength) {
  return PathReader(s, zeroLength).run();
}

namespace {

// Appends pieces under the one separator rule: a space only between a digit
// and a piece starting with a digit or '.'.
class SvgWriter {
 public:
  void Piece(std::string_view piece) {
    if (!out_.empty() && isDigit(out_.back()) && !piece.empty() &&
        (isDigit(piece.front()) || piece.front() == '.')) {
      out_ += ' ';
    }
    out_ += piece;
  }
  void Num(double v) {
    scratch_.clear();
    AppendNum(scratch_, v);
    Piece(scratch_);
  }
  void CmdNum(char cmd, double v) {
    scratch_.assign(1, cmd);
    AppendNum(scratch_, v);
    Piece(scratch_);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  std::string scratch_;
};

}  // namespace

std::string Path::ToSVG() const {
  if (Empty()) return "";
  SvgWriter w;
  Point prev;
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    const Point end{d_[i + n - 3], d_[i + n - 2]};
    if (cmd == MoveToCmd) {
      w.CmdNum('M', end.X);
      w.Num(end.Y);
    } else if (cmd == LineToCmd) {
      if (Equal(end.X, prev.X) && Equal(end.Y, prev.Y)) {
        // nothing: a zero-length line
      } else if (Equal(end.X, prev.X)) {
        w.CmdNum('V', end.Y);
      } else if (Equal(end.Y, prev.Y)) {
        w.CmdNum('H', end.X);
      } else {
        w.CmdNum('L', end.X);
        w.Num(end.Y);
      }
    } else if (cmd == QuadToCmd) {
      w.CmdNum('Q', d_[i + 1]);
      w.Num(d_[i + 2]);
      w.Num(end.X);
      w.Num(end.Y);
    } else if (cmd == CubeToCmd) {
      w.CmdNum('C', d_[i + 1]);
      for (int k = 2; k <= 6; ++k) w.Num(d_[i + k]);
    } else if (cmd == ArcToCmd) {
      double rx = d_[i + 1], ry = d_[i + 2];
      double rot = d_[i + 3] * 180.0 / std::numbers::pi;
      if (rot >= 90.0) {
        std::swap(rx, ry);
        rot -= 90.0;
      }
      auto [large, sweep] = toArcFlags(d_[i + 4]);
      w.CmdNum('A', rx);
      w.Num(ry);
      w.Num(rot);
      std::string flags = " ";
      flags += large ? '1' : '0';
      flags += sweep ? '1' : '0';
      AppendNum(flags, end.X);
      w.Piece(flags);
      w.Num(end.Y);
    } else if (cmd == CloseCmd) {
      w.Piece("z");
    }
    prev = end;
    i += n;
  }
  return w.Take();
}

std::string Path::String() const {
  using base::FormatFloatV;
  std::string out;
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    auto nums = [&](char letter, int from, int to) {
      out += letter;
      for (int k = from; k <= to; ++k) {
        if (k > from) out += ' ';
        out += FormatFloatV(d_[i + k]);
      }
    };
    if (cmd == MoveToCmd) {
      nums('M', 1, 2);
    } else if (cmd == LineToCmd) {
      nums('L', 1, 2);
    } else if (cmd == QuadToCmd) {
      nums('Q', 1, 4);
    } else if (cmd == CubeToCmd) {
      nums('C', 1, 6);
    } else if (cmd == ArcToCmd) {
      auto [large, sweep] = toArcFlags(d_[i + 4]);
      out += 'A' + FormatFloatV(d_[i + 1]) + ' ' + FormatFloatV(d_[i + 2]) + ' ' +
             FormatFloatV(d_[i + 3] * 180.0 / std::numbers::pi) + ' ' + (large ? '1' : '0') + ' ' +
             (sweep ? '1' : '0') + ' ' + FormatFloatV(d_[i + 5]) + ' ' + FormatFloatV(d_[i + 6]);
    } else if (cmd == CloseCmd) {
      out += 'z';
    }
    i += n;
  }
  return out;
}

}  // namespace folivant::canvas
