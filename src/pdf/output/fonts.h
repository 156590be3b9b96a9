// Export font resolution: from a requested family (a font stack such as
// "Foo, DejaVu Sans, sans-serif") to a drawable FontFamily, and the records
// that report how a request was satisfied.
//
// Installed fonts are packaged in a throw-away font package and loaded back
// (`ResolveFont`), so every face drawn has passed the package builder's
// checks (embedding permission, a regular face) before any page is drawn.
// Fonts packaged with a template load through `loadBoundFontFamily`.
//
//   FontResolution r = ResolveFont("Foo, DejaVu Sans");
//   r.Family->Name() == "DejaVu Sans";
//   r.Report->Level == "substituted";
//
// Thread safety: ResolveFont and loadBoundFontFamily keep no state (a fresh
// builder per call) and may run on any thread; the records are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"
#include "pdf/render/renderer.h"

namespace folivant::fontpkg {
class FontIndex;
}

namespace folivant::pdf {

// "substituted": another family of the stack or substitution list was used;
// "missing": nothing embeddable could be found or loaded (export blocked).
using FontSubstitutionLevel = std::string;
inline constexpr std::string_view kFontSubstituted = "substituted";
inline constexpr std::string_view kFontMissing = "missing";

// One use of a family. JSON "pageIndex", "elementId", "elementName".
struct FontUsage {
  int64_t PageIndex = 0;
  std::string ElementID;    // empty for the header, footer and template default font
  std::string ElementName;  // or "Page header", "Page footer", "Template default font"

  friend bool operator==(const FontUsage&, const FontUsage&) = default;
};

// One finding for one requested family. JSON "requested", "resolved",
// "level", "message", "affectedElements" (left out when empty).
struct FontSubstitution {
  std::string Requested;
  std::string Resolved;  // empty for "missing"
  FontSubstitutionLevel Level;
  std::string Message;
  std::vector<FontUsage> AffectedElements;

  friend bool operator==(const FontSubstitution&, const FontSubstitution&) = default;
};

// The findings as compact-ready JSON text helpers (fvdev, the shell).
std::string FontSubstitutionJSON(const FontSubstitution& s);
std::string FontSubstitutionsJSON(const std::vector<FontSubstitution>& list);

// Blocks an export: every entry is "missing", in the check's order. Find it
// with base::As<ExportFontError>(err).
struct ExportFontError {
  std::vector<FontSubstitution> Warnings;

  // "PDF export blocked: %s would not render with its requested font;
  // restore the source font or select an available font" with the quoted
  // names joined by ", "; "PDF export has unresolved fonts" without any.
  std::string Error() const;
};

// The answer of ResolveFont; exactly one of: Family alone (the request
// itself); Family and a "substituted" Report; a "missing" Report and Err.
struct FontResolution {
  FontFamilyPtr Family;
  std::optional<FontSubstitution> Report;
  std::optional<base::Error> Err;
};

// Resolves a requested family name (blanks at both ends ignored) against
// the process-wide system font index, or against `index`. Errors: "font not
// found: %s" (no family named), the builder's error (nothing packageable),
// "font could not be loaded: %s: %w".
FontResolution ResolveFont(std::string_view name);
FontResolution ResolveFont(fontpkg::FontIndex& index, std::string_view name);

// The family of one binding: named after its family, one font per style key
// it has (regular 0, bold 6, italic 256, bold-italic 262); the regular face's
// variations are set on the family. Errors: the bundle's face error
// unchanged, or "font %q (%s) could not be loaded: %w".
[[nodiscard]] base::Result<FontFamilyPtr> loadBoundFontFamily(const fontpkg::BundlePtr& bundle,
                                                               const fontpkg::Binding& binding);

// The engine's style of a package style key; -1 for an unknown key.
int fontStyleOfKey(std::string_view key);

}  // namespace folivant::pdf
