// The font family cache. A family the calling thread found before comes
// from the thread's own table without a lock: every element of every page
// looks its family up, and the workers of a batch taking mu_ for reading
// all write the same word. Other lookups that hit take mu_ for reading
// only; a miss takes it for writing and looks again before loading, so each
// name is resolved at most once at a time. mu_ is always taken before the
// font index's own lock.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "applog/applog.h"
#include "fontpkg/builder.h"
#include "fontpkg/index.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/fonts.h"

namespace folivant::pdf {

FontFamilies::FontFamilies(fontpkg::FontIndex* index)
    : index_(index != nullptr ? index : &fontpkg::SystemFontIndex()) {}

FontFamilies::threadFound& FontFamilies::foundHere() const {
  threadFound& found = found_.Mine();
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  if (found.generation != generation) {
    found.clear();
    found.generation = generation;
  }
  return found;
}

const FontFamilyPtr* FontFamilies::findIn(const threadFound& found, std::string_view key) {
  for (const auto& [k, family] : found.families) {
    if (k == key) return &family;
  }
  return nullptr;
}

void FontFamilies::remember(threadFound& found, std::string_view key, const FontFamilyPtr& family) {
  if (found.families.size() >= kThreadFamilies) found.families.clear();
  found.families.emplace_back(std::string(key), family);
}

base::Result<FontFamilyPtr> FontFamilies::GetFontFamily(std::string_view name) {
  threadFound& found = foundHere();
  if (const FontFamilyPtr* family = findIn(found, name)) {
    if (applog::DebugTimingsOn()) applog::StartDebug("font.resolve", {{"cache_hit", true}})();
    return *family;
  }
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(name); it != cache_.end()) {
      FontFamilyPtr family = it->second;
      lock.unlock();
      remember(found, name, family);
      if (applog::DebugTimingsOn()) applog::StartDebug("font.resolve", {{"cache_hit", true}})();
      return family;
    }
  }
  std::unique_lock lock(mu_);
  if (auto it = cache_.find(name); it != cache_.end()) {
    remember(found, name, it->second);
    if (applog::DebugTimingsOn()) applog::StartDebug("font.resolve", {{"cache_hit", true}})();
    return it->second;
  }
  const applog::DebugDone done = applog::StartDebug("font.resolve", {{"cache_hit", false}});
  FontResolution r = ResolveFont(*index_, name);
  if (r.Report) {
    subs_[std::string(name)] = *r.Report;
    DebugLog("[Fonts] %s", r.Report->Message);
  } else if (auto it = subs_.find(name); it != subs_.end()) {
    subs_.erase(it);
  }
  if (r.Err || !r.Family) {
    done();
    return base::Unexpected(r.Err ? *r.Err : base::Errorf("font not found: %s", name));
  }
  cache_.emplace(std::string(name), r.Family);
  remember(found, name, r.Family);
  done();
  return r.Family;
}

base::Result<FontFamilyPtr> FontFamilies::packagedFontFamily(const fontpkg::BundlePtr& bundle, std::string_view ref) {
  const std::string key = std::string(kPackagedFontKeyPrefix) + std::string(ref);
  threadFound& found = foundHere();
  if (const FontFamilyPtr* family = findIn(found, key)) return *family;
  {
    std::shared_lock lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) {
      FontFamilyPtr family = it->second;
      lock.unlock();
      remember(found, key, family);
      return family;
    }
  }
  std::unique_lock lock(mu_);
  if (auto it = cache_.find(key); it != cache_.end()) {
    remember(found, key, it->second);
    return it->second;
  }
  const fontpkg::Binding* binding = bundle ? bundle->FindBinding(ref) : nullptr;
  if (binding == nullptr) {
    return base::Unexpected(base::Errorf("%w: %s", fontpkg::ErrPackagedFaceMissing, ref));
  }
  FV_ASSIGN_OR_RETURN(FontFamilyPtr family, loadBoundFontFamily(bundle, *binding));
  cache_.emplace(key, family);
  remember(found, key, family);
  return family;
}

std::vector<std::string> FontFamilies::RefreshSystemFonts() {
  std::unique_lock lock(mu_);
  (void)index_->RefreshSystemFamilies();
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (std::string_view(it->first).starts_with(kPackagedFontKeyPrefix)) {
      ++it;
    } else {
      it = cache_.erase(it);
    }
  }
  subs_.clear();
  // Every thread forgets the families it found at its next lookup.
  generation_.fetch_add(1, std::memory_order_release);
  return fontpkg::PortableSystemFamilies(*index_);
}

std::vector<FontSubstitution> FontFamilies::FontSubstitutions() const {
  std::vector<FontSubstitution> out;
  {
    std::shared_lock lock(mu_);
    out.reserve(subs_.size());
    for (const auto& [name, sub] : subs_) out.push_back(sub);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const FontSubstitution& a, const FontSubstitution& b) { return a.Requested < b.Requested; });
  return out;
}

}  // namespace folivant::pdf
