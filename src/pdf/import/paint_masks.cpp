// Graphics-state dictionaries with their soft masks, and patterns: tiles
// and mask groups are small content streams run by the interpreter and
// measured by the area-weighted colour of what they fill.
//
// Cycles: a mask group may draw forms whose graphics states name masks
// again, and a tile's graphics states may name masks whose groups use
// patterns. The forms read their tables afresh (at depth 0), so the depth
// of the mask and of the tile being measured is carried per thread: while a
// group or tile runs, every table read below it starts at least one level
// deeper, and the depth limits end every such chain.
#include <algorithm>
#include <cmath>
#include <memory>

#include "document/color.h"
#include "pdf/content/color_functions.h"
#include "pdf/content/paint_resources.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/interpreter.h"
#include "pdf/import/paint_masks.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::Value;

namespace {

// The limit is inclusive: resolveSoftMaskAlpha works at depths 0 to 4 and gives none at 5.
constexpr int kMaxMaskDepth = 4;
// Inclusive as well: resolvePattern works at depths 0 to 2, and a tile measured at depth 2 is
// given no pattern table.
constexpr int kMaxPatternDepth = 2;
// Limit on width times height, tested in maskImageObjNr.
constexpr int64_t kMaxMaskImagePixels = 4194304;

// Lowest depth at which extractExtGStatesDepth may read on this thread. It is needed because
// extractExtGStates, as handed to the form cache, has no depth parameter through which a nested
// read could learn where it stands.
thread_local int tMaskFloor = 0;
// The same for patterns: extractPatterns takes its depth straight from here.
thread_local int tPatternFloor = 0;

// Raises a floor for one scope and puts the old value back on every way out, early returns
// included. It does not lower a floor: with 3 in the slot, a guard for 1 leaves 3.
class FloorGuard {
 public:
  // old_ is read in the initialiser list, before the body raises the slot; the other way round the
  // destructor would restore the raised value.
  FloorGuard(int& slot, int value) : slot_(slot), old_(slot) { slot_ = std::max(slot_, value); }
  ~FloorGuard() { slot_ = old_; }
  FloorGuard(const FloorGuard&) = delete;
  FloorGuard& operator=(const FloorGuard&) = delete;

 private:
  int& slot_;
  int old_;
};

// Turns an extractor's result into the form contentResources holds: no table becomes a null
// pointer.
template <class T>
std::shared_ptr<const T> shared(std::optional<T> v) {
  return v ? std::make_shared<const T>(std::move(*v)) : nullptr;
}

// One filled shape's colour with its area as the weight, for the means taken by
// resolveSoftMaskAlpha and tilingPatternColor.
struct Weighted {
  double r = 0, g = 0, b = 0, area = 0;
};

// Lists the filled rectangles, then the filled paths; shapes with only a stroke add nothing.
// Overlaps are not subtracted, so a shape painted over another counts beside it.
std::vector<Weighted> filledShapes(const ContentRecords& rec, bool gradientAverage) {
  std::vector<Weighted> out;
  for (const auto& r : rec.Rects) {
    if (!r.HasFill) continue;
    double w = std::fabs(r.W * r.H);
    // Written as a negated test so that NaN is caught along with 0. Weight 1 keeps a degenerate
    // fill in the mean; without it a group of such fills alone would total 0 and count as
    // unmeasurable.
    if (!(w > 0)) w = 1;
    out.push_back({r.FillR, r.FillG, r.FillB, w});
  }
  for (const auto& p : rec.Paths) {
    if (!p.HasFill) continue;
    double w = pathArea(p.Commands);
    if (!(w > 0)) w = 1;
    Weighted s{p.FillR, p.FillG, p.FillB, w};
    // Masks ask for the mean of the gradient's stops; tiles pass false and keep the record's own
    // fill colour.
    if (gradientAverage && p.Gradient && !p.Gradient->Stops.empty()) {
      auto c = averageStopColor(p.Gradient->Stops);
      s.r = c[0], s.g = c[1], s.b = c[2];
    }
    out.push_back(s);
  }
  return out;
}

// The stream `v` names, dereferenced: (reference, dictionary, decoded data).
struct StreamParts {
  Value dict;
  std::string data;
};
// Gives none alike for a value that is no stream, a failed decode and empty data, so callers have
// one failure to handle.
std::optional<StreamParts> decodedStream(const Document& doc, const Value& v) {
  auto s = doc.StreamOf(v);
  if (!s) return std::nullopt;
  auto data = doc.DecodeStream(s->first, kMaxContentStreamBytes);
  if (!data || data->empty()) return std::nullopt;
  return StreamParts{s->second, std::move(*data)};
}

}  // namespace

// A plain mean over the stops in sRGB, with their offsets ignored: black, black, white gives 1/3
// wherever the middle stop lies.
RGBColor averageStopColor(const std::vector<document::GradientStop>& stops) {
  RGBColor sum{0, 0, 0};
  for (const auto& s : stops) {
    auto c = s.color.ToSRGB();
    for (int k = 0; k < 3; ++k) sum[static_cast<std::size_t>(k)] += c[static_cast<std::size_t>(k)];
  }
  // An empty list divides by 1 instead of 0 and yields black rather than NaN.
  const double n = stops.empty() ? 1.0 : static_cast<double>(stops.size());
  return RGBColor{sum[0] / n, sum[1] / n, sum[2] / n};
}

// Follows a dotted name through nested forms: "A.B" looks up form A in the given resources, then
// image B in A's own resources. A missing or unfitting step gives none.
std::optional<int64_t> maskImageObjNr(const Document& doc, const Value& resources, const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at the dots; a name without one yields a single part, so `parts` is not empty.
  while (true) {
    const std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  Value current = doc.Resolve(resources);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Value* xo = current.Find("XObject");
    if (xo == nullptr) return std::nullopt;
    const Value xd = doc.Resolve(*xo);
    const Value* e = xd.Find(parts[i]);
    if (e == nullptr) return std::nullopt;
    auto s = doc.StreamOf(*e);
    if (!s) return std::nullopt;
    const Value* sub = s->second.Find("Subtype");
    const std::string subtype = sub != nullptr && sub->kind() == Value::Kind::Name ? sub->AsText() : "";
    // Each part before the last must be a form with its own resources, since the next part is
    // looked up there.
    if (i + 1 < parts.size()) {
      const Value* r = s->second.Find("Resources");
      if (subtype != "Form" || r == nullptr) return std::nullopt;
      current = doc.Resolve(*r);
      if (current.kind() != Value::Kind::Dictionary) return std::nullopt;
      continue;
    }
    // The sizes are read as they stand, without Resolve, so a width or height given by reference
    // is refused here.
    const Value* w = s->second.Find("Width");
    const Value* h = s->second.Find("Height");
    if (subtype != "Image" || w == nullptr || h == nullptr || w->kind() != Value::Kind::Integer ||
        h->kind() != Value::Kind::Integer || w->AsInteger() <= 0 || h->AsInteger() <= 0)
      return std::nullopt;
    // Dividing avoids overflow in the product, and the height is known to be positive by now. 2048
    // by 2048 just passes; 2049 by 2048 fails, as 4194304 / 2048 is 2048.
    if (w->AsInteger() > kMaxMaskImagePixels / h->AsInteger()) return std::nullopt;
    // The answer is an object number, which only a reference has.
    if (e->kind() != Value::Kind::Reference) return std::nullopt;
    return e->AsRef().Num;
  }
  return std::nullopt;
}

namespace {

// The group's /BBox, normalised; none when it is not four numbers.
std::optional<PDFBox> groupBox(const Document& doc, const Value& dict) {
  const Value* v = dict.Find("BBox");
  if (v == nullptr) return std::nullopt;
  const Value arr = doc.Resolve(*v);
  if (arr.kind() != Value::Kind::Array || arr.Items().size() != 4) return std::nullopt;
  double n[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Value x = doc.Resolve(arr.Items()[i]);
    if (x.kind() == Value::Kind::Integer) n[i] = static_cast<double>(x.AsInteger());
    else if (x.kind() == Value::Kind::Real) n[i] = x.AsReal();
    else return std::nullopt;
    // A non-finite corner would upset the tolerance and the comparisons in exactMask.
    if (!std::isfinite(n[i])) return std::nullopt;
  }
  // Any two opposite corners will do: [100 50 0 0] becomes 0, 0, 100, 50.
  return PDFBox{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

// The mask value of a colour, by the weights resolveSoftMaskAlpha uses for its mean: pure green
// gives 0.587.
double luminosity(const document::Color& c) {
  const auto s = c.ToSRGB();
  return clampRange(0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2], 0, 1);
}

// Whether the mask group's result is exactly one value over its whole box
// (true), one gradient over it (`gradient` set), or anything else (false):
// shapes that leave part of the box uncovered, several values, text or
// images, or shapes of their own opacity.
bool exactMask(const ContentRecords& rec, const std::optional<PDFBox>& box, bool alphaMode,
               std::shared_ptr<const VectorGradient>& gradient) {
  // Text that is invisible or on a layer that is off leaves no mark, so it does not spoil an
  // otherwise exact mask.
  const bool drawsText = std::any_of(rec.Texts.begin(), rec.Texts.end(),
                                     [](const TextBlock& t) { return !t.Invisible && t.OffLayer.empty(); });
  if (!box || drawsText || !rec.Images.empty()) return false;
  // The tolerance grows with the box: 1e-6 up to a side of 1, and 0.001 for a side of 1000.
  const double eps = 1e-6 * std::max({1.0, std::fabs((*box)[2] - (*box)[0]), std::fabs((*box)[3] - (*box)[1])});
  auto covers = [&](const PDFBox& b) {
    return b[0] <= (*box)[0] + eps && b[1] <= (*box)[1] + eps && b[2] >= (*box)[2] - eps && b[3] >= (*box)[3] - eps;
  };
  // Set when one single shape spans the box; two halves that cover it together do not count.
  bool covered = false;
  std::optional<double> value;
  bool varying = false;
  // Values are compared with the first one taken, within 1e-6; a later one that differs makes the
  // mask varying.
  auto take = [&](double v) {
    if (value && std::fabs(*value - v) > 1e-6) varying = true;
    if (!value) value = v;
  };
  const VectorGradient* only = nullptr;
  int filled = 0;
  for (const FilledRect& r : rec.Rects) {
    if (r.HasStroke && !r.HasFill) return false;
    if (!r.HasFill) continue;
    if (r.Opacity != 1) return false;
    ++filled;
    covered = covered || covers(PDFBox{r.X, r.Y, r.X + r.W, r.Y + r.H});
    take(alphaMode ? 1 : luminosity(document::ColorRGB(r.FillR, r.FillG, r.FillB)));
  }
  for (const VectorPath& p : rec.Paths) {
    if (p.HasStroke && !p.HasFill) return false;
    if (!p.HasFill) continue;
    if (p.Opacity != 1) return false;
    ++filled;
    if (auto b = pathBounds(p.Commands)) covered = covered || covers(*b);
    if (alphaMode) {
      take(1);
    } else if (p.Gradient && !p.Gradient->Stops.empty()) {
      only = &*p.Gradient;
      // Every stop is taken, so a gradient whose stops are equally bright still passes as one
      // value.
      for (const auto& stop : p.Gradient->Stops) take(luminosity(stop.color));
    } else {
      take(luminosity(document::ColorRGB(p.FillR, p.FillG, p.FillB)));
    }
  }
  if (!covered || !value) return false;
  if (!varying) return true;
  // A varying result is exact only when one shape made it, with a linear or radial gradient;
  // several shapes of different values cannot be told as one gradient.
  if (filled != 1 || only == nullptr || (only->Type != "linear" && only->Type != "radial")) return false;
  // Copied because `only` points into the caller's records, which end with the measurement, while
  // the gradient is handed on.
  auto g = std::make_shared<VectorGradient>(*only);
  // Each stop becomes a grey whose alpha is the same value: a white stop turns into opacity 1, a
  // black one into 0.
  for (auto& stop : g->Stops) {
    const double v = luminosity(stop.color);
    stop.color = document::ColorGray(v);
    stop.color.alpha = v;
  }
  gradient = std::move(g);
  return true;
}

}  // namespace

// (has opacity, image object, opacity); none without a result.
std::optional<extGStateInfo> resolveSoftMaskAlpha(const Document& doc, const Value& smask, int depth) {
  // This test ends a chain of masks that name each other.
  if (depth > kMaxMaskDepth) return std::nullopt;
  const Value v = doc.Resolve(smask);
  extGStateInfo out;
  if (v.kind() == Value::Kind::Name) {
    // /None is a result, not a failure: opacity 1 with the entry marked, which readExtGState
    // copies into the state like a measured mask.
    if (v.AsText() != "None") return std::nullopt;
    out.SoftMaskAlpha = 1;
    out.HasSoftMask = true;
    out.HasSoftMaskEntry = true;
    return out;
  }
  if (v.kind() != Value::Kind::Dictionary) return std::nullopt;
  const Value* sv = v.Find("S");
  // A missing or different /S is measured by luminosity.
  const bool alphaMode = sv != nullptr && sv->kind() == Value::Kind::Name && sv->AsText() == "Alpha";
  const Value* g = v.Find("G");
  if (g == nullptr) return std::nullopt;
  auto group = decodedStream(doc, *g);
  if (!group) return std::nullopt;
  const Value* rv = group->dict.Find("Resources");
  const Value res = rv != nullptr ? doc.Resolve(*rv) : Value();
  const bool hasRes = res.kind() == Value::Kind::Dictionary;

  // Must stand before the tables are read and the group is run. A form inside reads its states at
  // depth 0, and the floor lifts that to depth + 1; with the outer mask at 0, the sixth nested one
  // arrives at 5 and is refused.
  FloorGuard guard(tMaskFloor, depth + 1);
  contentResources cr;
  // What the group paints outside any clip of its own ("sh") covers its box.
  const std::optional<PDFBox> box = groupBox(doc, group->dict);
  cr.defaultClip = box;
  // A group of its own budget: a fan-out of forms inside it ends as on a page.
  cr.budget = std::make_shared<PageWorkBudget>();
  if (hasRes) {
    cr.colorSpaces = shared(extractColorSpaces(doc, res));
    cr.shadings = shared(extractShadings(doc, res));
    cr.extGStates = shared(extractExtGStatesDepth(doc, res, depth + 1));
    // The group's forms read their graphics states and patterns too.
    cr.resolver =
        makeXObjectResolver(doc, res, nullptr, 0, std::make_shared<FormCache>(importPaintTableReaders()), cr.budget);
  }
  int64_t order = 0;
  // The identity matrix leaves the records in the group's own coordinates, the space of the /BBox
  // that exactMask compares them with.
  const ContentRecords rec = parseContentStreamCTM(group->data, nullptr, order, 6, cr, kIdentityMatrix);
  // Mean brightness weighted by area: white over 30 units and black over 10 gives 30 / 40 = 0.75.
  // In alpha mode each fill counts in full, so sum equals total.
  double sum = 0, total = 0;
  for (const auto& s : filledShapes(rec, true)) {
    total += s.area;
    sum += alphaMode ? s.area : s.area * clampRange(0.299 * s.r + 0.587 * s.g + 0.114 * s.b, 0, 1);
  }
  // A luminosity group that fills nothing and draws one image is passed on as that image's object
  // number, with HasSoftMask off because no opacity was measured. If the image does not qualify,
  // the group ends as unmeasurable below.
  if (total == 0 && !alphaMode && rec.Images.size() == 1 && hasRes) {
    if (auto obj = maskImageObjNr(doc, res, rec.Images[0].Name)) {
      out.HasSoftMask = false;
      out.SoftMaskImageObj = *obj;
      out.HasSoftMaskEntry = true;
      return out;
    }
  }
  // Nothing filled means no answer, which differs from an opacity of 0: a group filled in black
  // has an area and does return 0.
  if (!(total > 0)) return std::nullopt;
  out.SoftMaskAlpha = clampRange(sum / total, 0, 1);
  out.HasSoftMask = true;
  out.HasSoftMaskEntry = true;
  // SoftMaskAlpha holds the mean in any case; this flag tells whether the mean, or the gradient
  // exactMask may set, is the whole truth.
  out.SoftMaskLost = !exactMask(rec, box, alphaMode, out.SoftMaskGradient);
  return out;
}

// Reads the plain entries first and lays the soft mask over them. A mask that is neither measured
// nor a dictionary, such as an unknown name, leaves the basics as they were.
extGStateInfo readExtGState(const Document& doc, const Value& gs, int depth) {
  extGStateInfo info = readExtGStateBasics(gs);
  if (const Value* sm = gs.Find("SMask")) {
    if (auto m = resolveSoftMaskAlpha(doc, *sm, depth)) {
      info.SoftMaskAlpha = m->SoftMaskAlpha;
      info.HasSoftMask = m->HasSoftMask;
      info.SoftMaskImageObj = m->SoftMaskImageObj;
      info.HasSoftMaskEntry = true;
      info.SoftMaskGradient = m->SoftMaskGradient;
      info.SoftMaskLost = m->SoftMaskLost;
    } else if (doc.Resolve(*sm).kind() == Value::Kind::Dictionary) {
      // A mask the import cannot measure: the state keeps its earlier
      // mask, and what is painted is counted as having lost this one.
      info.SoftMaskLost = true;
    }
  }
  return info;
}

std::optional<ExtGStateMap> extractExtGStatesDepth(const Document& doc, const Value& resources, int depth) {
  // Takes the deeper of the caller's depth and the thread's floor, so a caller passing 0 inside a
  // running mask group cannot start the count again.
  depth = std::max(depth, tMaskFloor);
  const Value* entry = resources.Find("ExtGState");
  if (entry == nullptr) return std::nullopt;
  const Value dict = doc.Resolve(*entry);
  if (dict.kind() != Value::Kind::Dictionary) return std::nullopt;
  ExtGStateMap out;
  for (const auto& [name, ref] : dict.Entries()) {
    const Value gs = doc.Resolve(ref);
    // A broken entry is skipped alone; the other states of the table stay usable.
    if (gs.kind() != Value::Kind::Dictionary) continue;
    out.emplace(name, readExtGState(doc, gs, depth));
  }
  // An empty table is reported like a missing one, so shared() makes both null.
  if (out.empty()) return std::nullopt;
  return out;
}

// The form without a depth that the reader table needs; inside a mask group the 0 is lifted by
// tMaskFloor.
std::optional<ExtGStateMap> extractExtGStates(const Document& doc, const Value& resources) {
  return extractExtGStatesDepth(doc, resources, 0);
}

// Reduces a tile to one colour, the mean of its fills weighted by area. None when the tile has no
// stream, no fill or no colour of its own.
std::optional<RGBColor> tilingPatternColor(const Document& doc, const Value& pattern, int depth) {
  auto tile = decodedStream(doc, pattern);
  if (!tile) return std::nullopt;
  const Value* pt = tile->dict.Find("PaintType");
  // PaintType 2 is an uncoloured tile: its colour is given where the pattern is used, so the tile
  // has none to measure.
  if (pt != nullptr && pt->kind() == Value::Kind::Integer && pt->AsInteger() == 2) return std::nullopt;
  const Value* rv = tile->dict.Find("Resources");
  const Value res = rv != nullptr ? doc.Resolve(*rv) : Value();
  // Has to precede extractPatterns below, which learns its depth from this floor alone.
  FloorGuard guard(tPatternFloor, depth + 1);
  contentResources cr;
  cr.budget = std::make_shared<PageWorkBudget>();
  if (res.kind() == Value::Kind::Dictionary) {
    cr.colorSpaces = shared(extractColorSpaces(doc, res));
    cr.shadings = shared(extractShadings(doc, res));
    // Depth 0 is enough here: if the tile is read within a mask group, tMaskFloor raises it.
    cr.extGStates = shared(extractExtGStatesDepth(doc, res, 0));
    if (depth < kMaxPatternDepth) cr.patterns = shared(extractPatterns(doc, res));
  }
  int64_t order = 0;
  const ContentRecords rec = parseContentStreamCTM(tile->data, nullptr, order, 6, cr, kIdentityMatrix);
  double total = 0, r = 0, g = 0, b = 0;
  for (const auto& s : filledShapes(rec, false)) {
    total += s.area;
    r += s.area * s.r, g += s.area * s.g, b += s.area * s.b;
  }
  // With an area above 0 the divisions are sound: red over 1 unit and blue over 3 gives (0.25, 0,
  // 0.75).
  if (!(total > 0)) return std::nullopt;
  return RGBColor{clampRange(r / total, 0, 1), clampRange(g / total, 0, 1), clampRange(b / total, 0, 1)};
}

// Yields either a shading or a mean colour, together with the pattern's matrix; HasColor is set
// just for the colour.
std::optional<patternInfo> resolvePattern(const Document& doc, const Value& v, int depth) {
  if (depth > kMaxPatternDepth) return std::nullopt;
  const Value d = doc.Resolve(v);
  if (d.kind() != Value::Kind::Dictionary) return std::nullopt;
  patternInfo out;
  if (const Value* m = d.Find("Matrix")) {
    const Value arr = doc.Resolve(*m);
    // A matrix that is not an array of six leaves the default in place and does not reject the
    // pattern.
    if (arr.kind() == Value::Kind::Array && arr.Items().size() == 6) {
      auto f = floatArray(doc, arr);
      for (std::size_t i = 0; i < 6; ++i) out.Matrix[i] = f[i];
    }
  }
  const Value* tv = d.Find("PatternType");
  const Value type = tv != nullptr ? doc.Resolve(*tv) : Value();
  // Type 2 is a shading pattern: the shading itself is kept, with no averaging and no content
  // stream to run.
  if (type.kind() == Value::Kind::Integer && type.AsInteger() == 2) {
    const Value* sh = d.Find("Shading");
    if (sh == nullptr) return std::nullopt;
    auto s = resolveShading(doc, *sh);
    if (!s) return std::nullopt;
    out.Shading = std::make_shared<const shadingInfo>(std::move(*s));
    return out;
  }
  // What remains is treated as a tile, which must be a stream; `v` is passed on, not `d`, as the
  // stream is looked up from the value that names it.
  if (!doc.StreamOf(v)) return std::nullopt;
  auto c = tilingPatternColor(doc, v, depth);
  if (!c) return std::nullopt;
  out.Color = *c;
  out.HasColor = true;
  return out;
}

std::optional<PatternMap> extractPatterns(const Document& doc, const Value& resources) {
  const Value* e = resources.Find("Pattern");
  if (e == nullptr) return std::nullopt;
  const Value d = doc.Resolve(*e);
  if (d.kind() != Value::Kind::Dictionary) return std::nullopt;
  // 0 for a page's own patterns; while a tile is measured, one more than that tile's depth.
  const int depth = tPatternFloor;
  PatternMap out;
  for (const auto& [name, v] : d.Entries()) {
    // A pattern that cannot be resolved is left out by itself, so its name is simply not found in
    // the map.
    if (auto p = resolvePattern(doc, v, depth)) out.emplace(name, std::move(*p));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Form caches built with these readers call back into this code while a mask group runs, and that
// is the path on which the thread's floors bound the depth.
PaintTableReaders importPaintTableReaders() {
  return {.extGStates = extractExtGStates, .patterns = extractPatterns};
}

}  // namespace folivant::pdf
