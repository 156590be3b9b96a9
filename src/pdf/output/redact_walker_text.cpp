// The text operators of the redaction walk: the codes of a shown string,
// each glyph measured against the regions, and the string or array written
// again without what lies under them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fmt.h"
#include "pdf/content/strings.h"
#include "pdf/output/redact_walker_p.h"

namespace folivant::pdf::redact_internal {

// Writes show-text operators again without the codes whose glyph boxes overlap a region, leaving
// the rest in place. showString and showArray ask measurable first: an operation that cannot be
// measured and whose generous box from uncertainTouches meets a region goes to removeWholeShow,
// while measurable strings go code by code through redactStringOperand. Offsets count from the
// start of the operator, so measuring comes before advanceText, which then moves the position by
// the full original advance. The methods share the text state in gs_ and the counters in w_.stats.
Walk::Measured Walk::redactStringOperand(const std::string& token, double x) {
  Measured m;
  std::string bytes = rawStringBytes(token);
  if (bytes.empty()) {
    m.items.push_back(token);
    return m;
  }
  const redactFontInfo info = fontInfo();
  std::string kept;
  double skipped = 0;
  bool wroteAny = false;
  for (const Code& code : codesOf(bytes, info).value_or(std::vector<Code>{})) {
    auto [width, adv] = glyphMetrics(code, info);
    bool removed = overlapsAny(glyphRect(x, width, info.descent, info.ascent));
    std::string_view codeBytes = std::string_view(bytes).substr(code.pos, static_cast<size_t>(code.len));
    if (removed) {
      // The run kept so far is closed before the gap, so items stay in drawing order. With codes A
      // B C D, each advancing 6, and B and C removed, the items are A, adjustment(12), D, and
      // removed is 2.
      if (!kept.empty()) {
        m.items.push_back(hexStringToken(kept));
        kept.clear();
        wroteAny = true;
      }
      ++m.removed;
      skipped += adv;
    } else {
      if (skipped != 0) {
        if (auto n = adjustment(skipped)) {
          m.items.push_back(*n);
          wroteAny = true;
        }
        skipped = 0;
      }
      kept.append(codeBytes);
    }
    // Removed codes advance too, so each later glyph is tested where the original text put it.
    x += adv;
  }
  if (!kept.empty()) {
    m.items.push_back(hexStringToken(kept));
    wroteAny = true;
  }
  // A gap at the end is written as well; in an array, the items after this string would otherwise
  // slide back over it.
  if (skipped != 0) {
    if (auto n = adjustment(skipped)) {
      m.items.push_back(*n);
      wroteAny = true;
    }
  }
  // Keeps at least one operand when nothing else came out, so the caller never joins an empty list
  // for this string.
  if (!wroteAny) m.items = {"()"};
  return m;
}

// Measures the operand as it was before redaction, removed glyphs included, because that is how
// far the text position has to move.
double Walk::runAdvance(const std::string& token) const {
  std::string bytes = rawStringBytes(token);
  const redactFontInfo info = fontInfo();
  double adv = 0;
  std::optional<std::vector<Code>> codes = codesOf(bytes, info);
  if (!codes) {
    // Not splittable: each byte counts as a code of the default width.
    redactFontInfo plain = info;
    plain.cmap = nullptr;
    codes = codesOf(bytes, plain);
  }
  for (const Code& code : *codes) adv += glyphMetrics(code, info).second;
  return adv;
}

bool Walk::uncertainTouches(const std::string& token, double x) const {
  std::string bytes = rawStringBytes(token);
  const TextState& ts = gs_.ts;
  redactFontInfo info = fontInfo();
  info.cmap = nullptr;  // every byte is given a glyph's room
  const double em = std::abs(ts.fontSize * ts.horizScale);
  double lo = std::min(info.descent, -0.5), hi = std::max(info.ascent, 1.2);
  double start = x, end = x;
  const std::vector<Code> codes = codesOf(bytes, info).value_or(std::vector<Code>{});
  for (const Code& code : codes) {
    auto [width, adv] = glyphMetrics(code, info);
    // The step is at least one em and takes spacing by its absolute value, so the box errs on the
    // large side. With em 10, width and advance 5 and charSpace 1, step is 11: the first code at 0
    // covers -11 to 22, and a second one extends the end to 33.
    double step = std::max({std::abs(width), std::abs(adv), em}) + std::abs(ts.charSpace * ts.horizScale) +
                  std::abs(ts.wordSpace * ts.horizScale);
    start = std::min(start, x - step);
    end = std::max(end, x + 2 * step);
    x += step;
  }
  if (bytes.empty()) return false;
  return overlapsAny(glyphRect(start, end - start, lo, hi));
}

void Walk::removeWholeShow(double advance, int codes) {
  ++w_.stats->textRuns;
  w_.stats->glyphs += codes;
  w_.stats->warn(base::Sprintf("text in font %q could not be measured; the whole text operation was removed",
                               gs_.ts.fontName));
  // Later text of the same object keeps its place as far as the widths
  // are known.
  if (auto n = adjustment(advance); n && advance != 0) {
    // An array holding only a number moves the text position and draws nothing.
    write("[" + *n + "]");
    write("TJ");
  }
  advanceText(advance);
}

void Walk::showString(const std::string& token) {
  if (!measurable(token) && uncertainTouches(token, 0)) {
    removeWholeShow(runAdvance(token), codeCount(token));
    return;
  }
  Measured m = redactStringOperand(token, 0);
  double adv = runAdvance(token);
  advanceText(adv);
  if (m.removed > 0) {
    ++w_.stats->textRuns;
    w_.stats->glyphs += m.removed;
    // The result can mix strings and numbers, which Tj cannot take, so a changed string is written
    // as a TJ array.
    write("[" + join(m.items) + "]");
    write("TJ");
    return;
  }
  write(token);
  write("Tj");
}

void Walk::showArray(const std::string& token) {
  if (token.size() < 2 || token[0] != '[') {
    write(token);
    write("TJ");
    return;
  }
  std::string_view inner(token);
  inner = inner.substr(1);
  if (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
  std::vector<std::string> items = splitArrayItems(inner);
  const TextState& ts = gs_.ts;
  bool uncertain = false;
  // Settled for the whole array before any item is handled, since one string of unknown widths
  // makes every position after it doubtful.
  for (const std::string& item : items)
    if ((item[0] == '(' || item[0] == '<') && !measurable(item)) uncertain = true;
  std::vector<std::string> outItems;
  double s = 0;
  int removed = 0, codes = 0;
  bool touched = false;
  for (const std::string& item : items) {
    if (item[0] == '(' || item[0] == '<') {
      if (uncertain) {
        touched = touched || uncertainTouches(item, s);
        codes += codeCount(item);
        outItems.push_back(item);
      } else {
        Measured m = redactStringOperand(item, s);
        removed += m.removed;
        outItems.insert(outItems.end(), m.items.begin(), m.items.end());
      }
      s += runAdvance(item);
    } else {
      outItems.push_back(item);
      // Numbers are thousandths of the font size and are subtracted: -250 at size 12 and scale 1
      // moves s forward by 3.
      s += -num(item) / 1000 * ts.fontSize * ts.horizScale;
    }
  }
  // An unmeasurable array goes as a whole or stays as a whole; s and codes cover all its items by
  // now.
  if (uncertain && touched) {
    removeWholeShow(s, codes);
    return;
  }
  advanceText(s);
  if (removed > 0) {
    ++w_.stats->textRuns;
    w_.stats->glyphs += removed;
    write("[" + join(outItems) + "]");
    write("TJ");
    return;
  }
  write(token);
  write("TJ");
}

}  // namespace folivant::pdf::redact_internal
