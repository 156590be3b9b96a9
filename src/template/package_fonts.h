// Portable template fonts: the errors of a template whose fonts are absent or
// cannot be embedded, and the check that a template read from a package
// carries every font it needs.
//
// Writing a package resolves every family the template uses (the default
// family of its locale first, then each element's font_family, compared by
// NormalizeName key) to font files and packs them; elements bound to an exact
// font (a font_ref the in-memory bundle holds for the same family) keep it.
// Reading verifies the packed files against "fonts.json" and installs them as
// the template's in-memory bundle.
//
// Thread safety: values and stateless functions.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "template/template.h"

namespace folivant::tmpl {

// Wrapped ("%w: ...") by every failure meaning that a font the template
// requires is not available; test with Is.
inline const base::Error ErrPackageFontMissing =
    base::NewSentinel("folv package is missing a font it requires");

// One family that cannot be packed.
struct BlockedFont {
  std::string Requested;              // the family as the template uses it
  std::string Family;                 // the family the resolver tried; may be empty
  std::string Reason;                 // "missing", "embedding-restricted", ...
  std::string Detail;                 // may be empty
  std::vector<std::string> Elements;  // ids of the elements using it

  // {"requested","family"?,"reason","detail"?,"elements"?}
  std::string JSON() const;
};

// Families that cannot be embedded, in ascending byte order of Requested.
// Carried as the typed detail of its error (find it with As).
struct FontPackagingError {
  std::vector<BlockedFont> Blocked;

  // "template cannot be packaged: A, B could not be embedded"
  std::string Error() const;
};

// Checks that t carries its default font and every element's exact font:
// a bundle, a default binding requesting DefaultFontFamilyForLocale(locale)
// and, for each element with a font_family, a binding under its font_ref
// requesting that family. Errors (all wrapping ErrPackageFontMissing):
// "%w: portable font package is required", "%w: default font binding is
// invalid", "%w: element %q has no exact binding for %q".
[[nodiscard]] base::Status ValidatePortableFonts(const Template& t);

}  // namespace folivant::tmpl
