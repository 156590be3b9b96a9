// Font package builders for tests and the developer tool with a fixed,
// machine-independent resolution: "Helvetica" binds Liberation Sans, "DejaVu
// Sans" DejaVu Sans and "Noto Sans JP" the Japanese face of Debian's Noto
// Sans CJK collection (files of fonts-liberation, fonts-dejavu-core and
// fonts-noto-cjk, used in place); every other family resolves to nothing and
// is blocked as "missing". Families compare by NormalizeName key. Everything
// else (face choice, embedding checks, bundle reuse, limits) is the real
// fontpkg::Builder's.
//
// Thread safety: the factory may be called from any thread; one builder per
// operation and thread.
#pragma once

#include <map>
#include <string>

#include "fontpkg/manifest.h"
#include "template/font_builder.h"

namespace folivant::tmpl::testing {

// One resolvable family: the packaged family name and its files by style key
// ("regular" required).
struct DoubleFamily {
  std::string family;
  std::map<fontpkg::StyleKey, std::string> files;
};

// The three families above, keyed by NormalizeName of the requested name.
std::map<std::string, DoubleFamily> DebianFamilies();

// Builders resolving through `families` (default: DebianFamilies()).
FontPackBuilderFactory DoubleFontPackBuilder();
FontPackBuilderFactory DoubleFontPackBuilder(std::map<std::string, DoubleFamily> families);

}  // namespace folivant::tmpl::testing
