/*
 * Makes fontpkg::Builder objects whose name resolution is a lookup in a fixed table instead of a
 * search of the machine. The table is held once, immutable, behind a shared pointer, and the
 * factory and the resolver of each builder keep copies of that pointer. The font files themselves
 * are still read from disk, up to fontpkg's size limit.
 */
#include "template/testing/font_builder_double.h"

#include <memory>

#include "base/files.h"
#include "base/utf8.h"
#include "fontpkg/face.h"
#include "fontpkg/normalize.h"
#include "fontpkg/resolve.h"

namespace folivant::tmpl::testing {

std::map<std::string, DoubleFamily> DebianFamilies() {
  const std::string lib = "/usr/share/fonts/truetype/liberation/";
  const std::string dv = "/usr/share/fonts/truetype/dejavu/";
  const std::string noto = "/usr/share/fonts/opentype/noto/";
  std::map<std::string, DoubleFamily> m;
  m["helvetica"] = DoubleFamily{"Liberation Sans",
                                {{"regular", lib + "LiberationSans-Regular.ttf"},
                                 {"bold", lib + "LiberationSans-Bold.ttf"},
                                 {"italic", lib + "LiberationSans-Italic.ttf"},
                                 {"bold-italic", lib + "LiberationSans-BoldItalic.ttf"}}};
  m["dejavusans"] = DoubleFamily{"DejaVu Sans",
                                 {{"regular", dv + "DejaVuSans.ttf"},
                                  {"bold", dv + "DejaVuSans-Bold.ttf"},
                                  {"italic", dv + "DejaVuSans-Oblique.ttf"},
                                  {"bold-italic", dv + "DejaVuSans-BoldOblique.ttf"}}};
  // The collection's face of this family is chosen by the builder.
  m["notosansjp"] = DoubleFamily{"Noto Sans CJK JP", {{"regular", noto + "NotoSansCJK-Regular.ttc"}}};
  return m;
}

FontPackBuilderFactory DoubleFontPackBuilder() { return DoubleFontPackBuilder(DebianFamilies()); }

FontPackBuilderFactory DoubleFontPackBuilder(std::map<std::string, DoubleFamily> families) {
  // The table is const and shared, so it outlives the caller's argument and concurrent factory
  // calls only read it.
  auto shared = std::make_shared<const std::map<std::string, DoubleFamily>>(std::move(families));
  return [shared] {
    auto resolve = [shared](std::string_view stack) {
      fontpkg::StackResolution r;
      r.Requested = std::string(base::TrimSpace(stack));
      r.Primary = r.Requested;
      // The whole trimmed request is looked up as one name. A miss leaves Candidates empty, which
      // is how an unknown family resolves to nothing.
      auto it = shared->find(fontpkg::NormalizeName(r.Requested));
      if (it != shared->end()) {
        // True when the packaged family has the same key as the request: DejaVu Sans for
        // "dejavusans", but not Liberation Sans for "helvetica".
        bool exact = fontpkg::NormalizeName(it->second.family) == it->first;
        r.Candidates.push_back(fontpkg::Candidate{it->second.family, exact, it->second.files});
      }
      return r;
    };
    auto read = [](const std::string& path) { return base::ReadFileLimit(path, fontpkg::kMaxFontFileSize); };
    return fontpkg::Builder(resolve, read);
  };
}

}  // namespace folivant::tmpl::testing
