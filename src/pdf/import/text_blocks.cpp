// Joining text pieces into blocks and naming their fonts.
#include "pdf/import/text_blocks.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "fontpkg/index.h"
#include "pdf/import/interpreter.h"
#include "pdf/import/text_blocks_p.h"

namespace folivant::pdf {

namespace {

// Matches whole names only; other names go on to the installed fonts in ResolveFontFamily. The
// table is built once on first use and never destroyed, so it stays usable while the program shuts
// down.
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

}  // namespace

using namespace text_internal;

// 12 stands in for zero, negative, infinite and NaN sizes, so callers can divide by the result.
double EffectiveFontSize(const TextBlock& b) {
  return b.FontSize > 0 && std::isfinite(b.FontSize) ? b.FontSize : 12;
}

// Returns joined lines with Y measured down from the top of the page. Blocks are grouped by
// rotation and visibility, and the groups follow one another in the order first met, so the result
// is not in painting order overall. Right-to-left pieces are read first, while Y still points up.
std::vector<TextBlock> MergeTextBlocks(std::vector<TextBlock> blocks, double pageHeight) {
  if (blocks.empty()) return {};
  readRightToLeftPieces(blocks);

  // Invisible text (a scan's recognised words) lies over drawn text and
  // images: it forms lines of its own, never joined with what is drawn.
  std::vector<std::pair<double, bool>> keys;
  // Runs parallel to keys: groups[g] holds the blocks whose key is keys[g].
  std::vector<std::vector<TextBlock>> groups;
  for (TextBlock& b : blocks) {
    b.Y = pageHeight - b.Y;
    // Rotation is rounded to a tenth, so 0.04 falls in with 0 while 0.06 becomes 0.1. The rounded
    // value is also the one the whole group is then laid out with.
    const std::pair<double, bool> key{std::round(b.Rotation * 10) / 10, b.Invisible};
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
    for (TextBlock& b : mergeTextRun(std::move(groups[g]), keys[g].first)) out.push_back(std::move(b));
  }
  return out;
}

// The order of steps matters: marks are placed in the sorted sequence, and the joiner's lines are
// indices into the blocks as those two steps left them. Reordering blocks later would make the
// lines point at the wrong pieces.
std::vector<TextBlock> mergeTextRun(std::vector<TextBlock> blocks, double rotation) {
  const auto ax = textAxes(rotation);
  sortAlongLines(blocks, ax);
  const std::vector<bool> marks = placeMarksAfterLetters(blocks);
  lineJoiner joiner(blocks, ax, marks);
  joiner.join();

  std::vector<TextBlock> out;
  out.reserve(joiner.lines.size());
  std::vector<size_t> pieces;
  lineSetting setting;
  for (const lineRun& line : joiner.lines) {
    pieces.assign(1, line.first);
    pieces.insert(pieces.end(), line.more.begin(), line.more.end());
    out.push_back(assembleLine(blocks, pieces, joiner.gapBefore, marks, joiner, ax, setting));
  }
  for (TextBlock& b : out) {
    // Done only once a line is whole, since the order of letters depends on the full line. Spans
    // start at byte offsets, which is why a changed text cannot keep them.
    std::string text = logicalOrder(arabicLetters(b.Text));
    // Reordered or respelled text no longer follows its spans: it keeps the
    // first style.
    if (text != b.Text) b.Spans.clear();
    b.Text = std::move(text);
  }
  return out;
}

// Spreads the extra spacing over the characters, in thousandths of the font size: Extra 6 over 10
// characters at size 12 gives 6 / 10 / 12 * 1000 = 50. Values below 1 either way count as no
// tracking, and the rest are rounded to a tenth.
std::optional<double> TrackingEm1000(const TextBlock* b) {
  if (b == nullptr || b->Extra == 0) return std::nullopt;
  // Counts characters, not bytes, so accented letters do not thin out the result.
  const size_t n = base::DecodeUTF8(b->Text).size();
  if (n == 0) return std::nullopt;
  const double t = b->Extra / static_cast<double>(n) / EffectiveFontSize(*b) * 1000;
  if (!std::isfinite(t) || std::abs(t) < 1) return std::nullopt;
  return std::round(t * 10) / 10;
}

// Estimates the frame for a block whose Y is already flipped and lies on the baseline. Line
// lengths are in bytes, and an empty text still counts as one line.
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
  // A known advance gets some slack: 100 at size 10 gives 104 + 8 = 112. Without one, each byte is
  // taken as 0.6 of the size: 20 bytes at size 10 give 120 + 12 = 132.
  const double natural =
      b.Advance > 0 ? b.Advance * 1.04 + 0.8 * size : static_cast<double>(longest) * 0.6 * size + 1.2 * size;
  double width = natural;
  double height = static_cast<double>(lines.size()) * 1.4 * size;
  if (pageWidth > 0 && b.Rotation == 0) {
    // Only unrotated text is wrapped at the page's right edge. At X 500 on a page 600 wide the
    // room is 100; with less than four font sizes left, half the page width is used instead.
    double room = pageWidth - b.X;
    if (room < 4 * size) room = pageWidth / 2;
    if (natural > room) {
      width = room;
      // Bytes that fit in a row, at least 1 so that the division below holds. Room 100 at size 10
      // gives 16, so a line of 20 bytes takes 2 rows and the height is 28.
      const double k = std::max(1.0, std::trunc(room / (0.6 * size)));
      double rows = 0;
      for (size_t len : lines) rows += len == 0 ? 1 : std::ceil(static_cast<double>(len) / k);
      height = rows * 1.4 * size;
    }
  }
  width = std::max(width, 2 * size);
  height = std::max(height, 1.2 * size);
  // The top lies one font size above the baseline, but not above the page.
  if (b.Rotation == 0) return {b.X, std::max(b.Y - size, 0.0), width, height};
  const auto ax = textAxes(b.Rotation);
  // Rotated text gets the centre of its box by going half the width along the baseline and then
  // across it. The box returned is the unturned one around that centre, to be turned about its
  // middle.
  const double cx = b.X + ax[0] * width / 2 + ax[2] * (height / 2 - size);
  const double cy = b.Y + ax[1] * width / 2 + ax[3] * (height / 2 - size);
  return {cx - width / 2, cy - height / 2, width, height};
}

// Tries the standard names first, then the installed fonts, and last the name itself with a style
// suffix removed. A missing map or an unknown resource gives the plain Helvetica list.
std::string ResolveFontFamily(std::string_view resourceName, const std::map<std::string, std::string>* baseFonts) {
  if (baseFonts == nullptr) return "Helvetica, Arial, sans-serif";
  auto it = baseFonts->find(std::string(resourceName));
  if (it == baseFonts->end()) return "Helvetica, Arial, sans-serif";
  std::string_view name = it->second;
  const size_t plus = name.find('+');
  // Drops a subset tag: in "ABCDEF+Arial" the plus is at 6, leaving "Arial". A plus further in is
  // part of the name.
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
      // The name must be longer than the suffix, so a font called just "Bold" is not reduced to
      // nothing.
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
  // "Courier New" becomes 'Courier New', monospace. A family that already starts with a quote is
  // not quoted twice.
  if ((contains(family, " ") || contains(family, "-")) && !family.starts_with('\'')) {
    out = "'" + std::string(family) + "'";
  } else {
    out = std::string(family);
  }
  return out + ", " + std::string(generic);
}

std::string genericFallback(std::string_view name) {
  const std::string n = base::ToLower(name);
  // Checked before the serif words, so a name with both "mono" and "serif" in it becomes
  // monospace.
  for (std::string_view w : {"courier", "mono", "consol", "code"}) {
    if (contains(n, w)) return "monospace";
  }
  for (std::string_view w :
       {"times", "serif", "garamond", "georgia", "cambria", "palatino", "bodoni", "minion", "caslon", "baskervill"}) {
    if (contains(n, w)) return "serif";
  }
  return "sans-serif";
}

// Matches parts of the name in either case, so "SemiBold" counts as bold too.
bool IsBoldFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  return contains(n, "bold") || contains(n, "black") || contains(n, "heavy");
}

bool IsItalicFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  // The short "-it" counts only at the end of the name, where it cannot be the start of a longer
  // word.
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
  // A blank first line gives "Text", even if later lines have content.
  if (text.empty()) return "Text";
  if (text.size() <= max) return std::string(text);
  // Lengths are in bytes, and the ellipsis is counted as one although it takes three: with max 10,
  // at most 9 bytes are kept and the result has up to 12.
  size_t cut = max > 0 ? max - 1 : 0;
  // Never split a character: a name must stay valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Made to its length: every text frame of a long document keeps its name.
  std::string out;
  out.reserve(cut + std::string_view("\u2026").size());
  out.append(text.substr(0, cut)).append("\u2026");
  return out;
}

}  // namespace folivant::pdf
