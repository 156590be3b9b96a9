/*
 * Classifies font format and embedding values by exact, case-sensitive comparison with fixed
 * words; any other value is invalid.
 */
#include "fontpkg/face.h"

namespace folivant::fontpkg {

std::string_view Format::MediaType() const {
  if (value_ == "ttf") return "font/ttf";
  if (value_ == "otf") return "font/otf";
  if (value_ == "ttc" || value_ == "otc") return "font/collection";
  return {};
}

// An unknown value gives an empty string, not a lone dot; "otc" gives ".otc".
std::string Format::Extension() const { return valid() ? "." + value_ : std::string(); }

bool Format::valid() const {
  return value_ == "ttf" || value_ == "otf" || value_ == "ttc" || value_ == "otc";
}

bool Embedding::Permitted() const {
  return value_ == "installable" || value_ == "editable" || value_ == "print-preview";
}

// "restricted" and "bitmap-only" are valid yet not permitted.
bool Embedding::valid() const {
  return Permitted() || value_ == "restricted" || value_ == "bitmap-only";
}

}  // namespace folivant::fontpkg
