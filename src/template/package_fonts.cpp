// Font packing on write, font binding on read, and the portable-font check.
#include "template/package_fonts.h"

#include <algorithm>
#include <optional>

#include "base/fmt.h"
#include "base/json.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "fontpkg/normalize.h"
#include "template/package_p.h"

namespace folivant::tmpl {

// A family that is wanted only as the locale default has no element ids, so its object carries no
// "elements" key.
std::string BlockedFont::JSON() const {
  base::Json o = base::Json::object();
  o["requested"] = Requested;
  base::SetIfNotEmpty(o, "family", Family);
  o["reason"] = Reason;
  base::SetIfNotEmpty(o, "detail", Detail);
  if (!Elements.empty()) o["elements"] = Elements;
  return base::JsonCompact(o);
}

// Names appear in the order Blocked already has. packFonts sorts the list before it builds this
// error, which keeps the message stable.
std::string FontPackagingError::Error() const {
  std::string names;
  for (std::size_t i = 0; i < Blocked.size(); ++i) {
    if (i > 0) names += ", ";
    names += Blocked[i].Requested;
  }
  return base::Sprintf("template cannot be packaged: %s could not be embedded", names);
}

namespace {

// Compares keys, not spellings: "Open Sans", "open-sans" and "OPENSANS" are one family. Two names
// that both reduce to an empty key also compare equal.
bool sameFamily(std::string_view a, std::string_view b) {
  return fontpkg::NormalizeName(a) == fontpkg::NormalizeName(b);
}

// Returns a view, so the element must outlive it and its FontFamily must not change meanwhile.
std::string_view trimmedFamily(const models::Element& e) { return base::TrimSpace(e.Style.FontFamily); }

}  // namespace

// Groups elements by family key in the order first met. The index maps a key to a position in
// usages, not to a pointer, because the vector may move its items as it grows.
std::vector<fontUsage> collectFontUsage(const Template& t, const RetainedRefs& retained) {
  std::vector<fontUsage> usages;
  std::map<std::string, std::size_t> index;
  auto add = [&](std::string_view family, std::string_view id) {
    std::string_view trimmed = base::TrimSpace(family);
    if (trimmed.empty()) return;
    std::string key = fontpkg::NormalizeName(trimmed);
    // A name such as "!!" has text but no key, so nothing could look it up later; it is left out
    // and not resolved.
    if (key.empty()) return;
    auto it = index.find(key);
    if (it == index.end()) {
      // Read before the push_back, the size is the position the new usage is about to take.
      index[key] = usages.size();
      usages.push_back(fontUsage{std::string(trimmed), {}});
      if (!id.empty()) usages.back().elements.emplace_back(id);
    } else if (!id.empty()) {
      usages[it->second].elements.emplace_back(id);
    }
  };
  // Added first and without an id, so the default heads the list even when no element names it. An
  // element using the same family later joins this entry.
  add(DefaultFontFamilyForLocale(t.Locale), "");
  for (std::size_t p = 0; p < t.Pages.size(); ++p) {
    for (std::size_t k = 0; k < t.Pages[p].Elements.size(); ++k) {
      // Elements that keep an exact font need no lookup by name. The bounds checks let a caller
      // pass a shorter or empty table.
      if (p < retained.size() && k < retained[p].size() && !retained[p][k].empty()) continue;
      const models::Element& e = t.Pages[p].Elements[k];
      add(e.Style.FontFamily, e.ID);
    }
  }
  return usages;
}

// Works in a fixed order: choose the exact fonts to keep, resolve the remaining families, report
// blocked ones together, add the kept fonts, then rewrite a copy. The caller's template is not
// changed.
base::Result<PackedFonts> packFonts(const Template& t, const FontPackBuilderFactory& newBuilder) {
  const fontpkg::BundlePtr& bundle = t.FontBundle();

  // 1. Elements that keep their exact font.
  RetainedRefs retained(t.Pages.size());
  for (std::size_t p = 0; p < t.Pages.size(); ++p) {
    // The table gets the same shape as the pages, so later steps index it by p and k without
    // checks.
    retained[p].resize(t.Pages[p].Elements.size());
    for (std::size_t k = 0; k < t.Pages[p].Elements.size(); ++k) {
      const models::Element& e = t.Pages[p].Elements[k];
      std::string_view family = trimmedFamily(e);
      if (e.Style.FontRef.empty() || family.empty()) continue;
      auto [binding, found] = fontpkg::BundleBinding(bundle, e.Style.FontRef);
      if (found) {
        // A ref the bundle holds for another family is not kept; the element is then resolved by
        // its family name like one without a ref.
        if (sameFamily(binding.requested, family)) retained[p][k] = e.Style.FontRef;
        continue;
      }
      // The bundle does not know this ref. If t.Fonts lists it for another family, the element
      // changed family after binding and the ref can be dropped. Otherwise the exact font is lost,
      // and failing here prevents a silent substitute.
      bool stale = false;
      for (const fontpkg::Binding& b : t.Fonts) {
        if (b.ref == e.Style.FontRef && !sameFamily(b.requested, family)) stale = true;
      }
      if (!stale) {
        return base::Errorf(
            "%w: element %q needs the exact font %q; reopen its source document and copy it again",
            ErrPackageFontMissing, e.ID, family);
      }
    }
  }

  // 2-5. Every family used, the default first.
  std::vector<fontUsage> usages = collectFontUsage(t, retained);
  fontpkg::Builder builder = newBuilder();
  std::map<std::string, std::string> refByKey;
  std::vector<BlockedFont> blocked;
  const std::string defaultFamily = DefaultFontFamilyForLocale(t.Locale);
  for (const fontUsage& u : usages) {
    std::optional<fontpkg::Binding> bound;
    // The stored default ref counts only while it still requests the locale's default family.
    // After a change from "en" to "ja", a ref requesting Helvetica is passed over and Noto Sans JP
    // is resolved by name.
    if (sameFamily(u.family, defaultFamily) && !t.DefaultFontRef.empty()) {
      auto [b, found] = fontpkg::BundleBinding(bundle, t.DefaultFontRef);
      if (found && sameFamily(b.requested, defaultFamily)) {
        FV_ASSIGN_OR_RETURN(bound, builder.BindBundleRef(t.DefaultFontRef, bundle));
      }
    }
    if (!bound) {
      // Fonts in the template's bundle are tried before the builder's own lookup below. An empty
      // result means not found and moves on; an error ends packing.
      FV_ASSIGN_OR_RETURN(bound, builder.BindBundle(u.family, bundle));
    }
    if (!bound) {
      auto b = builder.Bind(u.family);
      if (!b) {
        // Only a blocked font is collected, so one run reports all such families. Another kind of
        // error returns at once.
        if (const auto* why = base::As<fontpkg::BlockedError>(b.error())) {
          blocked.push_back(BlockedFont{u.family, why->Family, why->Reason, why->Detail, u.elements});
          continue;
        }
        return base::Unexpected(b.error());
      }
      bound = std::move(*b);
    }
    refByKey[fontpkg::NormalizeName(u.family)] = bound->ref;
  }
  if (!blocked.empty()) {
    // Byte order puts uppercase before lowercase, so "B Serif" sorts ahead of "a-sans".
    std::stable_sort(blocked.begin(), blocked.end(),
                     [](const BlockedFont& a, const BlockedFont& b) { return a.Requested < b.Requested; });
    return base::Unexpected(base::MakeTyped(FontPackagingError{std::move(blocked)}));
  }

  // 6. The exact fonts kept.
  for (std::size_t p = 0; p < t.Pages.size(); ++p) {
    for (std::size_t k = 0; k < t.Pages[p].Elements.size(); ++k) {
      const std::string& ref = retained[p][k];
      if (ref.empty()) continue;
      const std::string& id = t.Pages[p].Elements[k].ID;
      auto bound = builder.BindBundleRef(ref, bundle);
      if (!bound) return base::Errorf("element %q font: %w", id, bound.error());
      // The call can succeed and still hold no binding; that is treated as a missing font, since a
      // kept ref must end up in the package.
      if (!bound->has_value()) {
        return base::Errorf("%w: element %q binds font %q", ErrPackageFontMissing, id, ref);
      }
    }
  }

  // 7. The rewritten copy.
  PackedFonts out{t, builder.Manifest(), builder.Blobs()};
  // Replaces the source's list, so stale bindings do not travel into the package.
  out.t.Fonts = builder.Bindings();
  auto keyRef = [&](std::string_view family) -> std::string {
    std::string key = fontpkg::NormalizeName(base::TrimSpace(family));
    // A family without a key gets an empty ref, which also clears an old one from the copied
    // element.
    if (key.empty()) return "";
    auto it = refByKey.find(key);
    return it == refByKey.end() ? "" : it->second;
  };
  out.t.DefaultFontRef = keyRef(defaultFamily);
  for (std::size_t p = 0; p < out.t.Pages.size(); ++p) {
    for (std::size_t k = 0; k < out.t.Pages[p].Elements.size(); ++k) {
      models::Element& e = out.t.Pages[p].Elements[k];
      // A kept exact ref wins over the one resolved by family name.
      e.Style.FontRef = !retained[p][k].empty() ? retained[p][k] : keyRef(e.Style.FontFamily);
    }
  }
  return out;
}

// The bundle is installed last, so a failed check leaves the template's previous bundle in place.
base::Status bindFonts(Template& t, const fontpkg::Manifest& manifest,
                       const fontpkg::BundleFileReader& read) {
  FV_ASSIGN_OR_RETURN(fontpkg::BundlePtr bundle, fontpkg::NewBundle(manifest, t.Fonts, read));
  for (const models::Page& page : t.Pages) {
    for (const models::Element& e : page.Elements) {
      if (e.Style.FontRef.empty()) continue;
      // Only the presence of the ref is checked here. Whether its binding requests the element's
      // family is left to ValidatePortableFonts.
      if (!fontpkg::BundleBinding(bundle, e.Style.FontRef).second) {
        return base::Errorf("%w: element %q binds font %q", ErrPackageFontMissing, e.ID, e.Style.FontRef);
      }
    }
  }
  if (!t.DefaultFontRef.empty() && !fontpkg::BundleBinding(bundle, t.DefaultFontRef).second) {
    return base::Errorf("%w: the default font %q", ErrPackageFontMissing, t.DefaultFontRef);
  }
  t.SetFontBundle(std::move(bundle));
  return base::Ok();
}

base::Status readPackagedFonts(Template& t, PackageEntries& entries, const ProgressFunc& progress) {
  if (entries.Find("fonts.json") != nullptr) {
    FV_ASSIGN_OR_RETURN(std::string text, readPackageEntry(entries, "fonts.json"));
    auto manifest = fontpkg::ParseManifestJSON(text);
    if (!manifest) return base::Errorf("failed to parse %s: %w", "fonts.json", manifest.error());
    const int64_t total = static_cast<int64_t>(manifest->faces.size());
    if (progress) progress("fonts", 0, total);
    int64_t count = 0;
    auto read = [&](std::string_view path, int64_t size) -> base::Result<fontpkg::FileBytes> {
      if (path.substr(0, 6) != "fonts/") return base::Errorf("font %q points outside %s", path, "fonts/");
      const PackageEntries::Ref* ref = entries.Find(path);
      if (ref == nullptr) return base::Errorf("%w: %s", ErrPackageFontMissing, path);
      // Compares the size from the archive's directory before the entry is read, so a mismatch is
      // refused without unpacking it. A negative declared size turns into a huge unsigned number
      // and fails too.
      if (ref->info.size != static_cast<uint64_t>(size)) {
        return base::Errorf("font %q is %d bytes, the manifest declares %d", path, ref->info.size, size);
      }
      FV_ASSIGN_OR_RETURN(std::string bytes, readPackageEntry(entries, path));
      ++count;
      if (progress) progress("fonts", count, total);
      return std::make_shared<const std::string>(std::move(bytes));
    };
    return bindFonts(t, *manifest, read);
  }
  // Without "fonts.json" the template is accepted only if it lists no bindings and makes no refs;
  // it then gets no bundle here.
  bool refs = !t.Fonts.empty() || !t.DefaultFontRef.empty();
  for (const models::Page& page : t.Pages) {
    for (const models::Element& e : page.Elements) refs = refs || !e.Style.FontRef.empty();
  }
  if (refs) return base::Errorf("%w: %s is missing", ErrPackageFontMissing, "fonts.json");
  return base::Ok();
}

base::Status ValidatePortableFonts(const Template& t) {
  const fontpkg::BundlePtr& bundle = t.FontBundle();
  if (!bundle || t.DefaultFontRef.empty()) {
    return base::Errorf("%w: portable font package is required", ErrPackageFontMissing);
  }
  auto [def, found] = fontpkg::BundleBinding(bundle, t.DefaultFontRef);
  // Tested against the current locale, so changing the locale after reading can invalidate a
  // default that was right before.
  if (!found || !sameFamily(def.requested, DefaultFontFamilyForLocale(t.Locale))) {
    return base::Errorf("%w: default font binding is invalid", ErrPackageFontMissing);
  }
  for (const models::Page& page : t.Pages) {
    for (const models::Element& e : page.Elements) {
      std::string_view family = trimmedFamily(e);
      if (family.empty()) continue;
      auto [b, ok] = fontpkg::BundleBinding(bundle, e.Style.FontRef);
      // The default font does not stand in for an element's own: its ref must lead to a binding
      // that requests its family.
      if (!ok || !sameFamily(b.requested, family)) {
        return base::Errorf("%w: element %q has no exact binding for %q", ErrPackageFontMissing, e.ID,
                            family);
      }
    }
  }
  return base::Ok();
}

}  // namespace folivant::tmpl
