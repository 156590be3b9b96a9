// Font programs of imported PDFs, by font key ("FolivantPDF-<hex>"), kept
// for the rest of the run and bound into a template's own font package when
// its elements name one of them. The table only grows.
//
// Thread safety: locked internally by a read-write lock; binding holds it
// for reading while it builds the template's package, and calls nothing
// that takes another application lock.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>

#include "base/error.h"

namespace folivant::document {
struct Document;
}
namespace folivant::tmpl {
struct Template;
}

namespace folivant::app::internal {

class ImportedFonts {
 public:
  // Keeps the document's "FolivantPDF-" font programs (a font entry whose
  // asset is an embedded font); none is null.
  void cache(const document::Document* doc);
  // Binds held fonts named by the template's elements into its package;
  // on error the template is unchanged.
  [[nodiscard]] base::Status bind(tmpl::Template* t) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> programs_;  // under mu_
};

}  // namespace folivant::app::internal
