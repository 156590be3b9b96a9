/*
 * Collects embedded font programs from imported documents and later binds them into templates
 * whose elements name them. cache() fills the table under the exclusive lock; bind() reads it
 * under the shared one. bind() works in two phases: it first builds the new package and a list of
 * changes on the side, then writes them to the template once nothing can fail any more. That order
 * is what leaves the template unchanged on an error.
 */
#include "app/internal/imported_fonts.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "base/utf8.h"
#include "document/document.h"
#include "fontpkg/builder.h"
#include "fontpkg/bundle.h"
#include "fontpkg/normalize.h"
#include "template/template.h"

namespace folivant::app::internal {

namespace {
constexpr std::string_view kImportedFontPrefix = "FolivantPDF-";
}

void ImportedFonts::cache(const document::Document* doc) {
  if (doc == nullptr) return;
  std::unique_lock<std::shared_mutex> lock(mu_);
  for (const auto& [key, ref] : doc->fonts) {
    if (!key.starts_with(kImportedFontPrefix) || ref.asset_ref.empty()) continue;
    auto asset = doc->assets.find(ref.asset_ref);
    // An entry without a usable program is skipped here, so bind() never meets an empty one.
    if (asset == doc->assets.end() || asset->second.type != "font" || asset->second.embedded.empty()) continue;
    // Copies the bytes, so the document may go away afterwards; a later import with the same key
    // replaces them.
    programs_[key] = asset->second.embedded;
  }
}

base::Status ImportedFonts::bind(tmpl::Template* t) const {
  if (t == nullptr) return base::Ok();
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (programs_.empty()) return base::Ok();

  fontpkg::Builder builder;
  std::map<std::string, std::string> refByFamily;
  struct Change {
    std::size_t page, element;
    std::string ref;
  };
  std::vector<Change> changes;
  const fontpkg::BundlePtr& current = t->FontBundle();
  for (std::size_t p = 0; p < t->Pages.size(); ++p) {
    const auto& elements = t->Pages[p].Elements;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      std::string family(base::TrimSpace(elements[e].Style.FontFamily));
      // The trimmed name must match the key exactly, letter case included.
      auto held = programs_.find(family);
      if (held == programs_.end()) continue;
      if (current) {
        const fontpkg::Binding* bound = current->FindBinding(elements[e].Style.FontRef);
        // The element already points at a binding requested under this family, so binding again
        // has nothing to add.
        if (bound != nullptr && fontpkg::NormalizeName(bound->requested) == fontpkg::NormalizeName(family)) continue;
      }
      // Each family goes to the builder once per call; three elements naming it share one ref.
      auto known = refByFamily.find(family);
      std::string ref;
      if (known != refByFamily.end()) {
        ref = known->second;
      } else {
        auto binding = builder.BindData(family, held->second);
        if (!binding) return base::Unexpected(base::Errorf("bind imported font %q: %w", family, binding.error()));
        ref = binding->ref;
        refByFamily[family] = ref;
      }
      changes.push_back({p, e, ref});
    }
  }
  // Nothing new was bound, so the list of changes is empty too.
  if (builder.Empty()) return base::Ok();
  auto built = builder.Bundle();
  if (!built) return base::Unexpected(base::Errorf("validate imported fonts: %w", built.error()));

  std::vector<fontpkg::Binding> fonts = t->Fonts;
  std::set<std::string> refs;
  // Refs already listed in the template are collected first, so that neither branch below adds a
  // second entry for one of them.
  for (const auto& b : fonts) refs.insert(b.ref);
  fontpkg::BundlePtr bundle;
  if (current) {
    std::vector<std::string> wanted;
    for (const auto& [family, ref] : refByFamily) wanted.push_back(ref);
    // Sorting brings equal refs together, which unique() needs to drop the repeats.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto merged = fontpkg::MergeBindingsFrom(current, *built, wanted, fontpkg::kMaxBundleBytes);
    if (!merged) return base::Unexpected(base::Errorf("merge imported fonts: %w", merged.error()));
    for (const auto& b : merged->added) {
      if (refs.insert(b.ref).second) fonts.push_back(b);
    }
    bundle = merged->bundle;
  } else {
    for (const auto& b : builder.Bindings()) {
      if (refs.insert(b.ref).second) fonts.push_back(b);
    }
    bundle = *built;
  }
  // From here on nothing returns an error. The saved page and element indexes still hold, as no
  // page or element was added or removed since the scan.
  for (const Change& c : changes) t->Pages[c.page].Elements[c.element].Style.FontRef = c.ref;
  t->Fonts = std::move(fonts);
  t->SetFontBundle(std::move(bundle));
  return base::Ok();
}

}  // namespace folivant::app::internal
