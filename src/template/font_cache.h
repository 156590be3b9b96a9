// The portable-font cache of the template store and the binding of element
// font references.
//
// A template can bind fonts whose faces exist only in its in-memory bundle
// (exact faces taken from an imported PDF, faces that came with a package).
// When an element is copied into another template it keeps its style's
// font_ref and font_family, but the target template has neither the binding
// nor the face. The store therefore keeps the bundles of recently saved user
// templates and of remote working copies here, at most kMaxPortableFontBytes
// of font files, oldest dropped first, and binds each element reference a
// template lacks from the template's own bundle or from the first cached
// bundle (in ascending key order) that binds the reference for the same
// family (families compared by fontpkg::NormalizeName).
//
// Thread safety: PortableFontCache has no lock of its own; the template
// store guards it with its cache lock (taken after the mutation lock and the
// summary lock). bindReferencedFonts works on a snapshot and the caller's
// own record. Bundles are immutable and shared freely.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "template/template.h"

namespace folivant::tmpl {

// Font files the cache holds at most; a larger bundle is never cached.
inline constexpr int64_t kMaxPortableFontBytes = 67108864;  // 64 MiB
// Prefix of the keys of remote working copies.
inline constexpr std::string_view kExternalFontKeyPrefix = "orvane-working:";

// "orvane-working:" + id.
std::string externalFontCacheKey(std::string_view id);

// Bundles by key (a template id or an external key), oldest first.
class PortableFontCache {
 public:
  // Puts the bundle under `key` at the newest end, dropping the key's old
  // entry and then the oldest entries until it fits. A null bundle or one
  // larger than kMaxPortableFontBytes changes nothing.
  void Remember(const std::string& key, const fontpkg::BundlePtr& bundle);
  // Drops one entry (nothing when absent).
  void Forget(const std::string& key);
  // The bundle under `key`, or null.
  fontpkg::BundlePtr Find(std::string_view key) const;
  // Every bundle in ascending byte order of the keys.
  std::vector<std::pair<std::string, fontpkg::BundlePtr>> Snapshot() const;
  // Keys oldest first, and the summed byte size.
  const std::deque<std::string>& Order() const { return order_; }
  int64_t Bytes() const { return bytes_; }

 private:
  std::map<std::string, fontpkg::BundlePtr, std::less<>> fonts_;
  std::deque<std::string> order_;
  int64_t bytes_ = 0;
};

// Binds the element font references of *t (page and element order) that its
// fonts list does not yet bind: from its own bundle when that binds the
// reference for the element's family, else merged from the first snapshot
// bundle binding it for that family. Elements without a font_ref or with a
// blank font_family, and references the list binds for another family, are
// skipped. On success *t holds the merged bundle and the extended fonts list;
// on failure it is unchanged. Errors: "folv package is missing a font it
// requires: element %q needs the exact font %q; reopen its source document
// and copy it again" (Is ErrPackageFontMissing); "element %q font %q: %w" for
// a failed merge. A null t is no error.
[[nodiscard]] base::Status bindReferencedFonts(
    Template* t, const std::vector<std::pair<std::string, fontpkg::BundlePtr>>& snapshot);

}  // namespace folivant::tmpl
