// Export font resolution through a throw-away font package, and the loading
// of packaged bindings.
#include <climits>
#include <memory>
#include <string>

#include "base/ascii.h"
#include "base/fmt.h"
#include "base/quote.h"
#include "fontpkg/builder.h"
#include "fontpkg/index.h"
#include "fontpkg/normalize.h"
#include "fontpkg/resolve.h"
#include "pdf/render/fonts.h"

namespace folivant::pdf {

namespace {

// Fills both the report and the error and leaves Family at its default. The substitute name is
// empty because nothing was used in place of the request.
FontResolution missing(std::string requested, std::string message, base::Error err) {
  FontResolution r;
  r.Report = FontSubstitution{std::move(requested), "", std::string(kFontMissing), std::move(message), {}};
  r.Err = std::move(err);
  return r;
}

// Runs the steps shared by both ResolveFont overloads: check the name, bind it, load the bound
// faces, then compare names. Each of the first three can end in a missing result; a substitution
// is still a success, with a family and a report but no error. The builder and the stack must come
// from the same font source.
FontResolution resolveWith(fontpkg::Builder& builder, const fontpkg::StackResolution& stack, std::string_view trimmed) {
  const std::string& primary = stack.Primary;
  // There is no family name to quote here, so the message shows the trimmed request instead.
  if (primary.empty()) {
    return missing(std::string(trimmed), base::Sprintf("%q names no font family", trimmed),
                   base::Errorf("font not found: %s", trimmed));
  }
  auto binding = builder.Bind(trimmed);
  if (!binding) {
    // The cast gives null for other kinds of error, so the pointer is tested before its reason is
    // read.
    const fontpkg::BlockedError* blocked = base::As<fontpkg::BlockedError>(binding.error());
    const bool noRegular = blocked != nullptr && blocked->Reason == fontpkg::kBlockRegularFaceMissing;
    std::string message =
        noRegular ? base::Sprintf("%q has no regular face; select an available named face or install the regular cut",
                                  primary)
                  : base::Sprintf("%q has no available embeddable font file", primary);
    return missing(primary, std::move(message), binding.error());
  }
  // The lambda confines the macro's early return, so a failed bundle and a failed load both arrive
  // at the single check below.
  auto loaded = [&]() -> base::Result<FontFamilyPtr> {
    FV_ASSIGN_OR_RETURN(fontpkg::BundlePtr bundle, builder.Bundle());
    return loadBoundFontFamily(bundle, *binding);
  }();
  if (!loaded) {
    return missing(primary, base::Sprintf("%q could not be loaded from an embeddable font file", primary),
                   base::Errorf("font could not be loaded: %s: %w", trimmed, loaded.error()));
  }
  FontResolution r;
  r.Family = *loaded;
  // Names are compared in normalized form, so a difference in spelling that normalization removes
  // is not reported as a substitution.
  if (fontpkg::NormalizeName(binding->family) != fontpkg::NormalizeName(primary)) {
    r.Report = FontSubstitution{primary, binding->family, std::string(kFontSubstituted),
                                base::Sprintf("%q is not installed; %q was used instead", primary, binding->family),
                                {}};
  }
  return r;
}

}  // namespace

// The numbers add up: bold-italic is 6 + 256 = 262. loadBoundFontFamily passes the result on
// without testing for -1, so a key added to kStyleKeys needs a line here as well.
int fontStyleOfKey(std::string_view key) {
  if (key == "regular") return 0;
  if (key == "bold") return 6;
  if (key == "italic") return 256;
  if (key == "bold-italic") return 262;
  return -1;
}

FontResolution ResolveFont(std::string_view name) {
  const std::string_view trimmed = base::TrimASCIISpace(name);
  fontpkg::Builder builder;
  return resolveWith(builder, fontpkg::Resolve(trimmed), trimmed);
}

// The same index goes to the builder and to the resolver, so the family chosen is looked up among
// the fonts it was chosen from.
FontResolution ResolveFont(fontpkg::FontIndex& index, std::string_view name) {
  const std::string_view trimmed = base::TrimASCIISpace(name);
  fontpkg::Builder builder(index);
  return resolveWith(builder, fontpkg::Resolve(index, trimmed), trimmed);
}

base::Result<FontFamilyPtr> loadBoundFontFamily(const fontpkg::BundlePtr& bundle, const fontpkg::Binding& binding) {
  // Built privately and shared only when complete: a failure leaves nothing
  // half-loaded behind.
  auto family = std::make_shared<canvas::FontFamily>(binding.family);
  for (std::string_view key : fontpkg::kStyleKeys) {
    auto it = binding.faces.find(std::string(key));
    // A binding need not hold every style; absent ones are skipped and are not an error.
    if (it == binding.faces.end()) continue;
    FV_ASSIGN_OR_RETURN(fontpkg::PackagedFace face, fontpkg::BundleFace(bundle, it->second));
    if (!face.bytes) {
      return base::Unexpected(base::Errorf("%w: %s", fontpkg::ErrPackagedFaceMissing, it->second));
    }
    // The index is range-checked before the cast below, which would otherwise change a value too
    // large for int.
    if (face.face.face_index < 0 || face.face.face_index > INT_MAX) {
      return base::Unexpected(base::Errorf("font %q (%s) could not be loaded: %w", binding.family, key,
                                           base::Errorf("face index %d out of range", face.face.face_index)));
    }
    base::Status st = family->LoadFont(*face.bytes, static_cast<int>(face.face.face_index),
                                       canvas::FontStyle(fontStyleOfKey(key)));
    if (!st) {
      return base::Unexpected(base::Errorf("font %q (%s) could not be loaded: %w", binding.family, key, st.error()));
    }
    // Only the regular face supplies variations, yet they are set on the family as a whole.
    if (key == "regular" && !face.face.variations.empty()) family->SetVariations(face.face.variations);
  }
  return FontFamilyPtr(std::move(family));
}

// Requested names are quoted and joined with commas, as in "A", "B". With no warnings to list, a
// general sentence is returned so that the message is not left with a gap.
std::string ExportFontError::Error() const {
  if (Warnings.empty()) return "PDF export has unresolved fonts";
  std::string names;
  for (size_t i = 0; i < Warnings.size(); ++i) {
    if (i > 0) names += ", ";
    names += base::Quote(Warnings[i].Requested);
  }
  return base::Sprintf(
      "PDF export blocked: %s would not render with its requested font; restore the source font or select an "
      "available font",
      names);
}

}  // namespace folivant::pdf
