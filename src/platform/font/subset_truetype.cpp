// Subsetting TrueType outlines: glyf and loca rebuilt in the new glyph order,
// composite glyphs' components appended and their references renumbered.
#include <utility>

#include "platform/font/subset_p.h"
#include "platform/font/subsetter.h"

namespace folivant::platform::font::subset_internal {

namespace {

// Composite glyph flags (glyf table).
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;

struct GlyfSource {
  std::string_view glyf, loca;
  bool long_loca = false;
  uint16_t num_glyphs = 0;

  // The outline bytes of glyph g; empty for an empty glyph or an id beyond
  // the font. Fails when loca points outside glyf.
  base::Result<std::string_view> glyph(uint16_t g) const {
    if (g >= num_glyphs) return std::string_view();
    const std::size_t entry = long_loca ? 4 : 2;
    if ((std::size_t{g} + 2) * entry > loca.size()) return base::Unexpected(base::Error("subset: damaged loca table"));
    const std::size_t a = long_loca ? ReadU32(loca, g * 4) : std::size_t{ReadU16(loca, g * 2)} * 2;
    const std::size_t b = long_loca ? ReadU32(loca, g * 4 + 4) : std::size_t{ReadU16(loca, g * 2 + 2)} * 2;
    if (a > b || b > glyf.size()) return base::Unexpected(base::Errorf("subset: damaged loca entry of glyph %d", g));
    return glyf.substr(a, b - a);
  }
};

// Visits the component references of a composite glyph: fn(offset of the
// glyph index inside data). Fails on a component record cut short.
template <class F>
base::Status forEachComponent(std::string_view data, uint16_t g, F&& fn) {
  if (data.size() < 10 || static_cast<int16_t>(ReadU16(data, 0)) >= 0) return base::Ok();
  std::size_t at = 10;
  for (;;) {
    if (at + 4 > data.size()) return base::Unexpected(base::Errorf("subset: damaged composite glyph %d", g));
    const uint16_t flags = ReadU16(data, at);
    FV_TRY(fn(at + 2));
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale) {
      at += 2;
    } else if (flags & kHaveXYScale) {
      at += 4;
    } else if (flags & kHaveTwoByTwo) {
      at += 8;
    }
    if (at > data.size()) return base::Unexpected(base::Errorf("subset: damaged composite glyph %d", g));
    if (!(flags & kMoreComponents)) return base::Ok();
  }
}

}  // namespace

base::Result<std::string> SubsetTrueType(const Source& src, std::vector<uint16_t> order) {
  const auto head = src.face.Table("head");
  if (!head || head->size() < 54) return base::Unexpected(base::Error("subset: damaged head table"));
  GlyfSource gs{*src.face.Table("glyf"), *src.face.Table("loca"), ReadU16(*head, 50) != 0, src.num_glyphs};

  // New numbers: the list as given, then components in order of discovery.
  std::vector<int32_t> renumber(65536, -1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (renumber[order[i]] < 0) renumber[order[i]] = static_cast<int32_t>(i);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    FV_ASSIGN_OR_RETURN(std::string_view data, gs.glyph(order[i]));
    FV_TRY(forEachComponent(data, order[i], [&](std::size_t at) -> base::Status {
      const uint16_t c = ReadU16(data, at);
      if (renumber[c] >= 0) return base::Ok();
      if (order.size() >= kMaxSubsetGlyphs) return base::Unexpected(base::Error("too many glyphs for one font"));
      renumber[c] = static_cast<int32_t>(order.size());
      order.push_back(c);
      return base::Ok();
    }));
  }

  std::string glyf;
  std::vector<std::size_t> offsets;
  offsets.reserve(order.size() + 1);
  for (uint16_t g : order) {
    offsets.push_back(glyf.size());
    FV_ASSIGN_OR_RETURN(std::string_view data, gs.glyph(g));
    const std::size_t start = glyf.size();
    glyf += data;
    std::string_view copy(glyf.data() + start, data.size());
    FV_TRY(forEachComponent(data, g, [&](std::size_t at) -> base::Status {
      SetU16(glyf, start + at, static_cast<uint32_t>(renumber[ReadU16(copy, at)]));
      return base::Ok();
    }));
    glyf.resize((glyf.size() + 3) & ~std::size_t{3}, '\0');
  }
  offsets.push_back(glyf.size());

  const bool long_loca = glyf.size() / 2 > 0xFFFF;
  std::string loca;
  for (std::size_t off : offsets) {
    if (long_loca) {
      PutU32(loca, static_cast<uint32_t>(off));
    } else {
      PutU16(loca, static_cast<uint32_t>(off / 2));
    }
  }

  SfntTables out;
  out.version = 0x00010000;
  FV_TRY(AddMetricTables(src, order, out));
  SetU16(out.tables["head"], 50, long_loca ? 1 : 0);
  const auto maxp = src.face.Table("maxp");
  std::string mp(*maxp);  // present: the font reader refuses fonts without it
  SetU16(mp, 4, static_cast<uint32_t>(order.size()));
  out.tables["maxp"] = std::move(mp);
  out.tables["glyf"] = std::move(glyf);
  out.tables["loca"] = std::move(loca);
  for (const char* tag : {"cvt ", "fpgm", "prep"}) {
    if (auto t = src.face.Table(tag)) out.tables[tag] = std::string(*t);
  }
  return FinishFont(out);
}

}  // namespace folivant::platform::font::subset_internal
