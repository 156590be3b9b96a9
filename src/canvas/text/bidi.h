// Bidirectional embedding levels of one paragraph, from FriBidi.
//
// Thread safety: pure; call from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace folivant::canvas::text {

// The embedding level of every code point of one paragraph (even: left to
// right, odd: right to left). The base direction is that of the first strong
// character (left to right when there is none). The result has one entry per
// code point; a paragraph FriBidi cannot process (more than 2^31 - 1 code
// points) gets level 0 throughout.
// Text without a code point from U+0590 on (where the right-to-left scripts,
// the directional formatting characters and the Arabic digits begin) is
// level 0 throughout without asking FriBidi.
std::vector<int> EmbeddingLevels(std::u32string_view text);

namespace internal {
// The levels as FriBidi gives them, for every text: what the shortcut above
// is checked against.
std::vector<int> EmbeddingLevelsFriBidi(std::u32string_view text);
}  // namespace internal

}  // namespace folivant::canvas::text
