#include "canvas/text/bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace folivant::canvas::text {

std::vector<int> EmbeddingLevels(std::u32string_view text) {
  // Below U+0590 every strong character is left to right and no number is
  // Arabic, so every character resolves to the left-to-right base level.
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x0590; })) {
    return std::vector<int>(text.size(), 0);
  }
  return internal::EmbeddingLevelsFriBidi(text);
}

std::vector<int> internal::EmbeddingLevelsFriBidi(std::u32string_view text) {
  std::vector<int> out(text.size(), 0);
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max())) {
    return out;
  }
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiChar> str(text.begin(), text.end());
  std::vector<FriBidiLevel> levels(text.size(), 0);
  // A neutral paragraph type lets the first strong character decide. The
  // logical-to-visual call runs with FriBidi's default and Arabic shaping
  // flags; only its levels are used (no visual string is asked for).
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_log2vis(str.data(), n, &base, nullptr, nullptr, nullptr, levels.data()) == 0) return out;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<int>(levels[i]);
  return out;
}

}  // namespace folivant::canvas::text
