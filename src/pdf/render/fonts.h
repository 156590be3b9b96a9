// Fonts for drawing: from a requested family (a font stack such as
// "Foo, DejaVu Sans, sans-serif") to a drawable FontFamily, the records that
// report how a request was satisfied, the font family cache the renderer
// draws from (FontFamilies), and the template font check.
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
//   FontFamilies families;              // over the system font index
//   Renderer r = Renderer(&families).forTemplate(tmpl);
//   FV_TRY(families.ValidateExportFonts(tmpl));
//
// Thread safety: ResolveFont and loadBoundFontFamily keep no state (a fresh
// builder per call) and may run on any thread; the records are plain values.
// One FontFamilies is shared by every caller. Each thread remembers the
// families it found (see ThreadTables), so a name found before takes no
// lock; other lookups that hit take the lock for reading only; a miss takes
// it for writing and looks again before loading, so each name is resolved
// at most once at a time. The lock is always taken before the font index's
// own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "canvas/font.h"
#include "fontpkg/manifest.h"
#include "models/element.h"
#include "pdf/render/thread_tables.h"

namespace folivant::fontpkg {
class FontIndex;
}
namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

// A loaded font family, shared read-only by every drawing that uses it.
using FontFamilyPtr = std::shared_ptr<const canvas::FontFamily>;

// Cache keys of packaged families: this prefix and the binding ref.
inline constexpr std::string_view kPackagedFontKeyPrefix = "folv:font/";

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
// The list as a JSON value, which FontSubstitutionsJSON writes as text.
nlohmann::ordered_json FontSubstitutionsToJson(const std::vector<FontSubstitution>& list);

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

// The drawing engine's style of the style's `font_weight` and `font_style`
// (trimmed, any case): weight words and numbers 100..900 to the weight
// indexes 1..8 (400, empty and unknown words regular 0), plus the italic bit
// 256 for "italic" or "oblique".
canvas::FontStyle fontStyleFor(const models::Style& style);

// The font family cache: families shared by every drawing, with how each
// request was satisfied, and the template font check on top of it.
class FontFamilies {
 public:
  // Families resolve against `index`; null: the process-wide system index.
  // The index must outlive the cache.
  explicit FontFamilies(fontpkg::FontIndex* index = nullptr);
  FontFamilies(const FontFamilies&) = delete;
  FontFamilies& operator=(const FontFamilies&) = delete;

  // The family of a requested name (cached under the name exactly as
  // given), or the resolution's error (not cached; its report is kept).
  // The calling thread remembers the last kThreadFamilies families it
  // found, until RefreshSystemFonts or the cache's end.
  [[nodiscard]] base::Result<FontFamilyPtr> GetFontFamily(std::string_view name);
  // The family of a template package's binding, cached under "folv:font/" +
  // ref. Errors: ErrPackagedFaceMissing wrapped as "%w: %s" with the ref when
  // the bundle is null or lacks the binding; the loader's error.
  [[nodiscard]] base::Result<FontFamilyPtr> packagedFontFamily(const fontpkg::BundlePtr& bundle,
                                                               std::string_view ref);
  // Rebuilds the system font index, forgets cached system families (packaged
  // ones stay) and every recorded substitution; returns the portable system
  // families.
  std::vector<std::string> RefreshSystemFonts();
  // Every recorded substitution, sorted by Requested (byte order).
  std::vector<FontSubstitution> FontSubstitutions() const;

  // The export check and the package check (portable): one record per
  // requested family that would not render as requested, sorted by
  // Requested; never fails.
  std::vector<FontSubstitution> CheckTemplateFonts(const tmpl::Template* t);
  std::vector<FontSubstitution> CheckPortableTemplateFonts(const tmpl::Template* t);
  std::vector<FontSubstitution> checkTemplateFonts(const tmpl::Template* t, bool portable);
  // Fails with an ExportFontError carrying every "missing" record of the
  // export check; success when there is none.
  [[nodiscard]] base::Status ValidateExportFonts(const tmpl::Template& t);

  fontpkg::FontIndex& FontIndex() const { return *index_; }

  static constexpr std::size_t kThreadFamilies = 32;

 private:
  // The families one thread found, by cache key, as of a generation of
  // the cache (a refresh starts the next).
  struct threadFound {
    uint64_t generation = 0;
    std::vector<std::pair<std::string, FontFamilyPtr>> families;
    void clear() { families.clear(); }
  };
  // The calling thread's table, emptied first when the cache has changed
  // since the thread last used it.
  threadFound& foundHere() const;
  static const FontFamilyPtr* findIn(const threadFound& found, std::string_view key);
  static void remember(threadFound& found, std::string_view key, const FontFamilyPtr& family);

  std::map<std::string, FontFamilyPtr, std::less<>> cache_;
  std::map<std::string, FontSubstitution, std::less<>> subs_;
  mutable std::shared_mutex mu_;
  fontpkg::FontIndex* index_;
  // Changed under mu_ after the cache forgets families.
  std::atomic<uint64_t> generation_{1};
  ThreadTables<threadFound> found_;
};

}  // namespace folivant::pdf
