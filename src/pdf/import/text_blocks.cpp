// Joining text pieces into blocks and naming their fonts.
#include "pdf/import/text_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fribidi.h>

#include "base/bytes.h"
#include "fontpkg/index.h"
#include "pdf/content/strings.h"
#include "pdf/import/interpreter.h"

namespace folivant::pdf {

namespace {

// Beyond this many blocks of one rotation they are sorted by position first.
constexpr size_t kMaxInsertionSortedBlocks = 4096;

// The word gap, in ems, between pieces on different baselines.
constexpr double kShiftedWordGapEm = 0.03;
// The word gap, in ems, after a piece whose width is an estimate (half an em
// a character): a glyph's true width may exceed it by this much (capitals of
// the standard fonts) without a word ending there.
constexpr double kEstimatedWordGapEm = 0.2;

const std::unordered_map<std::string_view, std::string_view>& standardFontFamilies() {
  static const auto* table = new std::unordered_map<std::string_view, std::string_view>{
      {"Helvetica", "Helvetica"},
      {"Helvetica-Bold", "Helvetica"},
      {"Helvetica-Oblique", "Helvetica"},
      {"Helvetica-BoldOblique", "Helvetica"},
      {"Times-Roman", "Times New Roman"},
      {"Times-Bold", "Times New Roman"},
      {"Times-Italic", "Times New Roman"},
      {"Times-BoldItalic", "Times New Roman"},
      {"Courier", "Courier New"},
      {"Courier-Bold", "Courier New"},
      {"Courier-Oblique", "Courier New"},
      {"Courier-BoldOblique", "Courier New"},
      {"Arial", "Arial"},
      {"Arial-Bold", "Arial"},
      {"Arial-Italic", "Arial"},
      {"Arial-BoldItalic", "Arial"},
  };
  return *table;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The estimate used when a piece carries no measured advance.
double estimatedAdvance(const TextBlock& b) {
  TextSpacing ts;
  ts.Size = b.FontSize;
  return estimateTextAdvanceSpaced(b.Text, ts);
}

struct axisPos {
  double along = 0, line = 0;
};

axisPos axesOf(const TextBlock& b, const std::array<double, 4>& ax) {
  // ax = (cos, sin, −sin, cos)
  return {b.X * ax[0] + b.Y * ax[1], b.X * ax[2] + b.Y * ax[3]};
}

// A line whose pieces were drawn in visual order (left to right on the
// page) holds right-to-left text backwards. Reordering the visual string
// by the bidi rules gives the logical order back: reversing the line and
// then each left-to-right run within it undoes the same operation. The
// direction of the line is that of the majority of its strong characters.
std::string logicalOrder(const std::string& text) {
  std::u32string chars = base::DecodeUTF8(text);
  if (chars.empty() || chars.size() > 1u << 20) return text;
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data());
  size_t rtl = 0, ltr = 0;
  for (FriBidiCharType t : types) {
    if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL) ++rtl;
    if (t == FRIBIDI_TYPE_LTR) ++ltr;
  }
  if (rtl == 0) return text;
  std::vector<FriBidiBracketType> brackets(chars.size());
  fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data(), brackets.data());
  FriBidiParType base = rtl >= ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  std::vector<FriBidiLevel> levels(chars.size());
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return text;
  if (fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(),
                           reinterpret_cast<FriBidiChar*>(chars.data()), nullptr) == 0) {
    return text;
  }
  return base::EncodeUTF8(chars);
}

// Whether two pieces (baseline along the line axis, font size) sit on one
// line: their glyph extents, from 0.75 em above the baseline to 0.25 em
// below it, overlap by half the smaller one or more. Lines set solid (one em
// apart) do not; raised and lowered letters, sub- and superscripts do.
bool sharesLine(double lineA, double sizeA, double lineB, double sizeB) {
  // The line axis grows downwards on the page once Y is flipped.
  const double topA = lineA - 0.75 * sizeA, bottomA = lineA + 0.25 * sizeA;
  const double topB = lineB - 0.75 * sizeB, bottomB = lineB + 0.25 * sizeB;
  const double overlap = std::min(bottomA, bottomB) - std::max(topA, topB);
  return overlap >= 0.5 * std::min(sizeA, sizeB);
}

bool sameStyle(const TextBlock& b, const std::string& font, double size, double shift, bool hasColor, double r,
               double g, double bl) {
  return b.FontName == font && std::abs(b.FontSize - size) < 0.01 && std::abs(shift) < 0.01 &&
         b.HasColor == hasColor && (!hasColor || (b.FillR == r && b.FillG == g && b.FillB == bl));
}

// Records that `piece`'s text, appended to `l` at byte `at`, has its own
// style where it differs from the style in force there. `shift` is the
// piece's baseline above the block's.
void addStyleSpan(TextBlock& l, const TextBlock& piece, double shift, std::size_t at) {
  if (std::abs(shift) < 0.01) shift = 0;
  if (l.Spans.empty()) {
    if (sameStyle(piece, l.FontName, l.FontSize, shift, l.HasColor, l.FillR, l.FillG, l.FillB)) return;
  } else {
    const TextStyleSpan& s = l.Spans.back();
    if (sameStyle(piece, s.FontName, s.FontSize, shift - s.Shift, s.HasColor, s.FillR, s.FillG, s.FillB)) return;
  }
  TextStyleSpan span;
  span.Start = at;
  span.FontName = piece.FontName;
  span.FontSize = piece.FontSize;
  span.Shift = shift;
  span.HasColor = piece.HasColor;
  span.FillR = piece.FillR, span.FillG = piece.FillG, span.FillB = piece.FillB;
  if (!l.Spans.empty() && l.Spans.back().Start == at) {
    l.Spans.back() = std::move(span);
  } else {
    l.Spans.push_back(std::move(span));
  }
}

}  // namespace

double EffectiveFontSize(const TextBlock& b) {
  return b.FontSize > 0 && std::isfinite(b.FontSize) ? b.FontSize : 12;
}

std::vector<TextBlock> MergeTextBlocks(std::vector<TextBlock> blocks, double pageHeight) {
  if (blocks.empty()) return {};
  std::vector<double> keys;
  std::vector<std::vector<TextBlock>> groups;
  for (TextBlock& b : blocks) {
    b.Y = pageHeight - b.Y;
    const double key = std::round(b.Rotation * 10) / 10;
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      keys.push_back(key);
      groups.emplace_back();
      it = keys.end() - 1;
    }
    groups[static_cast<size_t>(it - keys.begin())].push_back(std::move(b));
  }
  std::vector<TextBlock> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (TextBlock& b : mergeTextRun(std::move(groups[g]), keys[g])) out.push_back(std::move(b));
  }
  return out;
}

std::vector<TextBlock> mergeTextRun(std::vector<TextBlock> blocks, double rotation) {
  const auto ax = textAxes(rotation);
  if (blocks.size() > kMaxInsertionSortedBlocks) {
    // The insertion sort below takes quadratic time; a page that paints
    // this many pieces in one direction is sorted by line, then along it.
    std::stable_sort(blocks.begin(), blocks.end(), [&](const TextBlock& x, const TextBlock& y) {
      // NaN sorts last, so the order stays strict and weak.
      auto key = [](double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; };
      const axisPos a = axesOf(x, ax), b = axesOf(y, ax);
      const double la = key(a.line), lb = key(b.line);
      return la != lb ? la < lb : key(a.along) < key(b.along);
    });
    // Pieces on one line whose baselines differ a little (raised and
    // lowered letters) now sit apart: each run of pieces that share a line
    // with its first one is ordered along the line.
    const auto byAlong = [&](const TextBlock& x, const TextBlock& y) {
      return axesOf(x, ax).along < axesOf(y, ax).along;
    };
    size_t first = 0;
    for (size_t k = 1; k <= blocks.size(); ++k) {
      if (k < blocks.size() && sharesLine(axesOf(blocks[first], ax).line, EffectiveFontSize(blocks[first]),
                                          axesOf(blocks[k], ax).line, EffectiveFontSize(blocks[k]))) {
        continue;
      }
      if (k - first > 1) std::stable_sort(blocks.begin() + first, blocks.begin() + k, byAlong);
      first = k;
    }
  }
  // Insertion sort: stable, and a block stops at the first predecessor
  // that should not follow it.
  for (size_t i = 1; i < blocks.size() && blocks.size() <= kMaxInsertionSortedBlocks; ++i) {
    TextBlock moving = std::move(blocks[i]);
    const axisPos b = axesOf(moving, ax);
    const double bs = EffectiveFontSize(moving);
    size_t j = i;
    while (j > 0) {
      const axisPos p = axesOf(blocks[j - 1], ax);
      const bool same = sharesLine(p.line, EffectiveFontSize(blocks[j - 1]), b.line, bs);
      const bool follows = same ? p.along > b.along : p.line > b.line;
      if (!follows) break;
      blocks[j] = std::move(blocks[j - 1]);
      --j;
    }
    blocks[j] = std::move(moving);
  }

  std::vector<TextBlock> out;
  // Of each result block: the order of the piece last joined (a line drawn
  // piece by piece chains on, however many pieces it takes), that piece's
  // baseline and whether its width is an estimate.
  std::vector<int64_t> lastOrder;
  std::vector<double> lastLine;
  std::vector<bool> lastEstimated;
  for (TextBlock& b : blocks) {
    if (!out.empty()) {
      TextBlock& l = out.back();
      int64_t& last = lastOrder.back();
      const axisPos lp = axesOf(l, ax);
      const axisPos bp = axesOf(b, ax);
      const double d = l.Advance > 0 ? l.Advance : estimatedAdvance(l);
      const double gap = bp.along - lp.along - d;
      const double size = EffectiveFontSize(l);
      // Pieces drawn one after the other, left to right or right to left.
      const bool joins = b.Order >= last - 1 && b.Order <= last + 1 &&
                         sharesLine(lp.line, size, bp.line, EffectiveFontSize(b)) &&
                         std::abs(b.ShearX - l.ShearX) < 0.005 && gap > -size && gap < 1.5 * size;
      if (joins) {
        l.Order = std::min(l.Order, b.Order);
        last = b.Order;
        // Across a baseline shift any visible gap parts words: a raised or
        // lowered piece set against its neighbour belongs to it (x², λ₁).
        const bool shifted = std::abs(bp.line - lastLine.back()) > 0.05 * size;
        lastLine.back() = bp.line;
        const double wordGap =
            (lastEstimated.back() ? kEstimatedWordGapEm : shifted ? kShiftedWordGapEm : kWordGapEm) * size;
        lastEstimated.back() = b.Estimated;
        if (gap <= -kAccentBackEm * size && appendUnderAccent(l.Text, b.Text)) {
          // The accent and its letter are one character now.
        } else {
          if (!l.Text.empty() && !b.Text.empty() && l.Text.back() != ' ' && b.Text.front() != ' ' && gap > wordGap) {
            l.Text += ' ';
          }
          addStyleSpan(l, b, lp.line - bp.line, l.Text.size());
          l.Text += b.Text;
        }
        l.Extra += b.Extra;
        const double end = bp.along + (b.Advance > 0 ? b.Advance : estimatedAdvance(b));
        if (l.Advance <= 0) l.Advance = d;
        if (end > lp.along + l.Advance) l.Advance = end - lp.along;
        continue;
      }
    }
    lastOrder.push_back(b.Order);
    lastLine.push_back(axesOf(b, ax).line);
    lastEstimated.push_back(b.Estimated);
    out.push_back(std::move(b));
  }
  for (TextBlock& b : out) {
    std::string text = logicalOrder(b.Text);
    // Reordered text no longer follows its spans: it keeps the first style.
    if (text != b.Text) b.Spans.clear();
    b.Text = std::move(text);
  }
  return out;
}

std::optional<double> TrackingEm1000(const TextBlock* b) {
  if (b == nullptr || b->Extra == 0) return std::nullopt;
  const size_t n = base::DecodeUTF8(b->Text).size();
  if (n == 0) return std::nullopt;
  const double t = b->Extra / static_cast<double>(n) / EffectiveFontSize(*b) * 1000;
  if (!std::isfinite(t) || std::abs(t) < 1) return std::nullopt;
  return std::round(t * 10) / 10;
}

TextBounds TextBlockBounds(const TextBlock& b, double pageWidth) {
  const double size = EffectiveFontSize(b);
  std::vector<size_t> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = b.Text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(b.Text.size() - start);
      break;
    }
    lines.push_back(nl - start);
    start = nl + 1;
  }
  const size_t longest = *std::max_element(lines.begin(), lines.end());
  const double natural =
      b.Advance > 0 ? b.Advance * 1.04 + 0.8 * size : static_cast<double>(longest) * 0.6 * size + 1.2 * size;
  double width = natural;
  double height = static_cast<double>(lines.size()) * 1.4 * size;
  if (pageWidth > 0 && b.Rotation == 0) {
    double room = pageWidth - b.X;
    if (room < 4 * size) room = pageWidth / 2;
    if (natural > room) {
      width = room;
      const double k = std::max(1.0, std::trunc(room / (0.6 * size)));
      double rows = 0;
      for (size_t len : lines) rows += len == 0 ? 1 : std::ceil(static_cast<double>(len) / k);
      height = rows * 1.4 * size;
    }
  }
  width = std::max(width, 2 * size);
  height = std::max(height, 1.2 * size);
  if (b.Rotation == 0) return {b.X, std::max(b.Y - size, 0.0), width, height};
  const auto ax = textAxes(b.Rotation);
  const double cx = b.X + ax[0] * width / 2 + ax[2] * (height / 2 - size);
  const double cy = b.Y + ax[1] * width / 2 + ax[3] * (height / 2 - size);
  return {cx - width / 2, cy - height / 2, width, height};
}

std::string ResolveFontFamily(std::string_view resourceName, const std::map<std::string, std::string>* baseFonts) {
  if (baseFonts == nullptr) return "Helvetica, Arial, sans-serif";
  auto it = baseFonts->find(std::string(resourceName));
  if (it == baseFonts->end()) return "Helvetica, Arial, sans-serif";
  std::string_view name = it->second;
  const size_t plus = name.find('+');
  if (plus != std::string_view::npos && plus <= 6) name = name.substr(plus + 1);
  std::string family;
  if (auto s = standardFontFamilies().find(name); s != standardFontFamilies().end()) {
    family = std::string(s->second);
  } else if (auto [installed, ok] = fontpkg::FamilyForFace(name); ok) {
    family = installed;
  } else {
    family = std::string(name);
    for (std::string_view suffix : {"MT", "-Roman", "-Regular", "Regular", "-Bold", "Bold", "-Italic", "Italic",
                                    "-BoldItalic", "BoldItalic", "-Oblique", "Oblique"}) {
      if (family.size() > suffix.size() && family.ends_with(suffix)) {
        family.resize(family.size() - suffix.size());
        break;
      }
    }
  }
  return cssFontFamily(family, genericFallback(family));
}

std::string cssFontFamily(std::string_view family, std::string_view generic) {
  std::string out;
  if ((contains(family, " ") || contains(family, "-")) && !family.starts_with('\'')) {
    out = "'" + std::string(family) + "'";
  } else {
    out = std::string(family);
  }
  return out + ", " + std::string(generic);
}

std::string genericFallback(std::string_view name) {
  const std::string n = base::ToLower(name);
  for (std::string_view w : {"courier", "mono", "consol", "code"}) {
    if (contains(n, w)) return "monospace";
  }
  for (std::string_view w :
       {"times", "serif", "garamond", "georgia", "cambria", "palatino", "bodoni", "minion", "caslon", "baskervill"}) {
    if (contains(n, w)) return "serif";
  }
  return "sans-serif";
}

bool IsBoldFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  return contains(n, "bold") || contains(n, "black") || contains(n, "heavy");
}

bool IsItalicFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  return contains(n, "italic") || contains(n, "oblique") || n.ends_with("-it");
}

std::string FontStyleFromName(std::string_view name) {
  const bool bold = IsBoldFont(name);
  const bool italic = IsItalicFont(name);
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  if (italic) return "italic";
  return "normal";
}

std::string truncateName(std::string_view text, size_t max) {
  const size_t nl = text.find('\n');
  if (nl != std::string_view::npos) text = text.substr(0, nl);
  text = base::TrimSpace(text);
  if (text.empty()) return "Text";
  if (text.size() <= max) return std::string(text);
  size_t cut = max > 0 ? max - 1 : 0;
  // Never split a character: a name must stay valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\u2026";
}

}  // namespace folivant::pdf
