// Script itemisation: a paragraph's code points split into items of one
// script and one embedding level, the units that are shaped one by one.
//
// Leading digits, spaces and punctuation take the script of the first letters
// after them, trailing ones keep the script before them, combining marks take
// the script of their base, every change of embedding level starts a new
// item, and every U+FFFD is an item of its own.
//
// Thread safety: pure; call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/text/script.h"

namespace folivant::canvas::text {

struct ScriptItem {
  text::Script Script = ScriptInvalid;
  // The embedding level: even left to right, odd right to left.
  int Level = 0;
  // The item's code points as UTF-8.
  std::string Text;
  friend bool operator==(const ScriptItem&, const ScriptItem&) = default;
};

// Items of `text` with `levels` (one per code point, as EmbeddingLevels
// gives; missing entries count as 0). An empty text gives no items.
std::vector<ScriptItem> ScriptItemizer(std::u32string_view text, const std::vector<int>& levels);

// The same items as code point ranges [Start, End) of `text`, written over
// `out` (its room is reused): for a caller that holds the text's bytes
// already and needs no copy of each item.
struct ScriptRange {
  text::Script Script = ScriptInvalid;
  int Level = 0;
  std::size_t Start = 0, End = 0;
};
void ScriptRanges(std::u32string_view text, const std::vector<int>& levels, std::vector<ScriptRange>& out);

namespace internal {
// ScriptRanges without its shortcut for ASCII text, for tests.
void ScriptRangesGeneral(std::u32string_view text, const std::vector<int>& levels, std::vector<ScriptRange>& out);
}  // namespace internal

}  // namespace folivant::canvas::text
