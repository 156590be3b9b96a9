// A font package builder for tests and the developer tool, standing in for
// subsystem 4's builder where a fixed, machine-independent resolution is
// wanted: "Helvetica" binds Liberation Sans, "DejaVu Sans" DejaVu Sans and
// "Noto Sans JP" the Japanese face of Debian's Noto Sans CJK collection
// (files of fonts-liberation, fonts-dejavu-core and fonts-noto-cjk, used in
// place); every other family is blocked as "missing". Families compare by
// NormalizeName key. Bundle bindings are reused exactly as the real builder
// does (BindBundle, BindBundleRef).
//
// Thread safety: one builder per operation and thread; the factory may be
// called from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "template/font_builder.h"

namespace folivant::tmpl::testing {

// One resolvable family: the packaged family name and, per style key, the
// file and the family of the face to take from it.
struct DoubleFamily {
  std::string family;
  struct File {
    std::string path;
    std::string face_family;  // the face chosen in a collection
  };
  std::map<std::string, File> files;  // style key -> file; "regular" required
};

// The three families above, keyed by NormalizeName of the requested name.
std::map<std::string, DoubleFamily> DebianFamilies();

// Builders resolving through `families` (default: DebianFamilies()).
FontPackBuilderFactory DoubleFontPackBuilder();
FontPackBuilderFactory DoubleFontPackBuilder(std::map<std::string, DoubleFamily> families);

}  // namespace folivant::tmpl::testing
