// Letter-spaced text: code point by code point placement, greedy wrapping at
// spaces and soft hyphens, and the fallback face for missing characters.
#include <memory>
#include <unordered_map>

#include "base/utf8.h"
#include "pdf/render/hyphenated_text_box.h"
#include "pdf/render/text_element.h"

namespace folivant::pdf {

namespace {

constexpr char32_t kSoftHyphenRune = 0xAD;

// Measures code points of one face pair, each once: wrapping measures the
// same growing line again for every word.
class spacedMeasure {
 public:
  spacedMeasure(const canvas::FaceRef& face, const canvas::FaceRef& fallback, double spacing)
      : face_(face), fallback_(fallback), spacing_(spacing) {}

  double advance(char32_t r) {
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    std::string one;
    base::AppendRune(one, r);
    const double a = spacedGlyphFace(face_, fallback_, r)->TextWidth(one);
    cache_.emplace(r, a);
    return a;
  }

  double width(std::string_view text) { return widthFrom(0, text); }

  // The width of `text` added code point by code point to `w`.
  double widthFrom(double w, std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      const base::DecodedRune r = base::DecodeRune(text, i);
      i += r.size;
      w += advance(r.rune) + spacing_;
    }
    return w;
  }

 private:
  const canvas::FaceRef& face_;
  const canvas::FaceRef& fallback_;
  double spacing_;
  std::unordered_map<char32_t, double> cache_;
};

std::vector<std::string_view> splitAt(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (size_t f; (f = s.find(sep, at)) != std::string_view::npos; at = f + 1) out.push_back(s.substr(at, f - at));
  out.push_back(s.substr(at));
  return out;
}

}  // namespace

const canvas::FaceRef& spacedGlyphFace(const canvas::FaceRef& face, const canvas::FaceRef& fallback, char32_t r) {
  if (fallback && face->Font->GlyphIndex(r) == 0 && fallback->Font->GlyphIndex(r) != 0) return fallback;
  return face;
}

double spacedRunWidth(const canvas::FaceRef& face, std::string_view text, const canvas::FaceRef& fallback,
                      double spacing) {
  return spacedMeasure(face, fallback, spacing).width(text);
}

std::vector<std::string> wrapSpacedText(const canvas::FaceRef& face, std::string_view text,
                                        const canvas::FaceRef& fallback, double width, double spacing) {
  static constexpr std::string_view kSoftHyphen = "\u00AD";
  spacedMeasure m(face, fallback, spacing);
  std::vector<std::string> lines;
  for (std::string_view para : splitAt(text, '\n')) {
    if (width <= 0) {
      lines.push_back(removeSoftHyphens(para));
      continue;
    }
    // Widths are summed code point by code point from the line's start, so
    // carrying the prefix's sum on gives exactly the sum over prefix + word
    // without measuring the growing line again for every word.
    std::string current;
    double currentWidth = 0;
    for (std::string_view word : splitAt(para, ' ')) {
      // The prefix is the current line and a space; `current` holds it
      // without the space until the word is added.
      bool prefixed = !current.empty();
      double prefixWidth = prefixed ? m.widthFrom(currentWidth, " ") : 0;
      std::string whole = removeSoftHyphens(word);
      while (m.widthFrom(prefixWidth, whole) > width) {
        // The last soft hyphen at which the word's first part, with its "-",
        // still fits after the prefix.
        size_t chosen = std::string_view::npos;
        double part = prefixWidth;
        size_t from = 0;
        for (size_t at; (at = word.find(kSoftHyphen, from)) != std::string_view::npos;
             from = at + kSoftHyphen.size()) {
          part = m.widthFrom(part, removeSoftHyphens(word.substr(from, at - from)));
          if (m.widthFrom(part, "-") <= width) chosen = at;
        }
        if (chosen == std::string_view::npos) {
          if (!prefixed) break;  // the word stands alone and overflows
          lines.push_back(std::move(current));
          current.clear();
          prefixed = false;
          prefixWidth = 0;
          continue;
        }
        std::string line = prefixed ? std::move(current) + " " : std::string();
        line += removeSoftHyphens(word.substr(0, chosen));
        line += "-";
        lines.push_back(std::move(line));
        current.clear();
        prefixed = false;
        word = word.substr(chosen + kSoftHyphen.size());
        whole = removeSoftHyphens(word);
        prefixWidth = 0;
      }
      if (prefixed) current += ' ';
      current += whole;
      currentWidth = m.widthFrom(prefixWidth, whole);
    }
    lines.push_back(std::move(current));
  }
  return lines;
}

double drawSpacedLine(canvas::Context& ctx, const canvas::FaceRef& face, const canvas::FaceRef& fallback,
                    std::string_view line, double x, double y, double spacing, bool skipSoftHyphens) {
  spacedMeasure m(face, fallback, spacing);
  for (size_t i = 0; i < line.size();) {
    const base::DecodedRune r = base::DecodeRune(line, i);
    i += r.size;
    if (skipSoftHyphens && r.rune == kSoftHyphenRune) continue;
    if (r.rune != U' ') {
      std::string one;
      base::AppendRune(one, r.rune);
      ctx.DrawText(x, y,
                   std::make_shared<const canvas::Text>(
                       canvas::NewTextLine(spacedGlyphFace(face, fallback, r.rune), one, canvas::Left)));
    }
    x += m.advance(r.rune) + spacing;
  }
  return x;
}

void drawSpacedText(const textOutput& out, const canvas::FaceRef& face, const models::Element& element,
                    std::string_view text, const canvas::FaceRef& fallback, double spacing, double dx, double dy) {
  const models::Style& st = element.Style;
  const double W = element.Size.Width, H = element.Size.Height;
  const canvas::FontMetrics fm = face->Metrics();
  double advance = effectiveLineHeight(st.LineHeight) * face->Size;
  if (!(advance > 0)) advance = fm.Ascent + fm.Descent;
  const double inset = textTopInset(*face, st.LineHeight);
  double y = dy + H - fm.Ascent - inset;
  for (const std::string& line : wrapSpacedText(face, text, fallback, W, spacing)) {
    const double width = spacedRunWidth(face, line, fallback, spacing);
    double x = dx;
    if (st.Alignment == "right") {
      x = W - width + dx;
    } else if (st.Alignment == "center") {
      x = (W - width) / 2 + dx;
    }
    if (out.ctx) drawSpacedLine(*out.ctx, face, fallback, line, x, y, spacing, false);
    if (out.report) out.report->lines.push_back({line, x, y, false});
    y -= advance;
  }
}

}  // namespace folivant::pdf
