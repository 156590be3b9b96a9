/*
 * Lets templates share font bundles through a cache bounded in bytes. Bundles come in under a
 * template's ID or a prefixed external id. They go out in two ways: whole, to a template that has
 * no bundle, or ref by ref, merged into a template whose elements use fonts it lacks. The
 * Repository methods that read the cache hold its lock just long enough to copy pointers out;
 * merging then runs on that copy, outside the lock.
 */
#include "template/font_cache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/bytes.h"
#include "fontpkg/normalize.h"
#include "template/package_fonts.h"
#include "template/repository.h"

namespace folivant::tmpl {

std::string externalFontCacheKey(std::string_view id) {
  return std::string(kExternalFontKeyPrefix) + std::string(id);
}

// ---- the cache --------------------------------------------------------------

void PortableFontCache::Remember(const std::string& key, const fontpkg::BundlePtr& bundle) {
  if (!bundle) return;
  const int64_t size = bundle->ByteSize();
  if (size > kMaxPortableFontBytes) return;  // never cached; an older entry stays
  // Dropped before the loop so that the key's own old bytes do not push out other entries. Example
  // with 40 MiB under a and 20 under b: adding 30 under c would give 90, over 64, so a goes and
  // the total ends at 50.
  Forget(key);
  while (size + bytes_ > kMaxPortableFontBytes && !order_.empty()) {
    std::string oldest = order_.front();
    Forget(oldest);
  }
  fonts_[key] = bundle;
  order_.push_back(key);
  bytes_ += size;
}

void PortableFontCache::Forget(const std::string& key) {
  auto it = fonts_.find(key);
  if (it == fonts_.end()) return;
  // The size is measured again here, not stored, and must equal what Remember added; that holds
  // because bundles are immutable. fonts_, order_ and bytes_ must change together.
  bytes_ -= fontpkg::BundleByteSize(it->second);
  fonts_.erase(it);
  auto pos = std::find(order_.begin(), order_.end(), key);
  if (pos != order_.end()) order_.erase(pos);
}

fontpkg::BundlePtr PortableFontCache::Find(std::string_view key) const {
  auto it = fonts_.find(key);
  return it == fonts_.end() ? nullptr : it->second;
}

std::vector<std::pair<std::string, fontpkg::BundlePtr>> PortableFontCache::Snapshot() const {
  // std::map iterates its keys in ascending byte order already.
  return {fonts_.begin(), fonts_.end()};
}

// ---- binding element references ----------------------------------------------

namespace {

std::string trimSpace(std::string_view s) {
  auto isSpace = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

bool sameFamily(std::string_view a, std::string_view b) {
  return fontpkg::NormalizeName(a) == fontpkg::NormalizeName(b);
}

}  // namespace

base::Status bindReferencedFonts(Template* t,
                                 const std::vector<std::pair<std::string, fontpkg::BundlePtr>>& snapshot) {
  if (t == nullptr) return base::Ok();
  // The list is extended as a copy and the bundle through a local pointer; both are stored in *t
  // only after the last element, so an early error return changes nothing.
  std::vector<fontpkg::Binding> fonts = t->Fonts;
  std::map<std::string, std::size_t> byRef;  // ref -> position in `fonts` (first wins)
  for (std::size_t i = 0; i < fonts.size(); ++i) byRef.emplace(fonts[i].ref, i);
  auto append = [&](const fontpkg::Binding& b) {
    if (byRef.contains(b.ref)) return;
    byRef.emplace(b.ref, fonts.size());
    fonts.push_back(b);
  };
  fontpkg::BundlePtr current = t->FontBundle();

  for (const models::Page& page : t->Pages) {
    for (const models::Element& el : page.Elements) {
      const std::string& ref = el.Style.FontRef;
      const std::string family = trimSpace(el.Style.FontFamily);
      if (ref.empty() || family.empty()) continue;
      if (auto listed = byRef.find(ref); listed != byRef.end()) {
        // A ref listed for the same family goes on, since the bundle may still lack its binding.
        if (!sameFamily(fonts[listed->second].requested, family)) continue;
      }
      // current grows with each merge, so a second element with the same ref and family is settled
      // here without another merge.
      if (const fontpkg::Binding* own = current ? current->FindBinding(ref) : nullptr;
          own != nullptr && sameFamily(own->requested, family)) {
        append(*own);
        continue;
      }
      fontpkg::BundlePtr source;
      for (const auto& [key, bundle] : snapshot) {
        const fontpkg::Binding* b = bundle ? bundle->FindBinding(ref) : nullptr;
        if (b != nullptr && sameFamily(b->requested, family)) {
          source = bundle;
          break;
        }
      }
      if (!source) {
        return base::Errorf(
            "%w: element %q needs the exact font %q; reopen its source document and copy it again",
            ErrPackageFontMissing, el.ID, family);
      }
      // Takes over just this ref from the source, with the cache's byte limit passed to the merge.
      auto merged = fontpkg::MergeBindingsFrom(current, source, {ref}, kMaxPortableFontBytes);
      if (!merged) return base::Errorf("element %q font %q: %w", el.ID, family, merged.error());
      for (const fontpkg::Binding& b : merged->added) append(b);
      current = merged->bundle;
    }
  }
  t->SetFontBundle(std::move(current));
  t->Fonts = std::move(fonts);
  return base::Ok();
}

// ---- the store's side ----------------------------------------------------------

void Repository::rememberPortableFonts(const Template& t) {
  if (t.Builtin || !t.FontBundle()) return;
  rememberFontsUnder(t.ID, t.FontBundle());
}

void Repository::rememberFontsUnder(const std::string& key, const fontpkg::BundlePtr& bundle) {
  // ByteSize walks the bundle's files: outside the lock.
  if (fontpkg::BundleByteSize(bundle) > kMaxPortableFontBytes) return;
  std::unique_lock lock(mu);
  portable.Remember(key, bundle);
}

void Repository::forgetPortableFontsLocked(const std::string& key) { portable.Forget(key); }

void Repository::attachPortableFonts(Template& t) const {
  // A bundle the template already holds wins over the cached one.
  if (t.FontBundle()) return;
  fontpkg::BundlePtr cached;
  {
    // Readers share the lock; the pointer copied here keeps the bundle alive even if the cache
    // drops it right afterwards.
    std::shared_lock lock(mu);
    cached = portable.Find(t.ID);
  }
  if (cached) t.SetFontBundle(std::move(cached));
}

void Repository::RememberExternalFonts(std::string_view id, const fontpkg::BundlePtr& bundle) {
  if (id.empty() || !bundle) return;
  // The prefix keeps an external id apart from a template with the same ID, so neither replaces
  // the other's bundle.
  rememberFontsUnder(externalFontCacheKey(id), bundle);
}

base::Status Repository::AttachReferencedFonts(Template* t) const {
  if (t == nullptr) return base::Ok();
  std::vector<std::pair<std::string, fontpkg::BundlePtr>> snapshot;
  {
    std::shared_lock lock(mu);
    snapshot = portable.Snapshot();
  }
  return bindReferencedFonts(t, snapshot);
}

}  // namespace folivant::tmpl
