// The service's font family cache. Lookups that hit take fontMu for reading
// only; a miss takes it for writing and looks again before loading, so each
// name is resolved at most once at a time. fontMu is always taken before the
// font index's own lock.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "applog/applog.h"
#include "fontpkg/builder.h"
#include "fontpkg/index.h"
#include "pdf/output/service.h"

namespace folivant::pdf {

FontResolution Service::resolve(std::string_view name) { return ResolveFont(*index_, name); }

// Failures are not stored in fontCache_, so a name that failed is resolved afresh on the next
// call; only its report stays in fontSubs_.
base::Result<FontFamilyPtr> Service::GetFontFamily(std::string_view name) {
  {
    std::shared_lock lock(fontMu_);
    if (auto it = fontCache_.find(name); it != fontCache_.end()) {
      // Taken while the lock is held: once it is released, RefreshSystemFonts may erase the entry
      // and invalidate the iterator.
      FontFamilyPtr family = it->second;
      lock.unlock();
      applog::StartDebug("font.resolve", {{"cache_hit", true}})();
      return family;
    }
  }
  std::unique_lock lock(fontMu_);
  // Another thread may have loaded the name between the release of the read lock and this one.
  if (auto it = fontCache_.find(name); it != fontCache_.end()) {
    applog::StartDebug("font.resolve", {{"cache_hit", true}})();
    return it->second;
  }
  const applog::DebugDone done = applog::StartDebug("font.resolve", {{"cache_hit", false}});
  FontResolution r = resolve(name);
  // fontSubs_ mirrors the latest resolution of each name: a report replaces the old one, and a
  // clean result removes it. It is updated before the error check, so a "missing" report is kept
  // too.
  if (r.Report) {
    fontSubs_[std::string(name)] = *r.Report;
    DebugLog("[Fonts] %s", r.Report->Message);
  } else if (auto it = fontSubs_.find(name); it != fontSubs_.end()) {
    fontSubs_.erase(it);
  }
  if (r.Err || !r.Family) {
    done();
    return base::Unexpected(r.Err ? *r.Err : base::Errorf("font not found: %s", name));
  }
  fontCache_.emplace(std::string(name), r.Family);
  done();
  return r.Family;
}

base::Result<FontFamilyPtr> Service::packagedFontFamily(const fontpkg::BundlePtr& bundle, std::string_view ref) {
  const std::string key = std::string(kPackagedFontKeyPrefix) + std::string(ref);
  {
    std::shared_lock lock(fontMu_);
    if (auto it = fontCache_.find(key); it != fontCache_.end()) return it->second;
  }
  std::unique_lock lock(fontMu_);
  if (auto it = fontCache_.find(key); it != fontCache_.end()) return it->second;
  const fontpkg::Binding* binding = bundle ? bundle->FindBinding(ref) : nullptr;
  if (binding == nullptr) {
    return base::Unexpected(base::Errorf("%w: %s", fontpkg::ErrPackagedFaceMissing, ref));
  }
  // A failed load returns here with nothing cached, so the next call tries again.
  FV_ASSIGN_OR_RETURN(FontFamilyPtr family, loadBoundFontFamily(bundle, *binding));
  fontCache_.emplace(key, family);
  return family;
}

std::vector<std::string> Service::RefreshSystemFonts() {
  std::unique_lock lock(fontMu_);
  (void)index_->RefreshSystemFamilies();
  // Packaged families do not come from the system index, so they stay; the rest must be resolved
  // against the refreshed index.
  for (auto it = fontCache_.begin(); it != fontCache_.end();) {
    if (std::string_view(it->first).starts_with(kPackagedFontKeyPrefix)) {
      ++it;
    } else {
      it = fontCache_.erase(it);
    }
  }
  // Reports come back as their names are requested and resolved again.
  fontSubs_.clear();
  return fontpkg::PortableSystemFamilies(*index_);
}

std::vector<FontSubstitution> Service::FontSubstitutions() const {
  std::vector<FontSubstitution> out;
  {
    std::shared_lock lock(fontMu_);
    out.reserve(fontSubs_.size());
    for (const auto& [name, sub] : fontSubs_) out.push_back(sub);
  }
  // Sorting the copy needs no lock. Entries with equal Requested keep the map's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const FontSubstitution& a, const FontSubstitution& b) { return a.Requested < b.Requested; });
  return out;
}

}  // namespace folivant::pdf
