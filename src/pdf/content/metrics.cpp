#include "pdf/content/metrics.h"

#include <cmath>

#include "pdf/content/encodings.h"
#include "pdf/content/resources_p.h"

namespace folivant::pdf {

using internal::entry;
using internal::entryOfKind;
using internal::numberOf;
using internal::resolved;
using internal::truncated;
using K = Value::Kind;

double fontMetrics::widthOf(uint32_t code) const {
  if (byteWidths && code < 256 && (*byteWidths)[code] > 0) return (*byteWidths)[code];
  if (auto it = widths.find(code); it != widths.end() && it->second > 0) return it->second;
  if (defaultWidth > 0) return defaultWidth;
  return 500;
}

double fontMetrics::verticalAdvanceOf(uint32_t cid) const {
  if (auto it = verticalAdvances.find(cid); it != verticalAdvances.end()) return it->second;
  return defaultVerticalAdvance;
}

std::optional<FontMetricsMap> extractFontMetricsFromResources(const ObjectReader& doc, const Value& resourcesIn) {
  auto resources = resolved(doc, resourcesIn);
  if (!resources || resources->kind() != K::Dictionary) return std::nullopt;
  auto fonts = entryOfKind(doc, *resources, "Font", K::Dictionary);
  if (!fonts) return std::nullopt;
  FontMetricsMap out;
  for (const auto& [name, ref] : fonts->Entries()) {
    auto font = resolved(doc, ref);
    if (!font || font->kind() != K::Dictionary) continue;
    auto subtype = entryOfKind(doc, *font, "Subtype", K::Name);
    if (subtype && subtype->AsText() == "Type0") {
      out.insert_or_assign(name, compositeFontMetrics(doc, *font));
    } else if (auto m = simpleFontMetrics(doc, *font)) {
      out.insert_or_assign(name, std::move(*m));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<fontMetrics> simpleFontMetrics(const ObjectReader& doc, const Value& font) {
  auto widths = entryOfKind(doc, font, "Widths", K::Array);
  if (!widths || widths->Items().empty()) return standard14Metrics(doc, font);
  int64_t first = 0;
  if (auto fc = entry(doc, font, "FirstChar")) first = truncated(numberOf(*fc).value_or(0));
  fontMetrics fm;
  fm.codeLen = 1;
  // A Type 3 font's widths are in its glyph space: its FontMatrix takes
  // them to text space (0.001 for most fonts, whose widths are already
  // thousandths).
  double scale = 1;
  if (auto subtype = entryOfKind(doc, font, "Subtype", K::Name); subtype && subtype->AsText() == "Type3") {
    if (auto fmx = entryOfKind(doc, font, "FontMatrix", K::Array); fmx && fmx->Items().size() == 6) {
      auto a = resolved(doc, fmx->Items()[0]);
      const double v = a ? numberOf(*a).value_or(0) : 0;
      if (std::isfinite(v) && v != 0 && std::abs(v) < 1e6) scale = std::abs(v) * 1000;
    }
  }
  const auto& items = widths->Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto w = resolved(doc, items[i]);
    if (!w) continue;
    // Codes are 32-bit values; the sum wraps as the reader's arithmetic does.
    const auto code = static_cast<uint32_t>(static_cast<uint64_t>(first) + i);
    fm.widths.insert_or_assign(code, numberOf(*w).value_or(0) * scale);
  }
  if (auto fd = entryOfKind(doc, font, "FontDescriptor", K::Dictionary)) {
    if (auto mw = entry(doc, *fd, "MissingWidth")) fm.defaultWidth = numberOf(*mw).value_or(0);
  }
  return fm;
}

namespace {

// Reads an array of W's form into `out`: "c [v v ...]" gives the CIDs from
// c one value each, "first last v" the range one value; a value is `group`
// numbers, of which the first is kept (through `value`). Stops at the
// first entry it cannot read; a range reversed or over 65,536 CIDs sets
// nothing.
template <class Convert>
void readCIDValues(const ObjectReader& doc, const std::vector<Value>& items, std::size_t group, Convert&& value,
                   std::unordered_map<uint32_t, double>& out) {
  std::size_t i = 0;
  while (i < items.size()) {
    auto first = resolved(doc, items[i]);
    if (!first) break;
    const auto c = static_cast<uint32_t>(truncated(numberOf(*first).value_or(0)));
    if (i + 1 >= items.size()) break;
    auto second = resolved(doc, items[i + 1]);
    if (!second) break;
    if (second->kind() == K::Array) {
      const auto& vs = second->Items();
      for (std::size_t k = 0; k < vs.size(); k += group) {
        auto v = resolved(doc, vs[k]);
        if (v) out.insert_or_assign(static_cast<uint32_t>(c + k / group), value(*v));
      }
      i += 2;
      continue;
    }
    const auto e = static_cast<uint32_t>(truncated(numberOf(*second).value_or(0)));
    if (i + 1 + group >= items.size()) break;
    auto third = resolved(doc, items[i + 2]);
    if (!third) break;
    const double v = value(*third);
    if (e >= c && e - c <= 65535) {
      for (uint32_t code = c;; ++code) {
        out.insert_or_assign(code, v);
        if (code == e) break;
      }
    }
    i += 2 + group;
  }
}

// DW2 [vy w1y] and W2, whose values are "w1y vx vy"; w1y is negative for
// an advance down the column.
void verticalMetrics(const ObjectReader& doc, const Value& cid, fontMetrics& fm) {
  if (auto dw2 = entryOfKind(doc, cid, "DW2", K::Array); dw2 && dw2->Items().size() >= 2) {
    if (auto w1 = resolved(doc, dw2->Items()[1])) {
      const double d = -numberOf(*w1).value_or(0);
      if (d > 0 && std::isfinite(d)) fm.defaultVerticalAdvance = d;
    }
  }
  auto w2 = entryOfKind(doc, cid, "W2", K::Array);
  if (!w2) return;
  const auto advance = [&](const Value& v) {
    const double a = -numberOf(v).value_or(0);
    return std::isfinite(a) ? a : fm.defaultVerticalAdvance;
  };
  readCIDValues(doc, w2->Items(), 3, advance, fm.verticalAdvances);
}

}  // namespace

fontMetrics compositeFontMetrics(const ObjectReader& doc, const Value& font) {
  fontMetrics fm;
  fm.codeLen = 2;
  fm.defaultWidth = 1000;
  fm.cmap = compositeFontCMap(doc, font);
  if (fm.cmap) fm.codeLen = fm.cmap->MaxCodeLen();
  auto descendants = entryOfKind(doc, font, "DescendantFonts", K::Array);
  if (!descendants || descendants->Items().empty()) return fm;
  auto cid = resolved(doc, descendants->Items()[0]);
  if (!cid || cid->kind() != K::Dictionary) return fm;
  if (auto dw = entry(doc, *cid, "DW")) {
    const double d = numberOf(*dw).value_or(0);
    if (d > 0) fm.defaultWidth = d;
  }
  verticalMetrics(doc, *cid, fm);
  auto w = entryOfKind(doc, *cid, "W", K::Array);
  if (!w) return fm;
  readCIDValues(doc, w->Items(), 1, [](const Value& v) { return numberOf(v).value_or(0); }, fm.widths);
  return fm;
}

}  // namespace folivant::pdf
