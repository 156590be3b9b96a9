// The font package builder as the template package sees it: the few builder
// operations that font packing and font sidecars call, behind an interface so
// that the package code does not depend on how families are resolved.
//
// A `FontPackBuilder` collects faces and files for one operation: `Bind`
// resolves a family among the machine's fonts, `BindBundle` / `BindBundleRef`
// reuse bindings of an existing bundle, and `Manifest`, `Bindings` and
// `Blobs` give what was collected. A family that cannot be packed fails
// `Bind` with an error whose typed detail is a `FontBindBlocked` (found with
// base::As), carrying the family and the reason.
//
// `DefaultFontPackBuilder()` makes builders over subsystem 4's font builder;
// tests and the developer tool may pass a factory of their own to the package
// writer and the sidecar writer.
//
// Thread safety: a builder is used by one thread at a time, for one operation.
// Factories may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"

namespace folivant::tmpl {

// Why a family could not be packed (the font builder's blocked-family
// report): Reason is "missing", "embedding-restricted",
// "regular-face-missing", "unreadable" or "unsupported-format".
struct FontBindBlocked {
  std::string Requested;  // the requested name, trimmed
  std::string Family;     // the family concerned; may be empty
  std::string Reason;
  std::string Detail;     // may be empty

  // "%q is not installed on this machine" (missing), "%q may not be
  // embedded: %s", "%q has no regular face: %s", else "%q could not be
  // packaged: %s".
  std::string Error() const;
};

// One font file to store: its entry name ("fonts/" + hash + extension) and bytes.
struct FontBlob {
  std::string Path;
  fontpkg::FileBytes Data;
};

class FontPackBuilder {
 public:
  // A binding and whether the source held one.
  struct Bound {
    fontpkg::Binding binding;
    bool found = false;
  };

  virtual ~FontPackBuilder() = default;
  // Resolves the trimmed family among the machine's fonts; a blocked family
  // fails with a FontBindBlocked detail.
  [[nodiscard]] virtual base::Result<fontpkg::Binding> Bind(std::string_view requested) = 0;
  // The source's binding (ascending ref order) whose requested family has
  // the same NormalizeName key; not found for a null source or empty name.
  [[nodiscard]] virtual base::Result<Bound> BindBundle(std::string_view requested,
                                                       const fontpkg::BundlePtr& source) = 0;
  // The source's binding under ref, with its faces; not found for a null
  // source, empty ref or unknown ref. A ref already held answers it.
  [[nodiscard]] virtual base::Result<Bound> BindBundleRef(std::string_view ref,
                                                          const fontpkg::BundlePtr& source) = 0;
  // True when no face has been collected.
  virtual bool Empty() const = 0;
  // Version "1" and the collected faces.
  virtual fontpkg::Manifest Manifest() const = 0;
  // The bindings in the order first taken.
  virtual std::vector<fontpkg::Binding> Bindings() const = 0;
  // One blob per distinct file, in ascending order of file hash.
  virtual std::vector<FontBlob> Blobs() const = 0;
};

using FontPackBuilderFactory = std::function<std::unique_ptr<FontPackBuilder>()>;

// Builders over subsystem 4's font builder.
const FontPackBuilderFactory& DefaultFontPackBuilder();

}  // namespace folivant::tmpl
