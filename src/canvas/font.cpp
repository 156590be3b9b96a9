/*
 * Loads fonts, gives out faces of them, draws glyph outlines and numbers the glyphs of a subset. A
 * system font name is resolved to a path and face index, the file loaders turn those into a parsed
 * font, and `fontOf` finishes each load by building the shaper and choosing the name. The
 * resulting Font is held by a shared pointer, which its faces share.
 */
#include "canvas/font.h"

#include "base/files.h"
#include "base/fmt.h"
#include "canvas/font_p.h"
#include "canvas/system_font.h"
#include "platform/font/font_file.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::canvas {

namespace pf = platform::font;

namespace {

struct weightRow {
  const char* name;
  int css;
  double faux;
};
// Indexed by `FontStyle::Weight()`, so the order is fixed: Regular is row 0, ahead of the lighter
// weights. A new row also needs the bound 8 raised in `CSS`, `FauxWeight` and `String`.
constexpr weightRow kWeights[] = {
    {"Regular", 400, 0},     {"Thin", 100, -0.02}, {"ExtraLight", 200, -0.01},
    {"Light", 300, -0.005},  {"Medium", 500, 0.005}, {"SemiBold", 600, 0.01},
    {"Bold", 700, 0.02},     {"ExtraBold", 800, 0.03}, {"Black", 900, 0.04},
};

// Names fonts that publish none: "f0", "f1", ... for the whole process.
std::atomic<uint64_t> unnamedFonts{0};

// Draws HarfBuzz outline callbacks into a path, placed and scaled.
class pathSink final : public text::OutlineSink {
 public:
  pathSink(Path& p, double x, double y, double scale) : p_(p), x_(x), y_(y), s_(scale) {}
  void MoveTo(double x, double y) override { p_.MoveTo(X(x), Y(y)); }
  void LineTo(double x, double y) override { p_.LineTo(X(x), Y(y)); }
  void QuadTo(double cx, double cy, double x, double y) override { p_.QuadTo(X(cx), Y(cy), X(x), Y(y)); }
  void CubeTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
    p_.CubeTo(X(c1x), Y(c1y), X(c2x), Y(c2y), X(x), Y(y));
  }
  void Close() override { p_.Close(); }

 private:
  // Maps font units to the target: with x_ = 10 and s_ = 0.01, 500 becomes 15. Control points go
  // through the same mapping as end points, which keeps the curve's shape.
  double X(double v) const { return x_ + v * s_; }
  double Y(double v) const { return y_ + v * s_; }
  Path& p_;
  double x_, y_, s_;
};

}  // namespace

// The italic bit does not matter here: bold italic is 262, its low byte is 6, and the result is
// 700. The low byte cannot be negative, so one bound is enough.
int FontStyle::CSS() const {
  const int w = Weight();
  return w <= 8 ? kWeights[w].css : 400;
}

double FontStyle::FauxWeight() const {
  const int w = Weight();
  return w <= 8 ? kWeights[w].faux : 0;
}

std::string FontStyle::String() const {
  const int w = Weight();
  // Returns before the italic suffix, so 265 (weight 9, italic) is just "Unknown".
  if (w > 8) return "Unknown";
  std::string s = kWeights[w].name;
  if (Italic()) s += " Italic";
  return s;
}

std::string FontVariant::String() const {
  switch (v) {
    case 0: return "Normal";
    case 1: return "Subscript";
    case 2: return "Superscript";
    case 3: return "Smallcaps";
    default: return "Unknown";
  }
}

// The bounds XMin to YMax are left out of the text.
std::string FontMetrics::String() const {
  return base::Sprintf("{LineHeight: %v, Ascent: %v, Descent: %v, LineGap: %v, XHeight: %v, CapHeight: %v}",
                       LineHeight, Ascent, Descent, LineGap, XHeight, CapHeight);
}

Font::Font(std::shared_ptr<const pf::SfntFont> sfnt, text::Shaper shaper, std::string name, FontStyle style)
    : sfnt_(std::move(sfnt)), shaper_(std::move(shaper)), name_(std::move(name)), style_(style) {}

base::Status Font::GlyphPath(Path& p, uint16_t glyph, uint16_t ppem, double x, double y, double scale,
                             pf::Hinting hinting) const {
  (void)ppem, (void)hinting;  // outlines are drawn unhinted
  // Checked before the sink exists, so a bad id leaves `p` unchanged. Valid ids end at
  // `NumGlyphs()` - 1.
  if (glyph >= sfnt_->NumGlyphs()) return base::Errorf("glyph %d does not exist in font %q", glyph, name_);
  // The sink only adds to `p`, so several glyphs can be collected in one path.
  pathSink sink(p, x, y, scale);
  if (!shaper_.DrawGlyph(glyph, sink)) return base::Errorf("font %q has no outlines", name_);
  return base::Ok();
}

bool Font::Equals(const Font& other) const {
  // The cheap fields come first, and fonts sharing one parsed file skip the comparison of
  // contents. The shaper is not compared; the loaders derive it from the same parsed font.
  return name_ == other.name_ && style_ == other.style_ && variations_ == other.variations_ &&
         features_ == other.features_ && (sfnt_ == other.sfnt_ || sfnt_->Equals(*other.sfnt_));
}

Paint fillPaint(const FaceFill& fill) {
  // `std::visit` needs a matching overload for each alternative, so a new kind of fill without one
  // does not compile.
  struct visitor {
    Paint operator()(const Paint& p) const { return p; }
    Paint operator()(const std::shared_ptr<Pattern>& p) const { return Paint::FromPattern(p); }
    Paint operator()(const std::shared_ptr<Gradient>& g) const { return Paint::FromGradient(g); }
    Paint operator()(const RGBA& c) const { return Paint::FromColor(c); }
  };
  return std::visit(visitor{}, fill);
}

FontFace Font::Face(double size_pt, std::optional<FaceFill> fill,
                    std::vector<std::shared_ptr<const FontDecorator>> deco) const {
  FontFace f;
  // Requires that a shared pointer already owns this font, as the loaders ensure; otherwise it
  // throws `std::bad_weak_ptr`.
  f.Font = shared_from_this();
  f.Size = size_pt * MmPerPt;
  f.Style = style_;
  f.Variant = FontNormal;
  f.Hinting = pf::VerticalHinting;
  if (fill) f.Fill = fillPaint(*fill);
  f.Deco = std::move(deco);
  // Millimetres per font unit, so `Size` must be set first: 12 pt is 4.233 mm, and with 1000 units
  // per em this gives 0.004233.
  f.MmPerEm = f.Size / UnitsPerEm();
  return f;
}

namespace {

base::Result<std::shared_ptr<Font>> fontOf(std::shared_ptr<const pf::SfntFont> sfnt, FontStyle style) {
  FV_ASSIGN_OR_RETURN(text::Shaper shaper, text::NewShaperSFNT(sfnt));
  std::string name;
  for (uint16_t id : {pf::kNamePostScript, pf::kNameFullName, pf::kNameFamily}) {
    if (!sfnt->HasNameRecord(id)) continue;
    if (auto n = sfnt->Name(id)) name = std::move(*n);
    // Stops at the first record that exists, even if its text could not be read; the font then
    // gets a counter name, not the next record's.
    break;
  }
  // Relaxed order is enough, since the counter only has to give distinct numbers and guards no
  // other data.
  if (name.empty()) name = "f" + std::to_string(unnamedFonts.fetch_add(1, std::memory_order_relaxed));
  // `sfnt` is moved only here, after the shaper and the name lookup have used it.
  return std::make_shared<Font>(std::move(sfnt), std::move(shaper), std::move(name), style);
}

}  // namespace

// The style is stored as the caller gives it and is not derived from the font's contents.
base::Result<std::shared_ptr<Font>> LoadFont(std::string_view data, int index, FontStyle style) {
  FV_ASSIGN_OR_RETURN(std::shared_ptr<const pf::SfntFont> sfnt, pf::ParseFont(data, index));
  return fontOf(std::move(sfnt), style);
}

base::Result<std::shared_ptr<Font>> LoadFontCollection(const std::string& path, int index, FontStyle style) {
  // A face of a collection is read alone: a CJK collection's face costs its
  // own tables, not the whole file.
  FV_ASSIGN_OR_RETURN(std::optional<std::string> face, pf::ReadCollectionFaceFile(path, index, kMaxFontFileSize));
  // No face is not an error: the whole file is then read and parsed below.
  if (face) {
    // The index is not passed on, because these bytes already hold just the chosen face.
    FV_ASSIGN_OR_RETURN(std::shared_ptr<const pf::SfntFont> sfnt, pf::SfntFont::FromSfnt(std::move(*face)));
    return fontOf(std::move(sfnt), style);
  }
  auto data = base::ReadFileLimit(path, kMaxFontFileSize);
  // Only a failed read gets the path added; a parse error from `LoadFont` is returned as it is.
  if (!data) return base::Errorf("failed to load font file '%s': %w", path, data.error());
  return LoadFont(*data, index, style);
}

base::Result<std::shared_ptr<Font>> LoadFontFile(const std::string& path, FontStyle style) {
  // For a collection this loads its first face.
  return LoadFontCollection(path, 0, style);
}

base::Result<std::shared_ptr<Font>> LoadSystemFont(std::string_view name, FontStyle style) {
  // The face index is kept, so a family found inside a collection loads
  // that face rather than the collection's first.
  const SystemFontMatch found = DefaultSystemFonts().Find(name, style);
  if (!found.Found) return base::Errorf("failed to find font '%s'", name);
  return LoadFontCollection(found.Path, found.Index, style);
}

uint16_t FontSubsetter::Get(uint16_t glyph) {
  // `Find` answers 0 for glyph 0, so that glyph is never appended again. On a new subset,
  // `Get(36)` gives 1, `Get(5)` gives 2, and `Get(36)` gives 1 again.
  if (const int found = Find(glyph); found >= 0) return static_cast<uint16_t>(found);
  // At most 65,536 distinct glyph ids exist, so the subset id always fits.
  const auto id = static_cast<uint16_t>(IDs.size());
  IDs.push_back(glyph);
  // The table grows only to the highest glyph used, and the zeros filled in mark the ids between
  // as unused.
  if (glyph >= idOf_.size()) idOf_.resize(size_t{glyph} + 1, 0);
  idOf_[glyph] = id;
  return id;
}

}  // namespace folivant::canvas
