/*
 * Lays out text with soft hyphens and turns a line breaker's result into byte ranges.
 * hyphenatedTextBox leaves the choice of lines to the canvas layout. cutLines instead follows
 * breaks already chosen, from items to glyphs to text offsets, and its ranges keep the trailing
 * white space that trimTrailingWhiteSpace can remove.
 */
#include "pdf/render/hyphenated_text_box.h"

#include <algorithm>
#include <memory>

#include "base/utf8.h"
#include "canvas/knuth_linebreaker.h"
#include "canvas/text/glyphs_to_items.h"
#include "canvas/text/linebreak.h"

namespace folivant::pdf {

namespace ct = canvas::text;

namespace {

constexpr std::string_view kSoftHyphen = "\u00AD";

bool trailingWhiteSpace(char32_t r) {
  return r == U' ' || r == U'\t' || r == U'\r' || r == U'\n' || r == 0x85 || r == 0x2028 || r == 0x2029;
}

}  // namespace

std::string_view trimTrailingWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    // Step back to the start of the last code point.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    const base::DecodedRune r = base::DecodeRune(s, i);
    // The decoded character must end exactly at the end of the text. In "a" followed by a stray
    // byte 0x85, the step back lands on "a", whose size of 1 falls short of 2, so trimming stops.
    if (i + r.size != s.size() || !trailingWhiteSpace(r.rune)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

std::string removeSoftHyphens(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (size_t f; (f = s.find(kSoftHyphen, at)) != std::string_view::npos; at = f + kSoftHyphen.size()) {
    out.append(s.substr(at, f - at));
  }
  out.append(s.substr(at));
  return out;
}

bool hasSoftHyphen(std::string_view s) { return s.find(kSoftHyphen) != std::string_view::npos; }

// For "abc de" with one glyph per byte, items of 3, 1, 2 and 0 glyphs and breaks at items 1 and 3,
// the lines are 0 to 4 and 4 to 6.
std::vector<lineCut> cutLines(const std::vector<ct::Glyph>& glyphs, size_t textSize, const std::vector<ct::Item>& items,
                              const std::vector<ct::Break>& breaks, bool justified) {
  const auto clusterAt = [&](size_t g) {
    return g < glyphs.size() ? std::min<size_t>(glyphs[g].Cluster, textSize) : textSize;
  };
  std::vector<lineCut> out;
  size_t g = 0, k = 0, start = 0;
  for (const ct::Break& b : breaks) {
    if (b.Position < 0 || static_cast<size_t>(b.Position) >= items.size()) continue;
    const size_t pos = static_cast<size_t>(b.Position);
    for (; k <= pos; ++k) g += static_cast<size_t>(std::max(items[k].Size, 0));
    const ct::Item& at = items[pos];
    lineCut line;
    line.start = start;
    // Clusters may run backwards, as in right-to-left text; the maximum keeps a line from ending
    // before it starts.
    line.end = std::max(start, clusterAt(g));
    line.hyphen = at.Type == ct::PenaltyType && at.Flagged && at.Width > 0;
    line.justify = justified && at.Penalty > -ct::Infinity;
    line.ratio = b.Ratio;
    out.push_back(line);
    // Skipped glue advances k and g together. A later break inside that glue finds k already past
    // it and yields an empty line.
    for (; k < items.size() && items[k].Type == ct::GlueType; ++k) g += static_cast<size_t>(std::max(items[k].Size, 0));
    start = std::max(start, clusterAt(g));
  }
  return out;
}

canvas::Text hyphenatedTextBox(const canvas::FaceRef& face, std::string_view text, canvas::TextAlign align,
                               double width, double height, double lineStretch) {
  canvas::LayoutOptions opts;
  opts.LineStretch = lineStretch;
  // The default breaker named: the box is laid out straight away rather
  // than looked up and kept by NewTextBox, as the callers keep the boxes
  // they lay out themselves.
  opts.Linebreaker = canvas::DefaultLinebreaker();
  // The box's Content is then shorter than `text`, so byte offsets into one do not fit the other.
  if (width <= 0 && hasSoftHyphen(text)) {
    return canvas::NewTextBox(face, removeSoftHyphens(text), width, height, align, canvas::Top, &opts);
  }
  return canvas::NewTextBox(face, text, width, height, align, canvas::Top, &opts);
}

}  // namespace folivant::pdf
