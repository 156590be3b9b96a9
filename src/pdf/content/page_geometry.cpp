/*
 * Works out how large a page shows, how user space maps onto it, and which user unit applies. The
 * geometry comes from the page attributes alone, while the unit is searched for by climbing the
 * Parent links through the document. The only state kept between calls is the cache a caller may
 * pass in for that climb.
 */
#include "pdf/content/page_geometry.h"

#include <cmath>
#include <vector>

namespace folivant::pdf {

using platform::pdf::Value;

PageGeometry visiblePageGeometry(const platform::pdf::PageAttributes* attrs) {
  PageGeometry g;
  if (attrs == nullptr) return g;
  std::optional<platform::pdf::Box> box;
  if (attrs->CropBox && attrs->CropBox->X1 - attrs->CropBox->X0 > 0 && attrs->CropBox->Y1 - attrs->CropBox->Y0 > 0) {
    box = attrs->CropBox;
  } else {
    if (!attrs->MediaBox) return g;
    if (attrs->MediaBox->X1 - attrs->MediaBox->X0 <= 0 || attrs->MediaBox->Y1 - attrs->MediaBox->Y0 <= 0) return g;
    box = attrs->MediaBox;
  }
  const double x1 = box->X0, y1 = box->Y0, x2 = box->X1, y2 = box->Y1;
  const double w = x2 - x1, h = y2 - y1;
  // The remainder keeps the sign of the rotation, hence the second step: -90 becomes 270, and 450
  // becomes 90.
  const int r = ((attrs->Rotation % 360) + 360) % 360;
  // Negations are written as 0 - v so a zero offset never becomes -0.
  switch (r) {
    // A quarter turn swaps width and height. For the box 10 20 110 220 the corner (110, 20) goes
    // to (20 - 20, 110 - 110), the new origin.
    case 90:
      return {h, w, {0, -1, 1, 0, 0 - y1, x2}};
    case 180:
      return {w, h, {-1, 0, 0, -1, x2, y2}};
    case 270:
      return {h, w, {0, 1, -1, 0, y2, 0 - x1}};
    default:
      return {w, h, {1, 0, 0, 1, 0 - x1, 0 - y1}};
  }
}

double pageUserUnit(const platform::pdf::Document* doc, const Value* pageDict, UserUnitCache* cache) {
  if (doc == nullptr || pageDict == nullptr || pageDict->kind() != Value::Kind::Dictionary) return 1;
  std::vector<std::pair<int, int>> visited;  // the ancestors read, by reference
  // Exits after the first guard go through here, so the ancestors climbed so far share the answer,
  // a default of 1 included.
  const auto result = [&](double u) {
    if (cache != nullptr) {
      for (const auto& key : visited) cache->emplace(key, u);
    }
    return u;
  };
  Value node = *pageDict;
  // The bound also ends the climb when Parent links form a loop.
  for (int i = 0; i < kMaxUserUnitSearch; ++i) {
    if (const Value* unit = node.Find("UserUnit")) {
      const Value v = doc->Resolve(*unit);
      if (v.kind() != Value::Kind::Integer && v.kind() != Value::Kind::Real) return result(1);
      const double u = numFromPDFObject(v);
      return result(std::isfinite(u) && u > 0 && u <= kMaxUserUnit ? u : 1);
    }
    const Value* parent = node.Find("Parent");
    if (parent == nullptr) return result(1);
    // Only a reference has a number to serve as key; a directly nested parent is read again each
    // time. Looking before resolving is what saves reading the parent on a hit.
    if (cache != nullptr && parent->kind() == Value::Kind::Reference) {
      const std::pair<int, int> key{parent->AsRef().Num, parent->AsRef().Gen};
      if (auto it = cache->find(key); it != cache->end()) return result(it->second);
      visited.push_back(key);
    }
    // `parent` points into `node`, so the parent is resolved into a separate value before `node`
    // is replaced.
    Value next = doc->Resolve(*parent);
    if (next.kind() != Value::Kind::Dictionary) return result(1);
    node = std::move(next);
  }
  return result(1);
}

double numFromPDFObject(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Integer:
      return static_cast<double>(v.AsInteger());
    case Value::Kind::Real:
      return v.AsReal();
    default:
      return 0;
  }
}

}  // namespace folivant::pdf
