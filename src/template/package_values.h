// Values shared by the template package's readers, store and validator: the
// one payload-size error, the template-id pattern and the two colour
// patterns (with matchers that implement them exactly).
//
// Thread safety: constants and pure functions.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace folivant::tmpl {

// Every payload bound of the package readers (256 MiB).
inline constexpr std::size_t kMaxTemplatePayloadBytes = 268435456;
// "template payload exceeds the 268435456 byte limit"; the one error of every
// payload bound, matched by identity.
const base::Error& errTemplatePayloadTooLarge();

// Template ids are store file names.
inline constexpr std::string_view kTemplateIDPattern = "^[a-zA-Z0-9][a-zA-Z0-9._-]{0,127}$";
// Palette colours: "#" and 6 or 8 hex digits.
inline constexpr std::string_view kPaletteColorPattern = "^#[0-9a-fA-F]{6}(?:[0-9a-fA-F]{2})?$";
// Grid colours: "#" and 3, 6 or 8 hex digits.
inline constexpr std::string_view kGridColorPattern =
    "^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$";

// Whether the text matches the pattern above of the same name.
bool MatchesTemplateID(std::string_view id);
bool MatchesPaletteColor(std::string_view color);
bool MatchesGridColor(std::string_view color);

}  // namespace folivant::tmpl
