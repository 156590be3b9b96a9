/*
 * Inspects, combines and serialises a path's flat list of doubles. Walks step by the length that
 * cmdLen derives from a command value and assume a well-formed list, so FromBytes checks the
 * layout before it accepts outside data. Append and Merge copy segments whole, while Join can send
 * the first segment after the seam through the builders so that it merges with the one before.
 * ToBytes and FromBytes mirror each other, and a failed read leaves the path as it was.
 */
#include "canvas/geom/path.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace folivant::canvas {

// ---- fill rules and path lists -------------------------------------------------------

bool FillRule::Fills(int winding) const {
  switch (v) {
    case 0:
      return winding != 0;
    case 1:
      return winding % 2 != 0;
    // The remainder takes the sign of the winding number, so −3 gives −1; comparing with 1 would
    // miss it.
    case 2:
      return winding > 0;
    case 3:
      return winding < 0;
    default:
      return false;
  }
}

std::string FillRule::String() const {
  switch (v) {
    case 0:
      return "NonZero";
    case 1:
      return "EvenOdd";
    case 2:
      return "Positive";
    case 3:
      return "Negative";
    default:
      return "FillRule(" + std::to_string(v) + ")";
  }
}

bool Paths::Empty() const {
  for (const auto& p : *this) {
    if (p && !p->Empty()) return false;
  }
  return true;
}

Path Paths::Merge() const {
  Path out;
  for (const auto& p : *this) {
    if (p) out.Append(*p);
  }
  return out;
}

// ---- inspection ---------------------------------------------------------------------------

int Path::Len() const {
  int n = 0;
  for (size_t i = 0; i < d_.size(); i += cmdLen(d_[i])) ++n;
  return n;
}

Point Path::StartPos() const {
  for (size_t i = d_.size(); i > 0;) {
    // The value before i is the closing copy of the segment's command, so its length leads back to
    // the segment's start: from 8, a LineTo leads to 4.
    i -= cmdLen(d_[i - 1]);
    if (d_[i] == MoveToCmd) return {d_[i + 1], d_[i + 2]};
  }
  return {};
}

bool Path::PointClosed() const {
  const size_t n = d_.size();
  if (n <= 6 || d_[n - 1] != CloseCmd) return false;
  const Point closeEnd{d_[n - 3], d_[n - 2]};
  // The Close fills the last four values, so the previous segment's end point sits at n − 7 and n
  // − 6; the size test above keeps those unsigned indexes from wrapping.
  const Point before{d_[n - 7], d_[n - 6]};
  return closeEnd.Equals(before);
}

bool Path::HasSubpaths() const {
  if (d_.empty()) return false;
  for (size_t i = cmdLen(d_[0]); i < d_.size(); i += cmdLen(d_[i])) {
    if (d_[i] == MoveToCmd) return true;
  }
  return false;
}

std::vector<Point> Path::Coords() const {
  std::vector<Point> out;
  for (size_t i = 0; i < d_.size();) {
    const int n = cmdLen(d_[i]);
    const Point end{d_[i + n - 3], d_[i + n - 2]};
    if (d_[i] != CloseCmd || out.empty() || !end.Equals(out.back())) out.push_back(end);
    i += n;
  }
  return out;
}

bool Path::Equals(const Path& q) const {
  if (d_.size() != q.d_.size()) return false;
  for (size_t i = 0; i < d_.size(); ++i) {
    if (!Equal(d_[i], q.d_[i])) return false;
  }
  return true;
}

bool Path::Sane() const {
  auto bad = [](double v) { return !std::isfinite(v); };
  for (size_t i = 0; i < d_.size();) {
    const double cmd = d_[i];
    const int n = cmdLen(cmd);
    if (bad(d_[i + n - 3]) || bad(d_[i + n - 2])) return false;
    if (cmd == QuadToCmd && (bad(d_[i + 1]) || bad(d_[i + 2]))) return false;
    if (cmd == CubeToCmd) {
      for (int k = 1; k <= 4; ++k)
        if (bad(d_[i + k])) return false;
    }
    if (cmd == ArcToCmd) {
      for (int k = 1; k <= 4; ++k)
        if (bad(d_[i + k])) return false;
    }
    i += n;
  }
  return true;
}

// ---- copying and combining ----------------------------------------------------------------

Path& Path::CopyTo(Path& q) const {
  if (&q != this) q.d_.assign(d_.begin(), d_.end());
  return q;
}

Path& Path::Append(const Path& q) {
  // A lone MoveTo would otherwise stand directly before q's own MoveTo.
  if (Empty()) d_.clear();
  if (!q.Empty()) {
    if (&q == this) {
      // A vector may not insert a range of its own elements, since growth would invalidate the
      // iterators being read.
      const std::vector<double> copy = q.d_;
      d_.insert(d_.end(), copy.begin(), copy.end());
    } else {
      d_.insert(d_.end(), q.d_.begin(), q.d_.end());
    }
  }
  return *this;
}

Path& Path::Join(const Path& qIn) {
  if (qIn.Empty()) return *this;
  if (Empty()) {
    d_ = qIn.d_;
    return *this;
  }
  const Path q = (&qIn == this) ? qIn : Path();  // self-join works on a copy
  const std::vector<double>& qd = (&qIn == this) ? q.d_ : qIn.d_;
  const Point qStart{qd[1], qd[2]};
  // After a Close, or across a gap, q keeps its own MoveTo and nothing is merged.
  if (Closed() || !Pos().Equals(qStart)) {
    d_.insert(d_.end(), qd.begin(), qd.end());
    return *this;
  }
  // Replay q's second segment through the builders so that it merges at the seam.
  const size_t i = 4;
  const double cmd = qd[i];
  const int n = cmdLen(cmd);
  if (cmd == MoveToCmd) {
    MoveTo(qd[i + 1], qd[i + 2]);
  } else if (cmd == LineToCmd) {
    LineTo(qd[i + 1], qd[i + 2]);
  } else if (cmd == QuadToCmd) {
    QuadTo(qd[i + 1], qd[i + 2], qd[i + 3], qd[i + 4]);
  } else if (cmd == CubeToCmd) {
    CubeTo(qd[i + 1], qd[i + 2], qd[i + 3], qd[i + 4], qd[i + 5], qd[i + 6]);
  } else if (cmd == ArcToCmd) {
    auto [large, sweep] = toArcFlags(qd[i + 4]);
    // The list stores the rotation in radians, while ArcTo takes degrees: π/2 becomes 90.
    ArcTo(qd[i + 1], qd[i + 2], qd[i + 3] * 180.0 / std::numbers::pi, large, sweep, qd[i + 5],
          qd[i + 6]);
  } else if (cmd == CloseCmd) {
    Close();
  }
  // Must be read after the replay and before the rest of q goes in, or a later MoveTo of q could
  // be found instead.
  const Point s = StartPos();
  const size_t from = d_.size();
  d_.insert(d_.end(), qd.begin() + static_cast<std::ptrdiff_t>(i + n), qd.end());
  // q's first subpath now continues ours, so its Close returns to our start.
  for (size_t j = from; j < d_.size(); j += cmdLen(d_[j])) {
    if (d_[j] == MoveToCmd) break;
    if (d_[j] == CloseCmd) {
      // When (0,0)→(1,0) is joined with (1,0)→(1,1)→Close, the Close held (1,0) and must now hold
      // (0,0).
      d_[j + 1] = s.X;
      d_[j + 2] = s.Y;
      break;
    }
  }
  return *this;
}

// ---- serialised form ------------------------------------------------------------------------

namespace {
constexpr std::string_view kPathMarker = "FVPATH1\n";

void putU64(std::string& out, uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}
uint64_t getU64(const char* p) {
  uint64_t v = 0;
  // Plain char may be signed; without the unsigned step 0xff would widen to all ones and spoil the
  // higher bytes.
  for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  return v;
}
bool isCommand(double v) {
  return v == MoveToCmd || v == LineToCmd || v == QuadToCmd || v == CubeToCmd || v == ArcToCmd ||
         v == CloseCmd;
}
}  // namespace

std::string Path::ToBytes() const {
  std::string out;
  out.reserve(kPathMarker.size() + 8 + 8 * d_.size());
  out += kPathMarker;
  putU64(out, d_.size());
  for (double v : d_) putU64(out, std::bit_cast<uint64_t>(v));
  return out;
}

base::Status Path::FromBytes(std::string_view b) {
  if (b.size() < kPathMarker.size() + 8 || b.substr(0, kPathMarker.size()) != kPathMarker) {
    return base::Unexpected(base::Error("decode path: not a serialised path"));
  }
  const uint64_t count = getU64(b.data() + kPathMarker.size());
  const size_t header = kPathMarker.size() + 8;
  // Checked before the multiplication below, which could wrap: a count of 2^61 times 8 is 0 in 64
  // bits and would match a bare header. It also bounds the allocation.
  if (count > kMaxSerializedPathValues) {
    return base::Unexpected(base::Errorf("decode path: %d values exceed the limit of %d", count,
                                         kMaxSerializedPathValues));
  }
  if (b.size() - header != count * 8) {
    return base::Unexpected(base::Errorf("decode path: expected %d bytes of values, found %d",
                                         count * 8, b.size() - header));
  }
  std::vector<double> d(count);
  for (size_t k = 0; k < count; ++k) d[k] = std::bit_cast<double>(getU64(b.data() + header + 8 * k));
  if (!d.empty() && d[0] != MoveToCmd) {
    return base::Unexpected(base::Error("decode path: list does not start with MoveTo"));
  }
  for (size_t i = 0; i < d.size();) {
    // Must come before cmdLen, which turns any double into some length: 3.0 has the same exponent
    // as 2.0 and would pass as a four-value segment. NaN equals no command and is refused too.
    if (!isCommand(d[i])) {
      return base::Unexpected(base::Errorf("decode path: unknown command value %v at index %d", d[i], i));
    }
    const size_t n = static_cast<size_t>(cmdLen(d[i]));
    if (i + n > d.size()) {
      return base::Unexpected(base::Errorf("decode path: segment at index %d is cut short", i));
    }
    // Backward walks start from this closing copy, so a mismatch could send them to the wrong
    // index.
    if (d[i + n - 1] != d[i]) {
      return base::Unexpected(
          base::Errorf("decode path: command values of the segment at index %d do not match", i));
    }
    i += n;
  }
  d_ = std::move(d);
  return base::Ok();
}

}  // namespace folivant::canvas
