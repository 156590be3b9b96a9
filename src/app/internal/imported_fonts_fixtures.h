// Test fixtures shared by the tests of imported-font binding and of the
// export that uses it.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "document/document.h"

namespace folivant::app::internal::fixtures {

inline constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline std::string BoldFontProgram() {
  std::ifstream in(kBoldFont, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An imported document with one usable embedded font ("FolivantPDF-1a2b")
// and one of each reference that must not bind: no asset, an image asset, an
// empty font asset, a missing asset, and a key without the import's prefix.
inline document::Document ImportedFontDocument(const std::string& program) {
  document::Document d = document::NewDocument("Imported");
  d.assets["font-1"] = document::Asset{.id = "font-1", .name = "Bold", .type = "font", .embedded = program};
  d.assets["img-1"] = document::Asset{.id = "img-1", .name = "Pic", .type = "image", .embedded = "png"};
  d.assets["font-empty"] = document::Asset{.id = "font-empty", .name = "E", .type = "font"};
  d.fonts["FolivantPDF-1a2b"] = document::FontRef{.family = "DejaVu Sans", .asset_ref = "font-1"};
  d.fonts["FolivantPDF-noasset"] = document::FontRef{.family = "X"};
  d.fonts["FolivantPDF-image"] = document::FontRef{.family = "X", .asset_ref = "img-1"};
  d.fonts["FolivantPDF-empty"] = document::FontRef{.family = "X", .asset_ref = "font-empty"};
  d.fonts["FolivantPDF-missing"] = document::FontRef{.family = "X", .asset_ref = "nowhere"};
  d.fonts["Other-1"] = document::FontRef{.family = "X", .asset_ref = "font-1"};
  return d;
}

}  // namespace folivant::app::internal::fixtures
