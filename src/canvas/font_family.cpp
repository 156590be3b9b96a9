// FontFamily: loading fonts into a family and resolving a face from it,
// with the nearest-style choice and synthetic bold and italic.
#include <cmath>
#include <limits>
#include <numbers>

#include "base/fault.h"
#include "canvas/font.h"
#include "canvas/font_p.h"
#include "canvas/geom/log_sink.h"

namespace folivant::canvas {

namespace pf = platform::font;

std::shared_ptr<FontFamily> NewFontFamily(std::string name) { return std::make_shared<FontFamily>(std::move(name)); }

// The font takes the family's name, and a font already held for this style is replaced.
void FontFamily::store(std::shared_ptr<Font> font, FontStyle style) {
  font->SetName(name_);
  fonts_.insert_or_assign(style, std::move(font));
}

// Faces share ownership of their Font, so each font is copied, changed and swapped in. Faces made
// earlier keep the old settings, and fonts loaded later do not receive v.
void FontFamily::SetVariations(const std::string& v) {
  for (auto& [style, font] : fonts_) {
    auto copy = std::make_shared<Font>(*font);
    copy->SetVariations(v);
    font = std::move(copy);
  }
}

void FontFamily::SetFeatures(const std::string& f) {
  for (auto& [style, font] : fonts_) {
    // Copied for the same reason as in SetVariations: changing the shared font would alter
    // existing faces.
    auto copy = std::make_shared<Font>(*font);
    copy->SetFeatures(f);
    font = std::move(copy);
  }
}

base::Status FontFamily::LoadSystemFont(std::string_view name, FontStyle style) {
  // The macro returns the error before store runs, so a failed load leaves the family unchanged.
  // The canvas:: prefix is needed because the member of the same name hides the free function.
  FV_ASSIGN_OR_RETURN(std::shared_ptr<Font> font, canvas::LoadSystemFont(name, style));
  store(std::move(font), style);
  return base::Ok();
}

base::Status FontFamily::LoadFontFile(const std::string& path, FontStyle style) {
  FV_ASSIGN_OR_RETURN(std::shared_ptr<Font> font, canvas::LoadFontFile(path, style));
  store(std::move(font), style);
  return base::Ok();
}

base::Status FontFamily::LoadFontCollection(const std::string& path, int index, FontStyle style) {
  FV_ASSIGN_OR_RETURN(std::shared_ptr<Font> font, canvas::LoadFontCollection(path, index, style));
  store(std::move(font), style);
  return base::Ok();
}

base::Status FontFamily::LoadFont(std::string_view data, int index, FontStyle style) {
  FV_ASSIGN_OR_RETURN(std::shared_ptr<Font> font, canvas::LoadFont(data, index, style));
  store(std::move(font), style);
  return base::Ok();
}

namespace {

void mustOk(const base::Status& st) {
  // The load error's message becomes the message of the panic.
  if (!st) base::Panic(st.error().Message());
}

}  // namespace

void FontFamily::MustLoadSystemFont(std::string_view name, FontStyle style) { mustOk(LoadSystemFont(name, style)); }
void FontFamily::MustLoadFontFile(const std::string& path, FontStyle style) { mustOk(LoadFontFile(path, style)); }
void FontFamily::MustLoadFontCollection(const std::string& path, int index, FontStyle style) {
  mustOk(LoadFontCollection(path, index, style));
}
void FontFamily::MustLoadFont(std::string_view data, int index, FontStyle style) {
  mustOk(LoadFont(data, index, style));
}

base::Status FontFamily::LoadLocalFont(std::string_view name, FontStyle style) {
  LogWarning("FontFamily.LoadLocalFont is deprecated, use FontFamily.LoadSystemFont");
  return LoadSystemFont(name, style);
}

void FontFamily::MustLoadLocalFont(std::string_view name, FontStyle style) {
  LogWarning("FontFamily.MustLoadLocalFont is deprecated, use FontFamily.MustLoadSystemFont");
  // Calls the system variant directly, so LoadLocalFont does not add a second warning.
  MustLoadSystemFont(name, style);
}

namespace {

// The weight sub- and superscripts use: one step heavier; Black (and any
// weight outside the table) stays and is bolded synthetically instead.
int heavierWeight(int w, double& faux_bold) {
  // The codes are not in order of weight: 0 is Regular and lies between 3 (Light) and 4 (Medium),
  // so adding one would not work.
  switch (w) {
    case 0: return 5;  // Regular -> SemiBold
    case 4: return 5;  // Medium -> SemiBold
    case 1: return 2;
    case 2: return 3;
    case 3: return 0;  // Light -> Regular
    case 5: return 6;
    case 6: return 7;
    case 7: return 8;
    default:
      faux_bold += 0.02;
      return w;
  }
}

}  // namespace

FontFace FontFamily::Face(double size_pt, const std::vector<FaceOption>& options) const {
  // The nearest-style search below needs at least one font, or face.Font would stay null.
  if (fonts_.empty()) base::Panic("font family is empty");
  FontFace face;
  face.Size = size_pt * MmPerPt;
  face.Style = FontRegular;
  face.Variant = FontNormal;
  face.Fill = Paint::FromColor({0, 0, 0, 255});
  face.Hinting = pf::VerticalHinting;
  // Options apply in order and a later one of the same kind wins, except that decorators
  // accumulate. Paint, pattern, gradient and colour all set Fill, so the last of these four
  // decides.
  for (const FaceOption& opt : options) {
    if (const auto* h = std::get_if<pf::Hinting>(&opt)) {
      face.Hinting = *h;
    } else if (const auto* s = std::get_if<FontStyle>(&opt)) {
      face.Style = *s;
    } else if (const auto* v = std::get_if<FontVariant>(&opt)) {
      face.Variant = *v;
    } else if (const auto* d = std::get_if<std::shared_ptr<const FontDecorator>>(&opt)) {
      face.Deco.push_back(*d);
    } else if (const auto* p = std::get_if<Paint>(&opt)) {
      face.Fill = *p;
    } else if (const auto* pat = std::get_if<std::shared_ptr<Pattern>>(&opt)) {
      face.Fill = Paint::FromPattern(*pat);
    } else if (const auto* g = std::get_if<std::shared_ptr<Gradient>>(&opt)) {
      face.Fill = Paint::FromGradient(*g);
    } else if (const auto* c = std::get_if<RGBA>(&opt)) {
      face.Fill = Paint::FromColor(*c);
    }
  }

  const bool script = face.Variant == FontSubscript || face.Variant == FontSuperscript;
  if (script) {
    const int w = heavierWeight(face.Style.Weight(), face.FauxBold);
    // Only the low byte holds the weight; the bits above it, such as italic (256), are kept.
    // Regular Italic 256 becomes 261.
    face.Style = FontStyle((face.Style.v & ~0xFF) | w);
  }

  const FontStyle want = face.Style;
  if (auto it = fonts_.find(want); it != fonts_.end()) {
    face.Font = it->second;
  } else {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [style, font] : fonts_) {
      // A slant mismatch costs 0.02, as much as Regular to Bold. For Bold, a Regular font scores
      // 0.02 and an Italic one 0.04, so Regular is taken.
      double d = std::fabs(want.FauxWeight() - style.FauxWeight());
      if (want.Italic() != style.Italic()) d += 0.02;
      // The strict comparison lets the first font in map order win a tie.
      if (d < best) {
        best = d;
        face.Font = font;
      }
    }
    const FontStyle got = face.Font->Style();
    // This adds to what heavierWeight may have set: superscript Black from Regular gives 0.02 +
    // 0.04 = 0.06. A font heavier than wanted gives a negative value, which thins the outline.
    face.FauxBold += want.FauxWeight() - got.FauxWeight();
    if (want.Italic() != got.Italic()) {
      const double s = want.Italic() ? 1.0 : -1.0;
      const double angle = face.Font->SFNT().ItalicAngle();
      // Italic angles are negative for a right lean. A -12 degree font wanted upright gets
      // -tan(12°), about -0.213, which shears it back; with no angle to go by, 0.3 is used.
      face.FauxItalic = angle == 0 ? s * 0.3 : s * std::tan(-angle * std::numbers::pi / 180.0);
    }
  }

  const pf::SfntFont& sfnt = face.Font->SFNT();
  const double u = sfnt.UnitsPerEm();
  if (script) {
    const pf::OS2Values& o = sfnt.OS2();
    const bool sub = face.Variant == FontSubscript;
    const int xsize = sub ? o.SubscriptXSize : o.SuperscriptXSize;
    const double k = xsize == 0 ? 0.583 : xsize / u;
    const double xoff = sub ? o.SubscriptXOffset : o.SuperscriptXOffset;
    double yoff = 0;
    if (sub) {
      // OS/2 stores the subscript offset as a distance downwards, so it is negated for the upward
      // y axis.
      yoff = o.SubscriptYOffset != 0 ? -static_cast<double>(o.SubscriptYOffset) : std::trunc(-0.33 * u);
    } else {
      yoff = o.SuperscriptYOffset != 0 ? static_cast<double>(o.SuperscriptYOffset) : std::trunc(0.33 * u);
    }
    // Size shrinks here, so MmPerEm has to be computed after this point.
    face.Size *= k;
    // A negative or zero size in a damaged OS/2 table would make these
    // infinite; they stay 0 then.
    if (k != 0 && std::isfinite(xoff / k) && std::isfinite(yoff / k)) {
      // Offsets are in units of the full-size em, so dividing by k keeps the distance once the
      // smaller MmPerEm is applied: 330 / 0.583 gives 566. Clamping comes first because casting an
      // out-of-range double is undefined.
      face.XOffset = static_cast<int32_t>(std::clamp(std::trunc(xoff / k), -2147483648.0, 2147483647.0));
      face.YOffset = static_cast<int32_t>(std::clamp(std::trunc(yoff / k), -2147483648.0, 2147483647.0));
    }
  }
  face.MmPerEm = face.Size / u;
  return face;
}

}  // namespace folivant::canvas
