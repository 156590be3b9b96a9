// Geometry of the importers' document model: affine transforms, rectangles,
// margins and outline paths.
//
// Lengths are points (1/72 inch) with the origin at the top-left corner of the
// page and y growing downwards; angles are radians. These are the model's own
// small values, not the drawing engine's geometry.
//
// Thread safety: plain values; every operation is a pure function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/boxed.h"

namespace folivant::document {

// [a, b, c, d, e, f]: maps (x, y) to (a·x + c·y + e, b·x + d·y + f). Written
// as a JSON array of six numbers. A default-constructed Transform is all
// zeros; use Identity() (NewNode does) for the identity.
struct Transform {
  std::array<double, 6> m{};

  static Transform Identity() { return Transform{{1, 0, 0, 1, 0, 0}}; }

  double& operator[](std::size_t i) { return m[i]; }
  double operator[](std::size_t i) const { return m[i]; }
  bool operator==(const Transform&) const = default;

  // The transform that applies `o` first and then this one.
  Transform Multiply(const Transform& o) const;
  // This transform applied to the point (x, y).
  std::pair<double, double> Apply(double x, double y) const;
  // True when every entry is strictly within 1e-9 of the identity's.
  bool IsIdentity() const;
};

// The rotation by `radians` (about the origin).
Transform Rotate(double radians);

// A node's transform in one word: all zeros (as a default Transform) and the
// identity take no room of their own, any other is kept on the heap. A page
// may hold tens of thousands of nodes, nearly all placed by the identity.
// Reads as a Transform; changing an entry gives it a copy of its own.
class NodeTransform {
 public:
  NodeTransform() noexcept = default;
  NodeTransform(const Transform& t) { set(t); }  // NOLINT: stands for a Transform
  NodeTransform(const NodeTransform& o) { set(o.get()); }
  NodeTransform(NodeTransform&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  NodeTransform& operator=(const Transform& t) {
    set(t);
    return *this;
  }
  NodeTransform& operator=(const NodeTransform& o) {
    if (this != &o) set(o.get());
    return *this;
  }
  NodeTransform& operator=(NodeTransform&& o) noexcept {
    if (this != &o) {
      drop();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~NodeTransform() { drop(); }

  const Transform& get() const { return p_ != nullptr ? *p_ : kZero; }
  operator const Transform&() const { return get(); }  // NOLINT: reads as the Transform it holds
  double operator[](std::size_t i) const { return get()[i]; }
  double& operator[](std::size_t i) { return own()[i]; }
  const std::array<double, 6>& m() const { return get().m; }
  bool IsIdentity() const { return get().IsIdentity(); }
  Transform Multiply(const Transform& o) const { return get().Multiply(o); }
  std::pair<double, double> Apply(double x, double y) const { return get().Apply(x, y); }
  bool operator==(const NodeTransform& o) const { return get() == o.get(); }
  bool operator==(const Transform& o) const { return get() == o; }

 private:
  static const Transform kZero, kIdentity;
  void set(const Transform& t);
  Transform& own();
  void drop() {
    if (p_ != nullptr && p_ != &kIdentity) delete p_;
    p_ = nullptr;
  }

  const Transform* p_ = nullptr;  // null: all zeros; &kIdentity: the identity; else owned
};

// The top-left corner and the size, written with the keys "X", "Y", "W", "H".
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  // True for points inside or on an edge.
  bool Contains(double x, double y) const;
  // The rectangle shrunk by the four insets; nothing is clamped, so large
  // insets give a negative width or height.
  Rect Inset(double top, double right, double bottom, double left) const;

  bool operator==(const Rect&) const = default;
};

// Margins, bleed and text insets, one length per side.
struct Margins {
  double top = 0, right = 0, bottom = 0, left = 0;
  bool operator==(const Margins&) const = default;
};

// `PathOp` values: move to (x, y), line to (x, y), cubic curve to
// (x1, y1, x2, y2, x, y), close (no points).
inline constexpr std::string_view kOpMove = "M";
inline constexpr std::string_view kOpLine = "L";
inline constexpr std::string_view kOpCubic = "C";
inline constexpr std::string_view kOpClose = "Z";

// One command as a value of its own: how commands are written down by hand
// and read from JSON. A path keeps its commands packed (PathCommands).
struct PathCommand {
  std::string op;           // `PathOp`
  std::vector<double> pts;  // the points in the order the op lists them
  bool operator==(const PathCommand&) const = default;
};

// One command of a PathCommands list, seen in place: views into the list,
// valid until the list changes. `D` is `double` where the points may be
// changed through the view.
template <class D>
struct PathCommandAt {
  std::string_view op;
  std::span<D> pts;

  operator PathCommandAt<const double>() const  // NOLINT: a view converts as a pointer does
    requires(!std::is_const_v<D>)
  {
    return {op, pts};
  }
  PathCommand Owned() const { return {std::string(op), std::vector<double>(pts.begin(), pts.end())}; }
};
using PathCommandView = PathCommandAt<const double>;

// A path's commands, packed: each command one small entry (its op and where
// its points start), then every command's points, all in one heap block, so
// a page of many short paths spends one block per path, not one per command
// or two per path. The four ops of the vocabulary are kept as codes; any
// other op text is kept once per list, beside it, and comes back unchanged.
//
//   PathCommands cmds;
//   cmds.push_back(kOpMove, {0, 0});
//   for (PathCommandView c : cmds) use(c.op, c.pts);
class PathCommands {
  template <bool Const>
  class Iter;

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  PathCommands() = default;
  PathCommands(std::initializer_list<PathCommand> cmds);  // NOLINT: written like the list it stands for
  PathCommands(const PathCommands& o);
  PathCommands(PathCommands&& o) noexcept
      : block_(std::move(o.block_)), size_(std::exchange(o.size_, 0)), points_(std::exchange(o.points_, 0)),
        ops_(std::move(o.ops_)) {}
  PathCommands& operator=(const PathCommands& o);
  PathCommands& operator=(PathCommands&& o) noexcept {
    block_ = std::move(o.block_);
    size_ = std::exchange(o.size_, 0);
    points_ = std::exchange(o.points_, 0);
    ops_ = std::move(o.ops_);
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The number of points of all commands together.
  std::size_t point_count() const { return points_; }
  void clear();
  // Room for `commands` commands holding `points` points in all.
  void reserve(std::size_t commands, std::size_t points);
  // Drops the room the list does not use.
  void shrink_to_fit();

  void push_back(std::string_view op, std::span<const double> pts);
  void push_back(std::string_view op, std::initializer_list<double> pts) {
    push_back(op, std::span<const double>(pts.begin(), pts.size()));
  }
  void push_back(const PathCommand& c) { push_back(c.op, c.pts); }

  PathCommandView operator[](std::size_t i) const { return {opOf(i), std::span<const double>(pts() + first(i), count(i))}; }
  PathCommandAt<double> operator[](std::size_t i) { return {opOf(i), std::span<double>(pts() + first(i), count(i))}; }
  PathCommandView front() const { return (*this)[0]; }
  PathCommandView back() const { return (*this)[size() - 1]; }

  inline const_iterator begin() const;
  inline const_iterator end() const;
  inline iterator begin();
  inline iterator end();

  // Equal when the commands are, op by op and point by point.
  bool operator==(const PathCommands& o) const;

 private:
  struct Entry {
    uint32_t first = 0;  // index of the command's first point in pts_
    uint32_t op = 0;     // below kKnownOps: a vocabulary code; else an index into ops_ (minus kKnownOps)
  };
  static constexpr uint32_t kKnownOps = 4;

  // The block: its room (entries, points) in the first 8 bytes, then room
  // for that many entries, then for that many points.
  struct Room {
    uint32_t entries = 0, points = 0;
  };
  Room room() const {
    Room r;
    if (block_) std::memcpy(&r, block_.get(), sizeof r);
    return r;
  }
  Entry* entries() const { return reinterpret_cast<Entry*>(block_.get() + sizeof(Room)); }
  double* pts() const {
    if (!block_) return nullptr;
    return reinterpret_cast<double*>(block_.get() + sizeof(Room) + room().entries * sizeof(Entry));
  }
  // Moves the content into a new block of exactly this room (none: no block).
  void reallocate(Room r);

  std::size_t first(std::size_t i) const { return entries()[i].first; }
  std::size_t count(std::size_t i) const {
    const Entry* e = entries();
    return (i + 1 < size_ ? e[i + 1].first : points_) - e[i].first;
  }
  std::string_view opOf(std::size_t i) const;
  uint32_t codeOf(std::string_view op);

  std::unique_ptr<std::byte[]> block_;
  uint32_t size_ = 0, points_ = 0;
  Boxed<std::vector<std::string>> ops_;  // op texts outside the vocabulary, each once
};

template <bool Const>
class PathCommands::Iter {
  using List = std::conditional_t<Const, const PathCommands, PathCommands>;

 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = PathCommandAt<std::conditional_t<Const, const double, double>>;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  Iter() = default;
  Iter(List* list, std::size_t i) : list_(list), i_(i) {}
  value_type operator*() const { return (*list_)[i_]; }
  Iter& operator++() {
    ++i_;
    return *this;
  }
  Iter operator++(int) {
    Iter old = *this;
    ++i_;
    return old;
  }
  bool operator==(const Iter& o) const { return i_ == o.i_; }

 private:
  List* list_ = nullptr;
  std::size_t i_ = 0;
};

PathCommands::const_iterator PathCommands::begin() const { return {this, 0}; }
PathCommands::const_iterator PathCommands::end() const { return {this, size()}; }
PathCommands::iterator PathCommands::begin() { return {this, 0}; }
PathCommands::iterator PathCommands::end() { return {this, size()}; }

struct Path {
  // null (nullopt) when never set, [] when set but empty.
  std::optional<PathCommands> commands;
  bool closed = false;
  bool operator==(const Path&) const = default;
};

// The closed ellipse around (cx, cy) as four cubic curves starting at
// (cx + rx, cy) and running through (cx, cy + ry).
Path EllipsePath(double cx, double cy, double rx, double ry);
// The closed rectangle (x, y, w, h), starting at its top-left corner.
Path RectPath(double x, double y, double w, double h);

}  // namespace folivant::document
