/*
 * Turns an element's style into the font family and face style it is drawn with. The packaged font
 * is tried first, then the named system family, then the default family of the renderer's
 * language. A failed system lookup moves on to the default, but a packaged font that fails to load
 * ends the search with its error.
 */
#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "fontpkg/normalize.h"
#include "i18n/locale.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {

namespace {

// Changes A to Z only, byte by byte, so the bytes of non-ASCII characters pass through intact.
std::string trimmedLower(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The indexes do not rise with weight throughout: regular is 0, below thin at 1.
int weightIndex(const std::string& w) {
  if (w == "100" || w == "thin") return 1;
  if (w == "200" || w == "extralight" || w == "extra-light") return 2;
  if (w == "300" || w == "light") return 3;
  if (w == "500" || w == "medium") return 4;
  if (w == "600" || w == "semibold" || w == "semi-bold") return 5;
  if (w == "700" || w == "bold") return 6;
  if (w == "800" || w == "extrabold" || w == "extra-bold") return 7;
  if (w == "900" || w == "black" || w == "heavy") return 8;
  return 0;
}

}  // namespace

canvas::FontStyle fontStyleFor(const models::Style& style) {
  int v = weightIndex(trimmedLower(style.FontWeight));
  const std::string slant = trimmedLower(style.FontStyle);
  // The weight uses values 0 to 8, so the bit cannot collide with it: bold italic is 6 | 256 =
  // 262.
  if (slant == "italic" || slant == "oblique") v |= 256;
  return canvas::FontStyle(v);
}

std::string Renderer::defaultFamilyName() const { return tmpl::DefaultFontFamilyForLocale(language); }

std::string Renderer::packagedRef(std::string_view family, std::string_view ref) const {
  // The default ref is returned without looking it up, so one the bundle lacks fails at load
  // instead of falling back.
  if (family.empty()) return defaultFontRef;
  if (ref.empty() || !fonts) return "";
  const fontpkg::Binding* b = fonts->FindBinding(ref);
  if (b == nullptr) return "";
  // Both names are normalised, so "brand-sans" still matches a binding requested as "Brand Sans".
  if (fontpkg::NormalizeName(b->requested) != fontpkg::NormalizeName(family)) return "";
  return std::string(ref);
}

base::Result<FontFamilyPtr> Renderer::fontFor(const models::Style& style) const {
  if (families == nullptr) return base::Unexpected(base::Error("failed to load font: no PDF service"));
  const std::string family(base::TrimASCIISpace(style.FontFamily));
  if (fonts) {
    const std::string ref = packagedRef(family, style.FontRef);
    if (!ref.empty()) return families->packagedFontFamily(fonts, ref);
  }
  // The locale's default family is named only when it is needed: this
  // runs for every element of every page.
  const std::string name = family.empty() ? defaultFamilyName() : family;
  auto got = families->GetFontFamily(name);
  if (got) return got;
  const std::string fallback = defaultFamilyName();
  // The default itself just failed, so a second lookup would only repeat the work.
  if (name == fallback) return base::Unexpected(base::Errorf("failed to load font: %w", got.error()));
  auto def = families->GetFontFamily(fallback);
  if (!def) return base::Unexpected(base::Errorf("failed to load font: %w", def.error()));
  return def;
}

base::Result<FontFamilyPtr> Renderer::defaultFont() const { return fontFor(models::Style{}); }

}  // namespace folivant::pdf
