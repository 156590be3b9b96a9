#include "pdf/render/hyphenated_text_box.h"

#include <algorithm>
#include <memory>

#include "base/bytes.h"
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

std::vector<ct::Break> fixedTextLines::Linebreak(const std::vector<ct::Item>& items, double width) const {
  std::vector<ct::Break> out;
  double w = 0, stretch = 0, shrink = 0;
  size_t j = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // The engine widens a justified line by the stretch of its items after
    // this call, so the infinite glue is zeroed where the engine reads it.
    // The items are the engine's own list, built for this layout alone.
    ct::Item& it = const_cast<ct::Item&>(items[i]);
    if (it.Type == ct::GlueType && std::abs(it.Stretch) >= ct::Infinity) it.Stretch = 0;
    if (it.Type == ct::BoxType || it.Type == ct::GlueType) w += it.Width;
    if (it.Type == ct::GlueType) {
      stretch += it.Stretch;
      shrink += it.Shrink;
    }
    if (it.Type == ct::PenaltyType && it.Penalty <= -ct::Infinity) {
      double ratio = 0;
      if (j < justify.size() && justify[j]) {
        if (width > w && stretch > 0) {
          ratio = (width - w) / stretch;
        } else if (w > width && shrink > 0) {
          ratio = std::max(-1.0, (width - w) / shrink);
        }
      } else if (j < chosen.size() && chosen[j] < 0 && shrink > 0) {
        // The breaker let this line fit by shrinking its spaces: it is
        // drawn with that shrink, whatever its alignment. Shaped on its
        // own the line may come out a hair wider (the hyphen's kerning),
        // so it takes at least the shrink that brings it into the width.
        ratio = std::max(-1.0, chosen[j]);
        if (w + shrink * ratio > width) ratio = std::max(-1.0, (width - w) / shrink);
      }
      out.push_back({static_cast<int>(i), w, stretch, shrink, ratio});
      w = stretch = shrink = 0;
      ++j;
    }
  }
  return out;
}

std::string_view trimTrailingWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    // Step back to the start of the last code point.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    const base::DecodedRune r = base::DecodeRune(s, i);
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
    line.end = std::max(start, clusterAt(g));
    line.hyphen = at.Type == ct::PenaltyType && at.Flagged && at.Width > 0;
    line.justify = justified && at.Penalty > -ct::Infinity;
    line.ratio = b.Ratio;
    out.push_back(line);
    for (; k < items.size() && items[k].Type == ct::GlueType; ++k) g += static_cast<size_t>(std::max(items[k].Size, 0));
    start = std::max(start, clusterAt(g));
  }
  return out;
}

chosenLines chooseHyphenatedLines(const canvas::FaceRef& face, std::string_view text, canvas::TextAlign align,
                                  double width) {
  std::vector<ct::Glyph> glyphs = face->Glyphs(text);
  if (std::any_of(glyphs.begin(), glyphs.end(), [](const ct::Glyph& g) { return g.ID == 0; })) {
    // Characters the face lacks are drawn from other faces (or left out):
    // the lines are chosen with the glyphs the layout draws.
    canvas::RichText rt = canvas::NewRichText(face);
    rt.Write(text);
    glyphs = rt.ShapedGlyphs();
  } else {
    for (ct::Glyph& g : glyphs) {
      g.SFNT = &face->Font->SFNT();
      g.Size = face->Size;
    }
  }
  const bool justified = align == canvas::Justify;
  const std::vector<ct::Item> items = ct::GlyphsToItems(glyphs, justified ? 3 : 0, false, 0);
  const std::vector<ct::Break> breaks = ct::KnuthLinebreak(items, 0, width, 2);
  chosenLines out;
  for (const lineCut& c : cutLines(glyphs, text.size(), items, breaks, justified)) {
    std::string line = removeSoftHyphens(trimTrailingWhiteSpace(text.substr(c.start, c.end - c.start)));
    if (c.hyphen) line += "-";
    out.texts.push_back(std::move(line));
    out.justify.push_back(c.justify);
    out.ratios.push_back(c.ratio);
  }
  return out;
}

canvas::Text hyphenatedTextBoxWithLineStretch(const canvas::FaceRef& face, std::string_view text,
                                              canvas::TextAlign align, double width, double height,
                                              double lineStretch, std::optional<std::vector<bool>>* justify) {
  canvas::LayoutOptions opts;
  opts.LineStretch = lineStretch;
  const bool soft = hasSoftHyphen(text);
  if (!soft || width <= 0) {
    if (justify != nullptr) justify->reset();
    // The default breaker named: the box is laid out straight away rather
    // than looked up and kept by NewTextBox, as the callers keep the boxes
    // they lay out themselves.
    opts.Linebreaker = canvas::DefaultLinebreaker();
    // Most texts have no soft hyphen: laid out as they are, without a copy.
    return canvas::NewTextBox(face, soft ? std::string_view(removeSoftHyphens(text)) : text, width, height, align,
                              canvas::Top, &opts);
  }
  chosenLines lines = chooseHyphenatedLines(face, text, align, width);
  std::string joined;
  for (size_t i = 0; i < lines.texts.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines.texts[i];
  }
  opts.Linebreaker = std::make_shared<fixedTextLines>(lines.justify, std::move(lines.ratios));
  if (justify != nullptr) *justify = std::move(lines.justify);
  return canvas::NewTextBox(face, joined, width, height, align, canvas::Top, &opts);
}

}  // namespace folivant::pdf
