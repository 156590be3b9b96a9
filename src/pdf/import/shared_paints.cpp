#include "pdf/import/shared_paints.h"

#include <bit>
#include <utility>

namespace folivant::pdf {

namespace {

// Past this many distinct values a page's further ones are not kept: a page
// whose every shape differs pays for a bounded table, not one as long as
// its shapes.
constexpr std::size_t kMaxDistinct = 1 << 15;

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }
bool same(double a, double b) { return bitsOf(a) == bitsOf(b); }

bool sameColor(const document::Color& a, const document::Color& b) {
  return !a.spot && !b.spot && a.space == b.space && same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) &&
         same(a.c, b.c) && same(a.m, b.m) && same(a.y, b.y) && same(a.k, b.k) && same(a.gray, b.gray) &&
         same(a.l, b.l) && same(a.a, b.a) && same(a.ab, b.ab) && same(a.alpha, b.alpha);
}

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

uint64_t hashOf(const document::Color& c) {
  return mix(mix(mix(mix(bitsOf(c.r), bitsOf(c.g)), bitsOf(c.b)), bitsOf(c.c) ^ bitsOf(c.gray)), bitsOf(c.k));
}
uint64_t hashOf(const document::Paint& p) { return hashOf(p.color); }
uint64_t hashOf(const document::Stroke& s) {
  return mix(mix(hashOf(s.paint.color), bitsOf(s.width)), s.cap.size() * 31 + s.join.size());
}

// A final mix, so that the table's low bits depend on every bit.
std::size_t slotOf(uint64_t h, std::size_t mask) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h) & mask;
}

}  // namespace

bool SameBits(const document::Paint& a, const document::Paint& b) {
  return !a.gradient && !b.gradient && a.type == b.type && a.overprint_fill == b.overprint_fill &&
         sameColor(a.color, b.color);
}

bool SameBits(const document::Stroke& a, const document::Stroke& b) {
  if (a.dash_array.size() != b.dash_array.size()) return false;
  for (std::size_t i = 0; i < a.dash_array.size(); ++i) {
    if (!same(a.dash_array[i], b.dash_array[i])) return false;
  }
  return SameBits(a.paint, b.paint) && same(a.width, b.width) && a.cap == b.cap && a.join == b.join &&
         same(a.miter_limit, b.miter_limit) && same(a.dash_offset, b.dash_offset) &&
         a.overprint_stroke == b.overprint_stroke;
}

template <class T>
document::CowBoxed<T> SharedPaints::get(Table<T>& t, T v) {
  if (t.slots.empty()) t.slots.resize(64);
  std::size_t mask = t.slots.size() - 1;
  std::size_t i = slotOf(hashOf(v), mask);
  for (; t.slots[i].has_value(); i = (i + 1) & mask) {
    const document::CowBoxed<T>& held = t.slots[i];
    if (SameBits(*held, v)) return held;
  }
  document::CowBoxed<T> made(std::move(v));
  // A value SameBits never matches (a spot ink, a gradient) is not kept.
  if (!SameBits(*std::as_const(made), *std::as_const(made)) || t.used >= kMaxDistinct) return made;
  t.slots[i] = made;
  if (++t.used * 2 > t.slots.size()) {
    // Grown at half full, each value moved to its place in the larger table.
    std::vector<document::CowBoxed<T>> old(t.slots.size() * 2);
    old.swap(t.slots);
    mask = t.slots.size() - 1;
    for (document::CowBoxed<T>& held : old) {
      if (!held.has_value()) continue;
      std::size_t j = slotOf(hashOf(*std::as_const(held)), mask);
      while (t.slots[j].has_value()) j = (j + 1) & mask;
      t.slots[j] = std::move(held);
    }
  }
  return made;
}

document::CowBoxed<document::Paint> SharedPaints::Fill(document::Paint v) { return get(fills_, std::move(v)); }

document::CowBoxed<document::Stroke> SharedPaints::Stroke(document::Stroke v) {
  return get(strokes_, std::move(v));
}

}  // namespace folivant::pdf
