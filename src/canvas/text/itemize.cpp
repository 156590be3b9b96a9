#include "canvas/text/itemize.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace folivant::canvas::text {

namespace {

// The few vector operations the itemiser uses, on 126 levels in place.
class scriptStack {
 public:
  size_t size() const { return size_; }
  Script& back() { return at_[size_ - 1]; }
  Script& operator[](size_t i) { return at_[i]; }
  void push_back(Script s) { at_[size_++] = s; }
  // Down to n entries, or up to n filled with s.
  void resize(size_t n, Script s = ScriptUnknown) {
    for (size_t i = size_; i < n; ++i) at_[i] = s;
    size_ = n;
  }

 private:
  std::array<Script, 127> at_{ScriptUnknown};
  size_t size_ = 1;
};

constexpr Script kLatin = ScriptTag("Latn");

}  // namespace

namespace internal {

void ScriptRangesGeneral(std::u32string_view text, const std::vector<int>& levels, std::vector<ScriptRange>& items) {
  items.clear();
  if (text.empty()) return;
  auto levelAt = [&](std::size_t i) { return i < levels.size() ? levels[i] : 0; };
  // The script in force at each embedding level, indexed by level; the top
  // is the script of the current item. Levels stop at 125, so the stack
  // fits in place (a page itemises dozens of texts).
  scriptStack stack;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t r = text[i];
    // Levels of at most 125 come from the bidi algorithm; anything else is
    // clamped so the stack stays small.
    const int level = std::clamp(levelAt(i), 0, 125);
    const int prevLevel = static_cast<int>(stack.size()) - 1;
    Script prev = stack.back();
    const auto L = static_cast<std::size_t>(level);

    Script s = LookupScript(r);
    if (s == ScriptInherited) {
      if (r == 0x200C || r == 0x200D) {
        s = ScriptCommon;
      } else {
        s = L < stack.size() ? stack[L] : ScriptUnknown;
      }
    }
    if (level > prevLevel) {
      stack.resize(L, ScriptUnknown);
      stack.push_back(s);
    } else if (level < prevLevel) {
      stack[L] = s;
      stack.resize(L + 1);
    } else {
      if (s == ScriptUnknown || s == ScriptCommon) {
        s = prev;
      } else {
        stack[L] = s;
        if (prev == ScriptUnknown || prev == ScriptCommon) prev = s;
      }
    }
    if (i > 0 && (level != prevLevel || s != prev || r == 0xFFFD || text[i - 1] == 0xFFFD)) {
      items.push_back({prev, prevLevel, start, i});
      start = i;
    }
  }
  items.push_back({stack.back(), std::clamp(levelAt(text.size() - 1), 0, 125), start, text.size()});
}

}  // namespace internal

void ScriptRanges(std::u32string_view text, const std::vector<int>& levels, std::vector<ScriptRange>& items) {
  // ASCII at level 0, most of a page's texts, is one item: letters are
  // Latin and every other character common, which takes the letters'
  // script; without a letter the item's script stays unknown.
  if (levels.empty() && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
    const bool letter = std::any_of(text.begin(), text.end(), [](char32_t c) {
      return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    });
    items.assign(1, {letter ? kLatin : ScriptUnknown, 0, 0, text.size()});
    return;
  }
  internal::ScriptRangesGeneral(text, levels, items);
}

std::vector<ScriptItem> ScriptItemizer(std::u32string_view text, const std::vector<int>& levels) {
  std::vector<ScriptRange> ranges;
  ScriptRanges(text, levels, ranges);
  std::vector<ScriptItem> items;
  items.reserve(ranges.size());
  for (const ScriptRange& r : ranges) {
    items.push_back({r.Script, r.Level, base::EncodeUTF8(text.substr(r.Start, r.End - r.Start))});
  }
  return items;
}

}  // namespace folivant::canvas::text
