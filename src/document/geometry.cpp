/*
 * Packs path commands into one heap block, composes and applies affine transforms, and builds
 * ellipse and rectangle outlines. A command added to a path has its op turned into a code, the
 * block is grown if needed, and then its entry and points are written; reading turns the code back
 * into text. A node's transform shares two constants for zero and identity and owns a heap copy
 * for other values, so writes must go through set() or own().
 */
#include "document/geometry.h"

#include <algorithm>
#include <cmath>

namespace folivant::document {
namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr double kCircle = 0.5522847498;

// The position is the code stored in an entry, so the order here must stay the same in codeOf and
// opOf, and the length must equal kKnownOps.
constexpr std::string_view kKnownOpTexts[] = {kOpMove, kOpLine, kOpCubic, kOpClose};

}  // namespace

PathCommands::PathCommands(std::initializer_list<PathCommand> cmds) {
  std::size_t points = 0;
  // Points are counted first so that the single reserve covers everything and the loop below does
  // not regrow the block.
  for (const PathCommand& c : cmds) points += c.pts.size();
  reserve(cmds.size(), points);
  for (const PathCommand& c : cmds) push_back(c);
}

PathCommands::PathCommands(const PathCommands& o) : size_(o.size_), points_(o.points_), ops_(o.ops_) {
  // Made to its size.
  if (size_ == 0 && points_ == 0) return;
  // Room and Entry take 8 bytes each, which keeps the doubles aligned. Two commands with three
  // points need 8 + 16 + 24 = 48 bytes.
  block_ = std::make_unique_for_overwrite<std::byte[]>(sizeof(Room) + size_ * sizeof(Entry) + points_ * sizeof(double));
  const Room r{size_, points_};
  // The room must be written before pts() is used, because pts() reads it to find where the points
  // start.
  std::memcpy(block_.get(), &r, sizeof r);
  if (size_ > 0) std::memcpy(entries(), o.entries(), size_ * sizeof(Entry));
  if (points_ > 0) std::memcpy(pts(), o.pts(), points_ * sizeof(double));
}

PathCommands& PathCommands::operator=(const PathCommands& o) {
  // The copy is finished before the move, so a failed allocation leaves this list unchanged.
  if (this != &o) *this = PathCommands(o);
  return *this;
}

// The new room must hold at least size_ entries and points_ points, because all of them are
// copied.
void PathCommands::reallocate(Room r) {
  if (r.entries == 0 && r.points == 0) {
    block_.reset();
    return;
  }
  auto block =
      std::make_unique_for_overwrite<std::byte[]>(sizeof(Room) + r.entries * sizeof(Entry) + r.points * sizeof(double));
  std::memcpy(block.get(), &r, sizeof r);
  // Offsets come from r, as entries() and pts() still refer to the old block until the move below.
  // More entry room also shifts the points.
  Entry* e = reinterpret_cast<Entry*>(block.get() + sizeof(Room));
  double* p = reinterpret_cast<double*>(block.get() + sizeof(Room) + r.entries * sizeof(Entry));
  if (size_ > 0) std::memcpy(e, entries(), size_ * sizeof(Entry));
  if (points_ > 0) std::memcpy(p, pts(), points_ * sizeof(double));
  block_ = std::move(block);
}

// Keeps the block for reuse. The extra op texts can go because no entry refers to them any more.
void PathCommands::clear() {
  size_ = points_ = 0;
  ops_.reset();
}

void PathCommands::reserve(std::size_t commands, std::size_t points) {
  const Room r = room();
  if (commands <= r.entries && points <= r.points) return;
  // The larger value is taken for each part, so asking for more of one never shrinks the other.
  reallocate(Room{static_cast<uint32_t>(std::max<std::size_t>(commands, r.entries)),
                  static_cast<uint32_t>(std::max<std::size_t>(points, r.points))});
}

void PathCommands::shrink_to_fit() {
  const Room r = room();
  if (r.entries > size_ || r.points > points_) reallocate(Room{size_, points_});
}

std::string_view PathCommands::opOf(std::size_t i) const {
  const uint32_t op = entries()[i].op;
  return op < kKnownOps ? kKnownOpTexts[op] : std::string_view((*ops_)[op - kKnownOps]);
}

// Finds the code of an op, adding an unseen text to ops_. In a new list "arc" gets 4, a different
// unknown op gets 5, and "arc" again gets 4.
uint32_t PathCommands::codeOf(std::string_view op) {
  for (uint32_t k = 0; k < kKnownOps; ++k) {
    if (kKnownOpTexts[k] == op) return k;
  }
  if (!ops_) ops_.emplace();
  for (std::size_t k = 0; k < ops_->size(); ++k) {
    if ((*ops_)[k] == op) return kKnownOps + static_cast<uint32_t>(k);
  }
  ops_->emplace_back(op);
  return kKnownOps + static_cast<uint32_t>(ops_->size() - 1);
}

void PathCommands::push_back(std::string_view op, std::span<const double> points) {
  const uint32_t code = codeOf(op);
  // Grown as a vector grows, each part doubling when it runs out.
  Room r = room();
  // A first command with 2 points makes room for 4 entries and 8 points. With those 8 used, 6 more
  // need 14, and doubling gives 16.
  const std::size_t needPoints = points_ + points.size();
  if (size_ + 1u > r.entries || needPoints > r.points) {
    if (size_ + 1u > r.entries) r.entries = std::max<uint32_t>({size_ + 1u, r.entries * 2, 4});
    if (needPoints > r.points) {
      r.points = static_cast<uint32_t>(std::max<std::size_t>({needPoints, std::size_t{r.points} * 2, 8}));
    }
    reallocate(r);
  }
  entries()[size_] = Entry{points_, code};
  if (!points.empty()) std::memcpy(pts() + points_, points.data(), points.size() * sizeof(double));
  // The counts advance only after the block has grown and been filled, so a failed allocation
  // leaves the existing commands intact.
  ++size_;
  points_ = static_cast<uint32_t>(needPoints);
}

bool PathCommands::operator==(const PathCommands& o) const {
  if (size_ != o.size_ || points_ != o.points_) return false;
  if (!std::equal(pts(), pts() + points_, o.pts())) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    // Ops are compared as text because codes from kKnownOps up depend on the order in which each
    // list met them.
    if (entries()[i].first != o.entries()[i].first || opOf(i) != o.opOf(i)) return false;
  }
  return true;
}

// Matrix product with this transform on the left. Its own offset is added unscaled, while the
// offset of o passes through the linear part: scale 2 times a move by 10 gives an offset of 20.
Transform Transform::Multiply(const Transform& o) const {
  const Transform& t = *this;
  return Transform{{t[0] * o[0] + t[2] * o[1], t[1] * o[0] + t[3] * o[1],  //
                    t[0] * o[2] + t[2] * o[3], t[1] * o[2] + t[3] * o[3],  //
                    t[0] * o[4] + t[2] * o[5] + t[4], t[1] * o[4] + t[3] * o[5] + t[5]}};
}

std::pair<double, double> Transform::Apply(double x, double y) const {
  const Transform& t = *this;
  return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

bool Transform::IsIdentity() const {
  constexpr double kTolerance = 1e-9;
  const Transform& t = *this;
  return std::abs(t[0] - 1) < kTolerance && std::abs(t[1]) < kTolerance && std::abs(t[2]) < kTolerance &&
         std::abs(t[3] - 1) < kTolerance && std::abs(t[4]) < kTolerance && std::abs(t[5]) < kTolerance;
}

Transform Rotate(double radians) {
  double c = std::cos(radians);
  double s = std::sin(radians);
  return Transform{{c, s, -s, c, 0, 0}};
}

const Transform NodeTransform::kZero{};
const Transform NodeTransform::kIdentity = Transform::Identity();

// Bit for bit: a negative zero is written as such, so it is kept.
void NodeTransform::set(const Transform& t) {
  if (p_ != nullptr && &t == p_) return;
  if (std::memcmp(&t, &kZero, sizeof t) == 0) {
    drop();
  } else if (std::memcmp(&t, &kIdentity, sizeof t) == 0) {
    // Frees an owned transform before p_ is pointed at the shared constant, which drop() never
    // deletes.
    drop();
    p_ = &kIdentity;
  } else if (p_ != nullptr && p_ != &kIdentity) {
    *const_cast<Transform*>(p_) = t;
  } else {
    p_ = new Transform(t);
  }
}

// Gives a writable transform, copying first when the value is shared, since a write would
// otherwise change the constant for every node. The block stays even if later writes make it equal
// to the identity.
Transform& NodeTransform::own() {
  if (p_ == nullptr || p_ == &kIdentity) p_ = new Transform(get());
  return *const_cast<Transform*>(p_);
}

bool Rect::Contains(double x, double y) const { return X <= x && x <= X + W && Y <= y && y <= Y + H; }

Rect Rect::Inset(double top, double right, double bottom, double left) const {
  return Rect{X + left, Y + top, W - left - right, H - top - bottom};
}

Path EllipsePath(double cx, double cy, double rx, double ry) {
  const double kx = kCircle * rx;
  const double ky = kCircle * ry;
  Path p;
  PathCommands& c = p.commands.emplace();
  // One move of 2 numbers and four curves of 6 make 26.
  c.reserve(6, 26);
  c.push_back(kOpMove, {cx + rx, cy});
  c.push_back(kOpCubic, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry});
  c.push_back(kOpCubic, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy});
  c.push_back(kOpCubic, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry});
  c.push_back(kOpCubic, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy});
  c.push_back(kOpClose, {});
  p.closed = true;
  return p;
}

Path RectPath(double x, double y, double w, double h) {
  Path p;
  PathCommands& c = p.commands.emplace();
  c.reserve(5, 8);
  c.push_back(kOpMove, {x, y});
  c.push_back(kOpLine, {x + w, y});
  c.push_back(kOpLine, {x + w, y + h});
  c.push_back(kOpLine, {x, y + h});
  // Only three sides are drawn as lines; the close supplies the left one.
  c.push_back(kOpClose, {});
  p.closed = true;
  return p;
}

}  // namespace folivant::document
