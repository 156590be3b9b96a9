// The plain text element: binding, hyphenation, face, the text box with its
// CSS-like first baseline, the text shadow, and the hand-over to the
// letter-spaced path (spaced_text.cpp) and to rich text
// (rich_text_element.cpp).
#include "pdf/render/text_element.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/fmt.h"
#include "base/record_notes.h"
#include "base/utf8.h"
#include "canvas/system_font.h"
#include "canvas/text_memo.h"
#include "hyphenation/hyphenation.h"
#include "pdf/render/color.h"
#include "pdf/render/hyphenated_text_box.h"
#include "pdf/render/shadow.h"

namespace folivant::pdf {

double textFontSize(const models::Style& style) { return style.FontSize == 0 ? 12 : style.FontSize; }

double effectiveLineHeight(double lineHeight) {
  return lineHeight > 0 && std::isfinite(lineHeight) ? lineHeight : 1.2;
}

double ptToMm(double pt) { return pt / 2.83465; }

canvas::TextAlign getTextAlign(std::string_view alignment) {
  if (alignment == "right") return canvas::Right;
  if (alignment == "center") return canvas::Center;
  if (alignment == "justify") return canvas::Justify;
  return canvas::Left;
}

std::string textLanguage(const Renderer& r, const models::Style& style) {
  return style.Language.empty() ? r.language : style.Language;
}

bool hyphenates(const models::Style& style) { return style.Hyphenation != "none"; }

double textTopInset(const canvas::FontFace& face, double lineHeight) {
  const canvas::FontMetrics m = face.Metrics();
  return (effectiveLineHeight(lineHeight) * face.Size - m.Ascent - m.Descent) / 2;
}

double lineHeightStretch(const canvas::FontFace& face, double lineHeight) {
  const double natural = face.Metrics().LineHeight;
  if (!(natural > 0)) return 0;
  return effectiveLineHeight(lineHeight) * face.Size / natural - 1;
}

void reportTextLines(const canvas::Text& text, double x0, double top, TextElementLines& report) {
  for (const canvas::Text::line& l : text.lines) {
    DrawnTextLine d;
    std::string joined;
    double x = 0;
    for (size_t k = 0; k < l.spans.size(); ++k) {
      joined += l.spans[k].Text;
      x = k == 0 ? l.spans[k].X : std::min(x, l.spans[k].X);
    }
    d.text = removeSoftHyphens(trimTrailingWhiteSpace(joined));
    if (l.Hyphenated) d.text += '-';
    d.x = x0 + x;
    d.baseline = top - l.y;
    d.justify = l.Justified;
    report.lines.push_back(std::move(d));
  }
}

std::string firstWords(std::string_view text, std::size_t words) {
  const std::string plain = removeSoftHyphens(text);
  std::string out;
  std::size_t taken = 0, i = 0;
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (i < plain.size()) {
    while (i < plain.size() && space(plain[i])) ++i;
    if (i >= plain.size()) break;
    if (taken == words) {
      out += "...";
      break;
    }
    std::size_t end = i;
    while (end < plain.size() && !space(plain[end])) ++end;
    if (taken > 0) out += ' ';
    out.append(plain, i, end - i);
    ++taken;
    i = end;
  }
  return out;
}

namespace {

// The key of a text note: one per element, or per part of it.
std::string cutKey(const models::Element& element, std::string_view part) {
  std::string key = "text-cut/" + element.ID;
  if (!part.empty()) (key += '/') += part;
  return key;
}

}  // namespace

void noteCutText(const models::Element& element, std::string_view where, std::string_view text,
                 std::size_t drawn, std::string_view part) {
  if (!base::NotingRecord()) return;
  const std::string cut = firstWords(text.substr(std::min(drawn, text.size())), 6);
  if (cut.empty()) return;
  const std::string& name = element.Name.empty() ? element.ID : element.Name;
  std::string what = base::Sprintf("%s %q", element.Type, name);
  if (!where.empty()) what += base::Sprintf(" (%s)", where);
  base::NoteRecord(cutKey(element, part), base::Sprintf("%s: the text does not fit its box and is cut before %q", what, cut));
}

bool wideText(const canvas::Text& text, double width) {
  // Below a hundredth of a millimetre the difference is rounding, not ink
  // outside the box.
  constexpr double kTolerance = 0.01;
  return text.Width > width + kTolerance;
}

void noteWideText(const models::Element& element, std::string_view where, const canvas::Text& text,
                  double width, std::string_view part) {
  if (!base::NotingRecord() || !wideText(text, width)) return;
  std::string widest;
  double most = -1;
  for (const canvas::Text::line& l : text.lines) {
    if (l.spans.empty()) continue;
    double lo = l.spans.front().X, hi = lo;
    std::string joined;
    for (const canvas::TextSpan& sp : l.spans) {
      lo = std::min(lo, sp.X);
      hi = std::max(hi, sp.X + sp.Width);
      joined += sp.Text;
    }
    if (hi - lo > most) {
      most = hi - lo;
      widest = std::move(joined);
    }
  }
  const std::string words = firstWords(widest, 6);
  if (words.empty()) return;
  const std::string& name = element.Name.empty() ? element.ID : element.Name;
  std::string what = base::Sprintf("%s %q", element.Type, name);
  if (!where.empty()) what += base::Sprintf(" (%s)", where);
  base::NoteRecord(cutKey(element, part),
                   base::Sprintf("%s: the text is wider than its box and runs past it: %q", what, words));
}

void noteMissingCharacters(const models::Element& element, std::string_view where, std::size_t count,
                           const std::vector<char32_t>& chars) {
  if (count == 0 || !base::NotingRecord()) return;
  const std::string& name = element.Name.empty() ? element.ID : element.Name;
  std::string what = base::Sprintf("%s %q", element.Type, name);
  if (!where.empty()) what += base::Sprintf(" (%s)", where);
  base::NoteRecord("glyph-missing/" + element.ID, what + ": " + canvas::MissingCharactersText(count, chars));
}

void noteMissingGlyphs(const models::Element& element, std::string_view where, const canvas::Text& text) {
  noteMissingCharacters(element, where, text.Missing.size(), text.Missing);
}

namespace {

// The plain text path: one text box in the face, top-aligned, placed so that
// its first baseline sits where a CSS line box would put it.
struct boxLayout {
  std::shared_ptr<const canvas::Text> text;
  double top = 0;
  bool tall = false;  // its first line is taller than the box
};

boxLayout layoutBox(const canvas::FaceRef& face, std::string_view text, const models::Element& element) {
  const models::Style& st = element.Style;
  const double f = effectiveLineHeight(st.LineHeight);
  const double height = std::max({element.Size.Height, face->Metrics().LineHeight, f * face->Size});
  const canvas::TextAlign align = getTextAlign(st.Alignment);
  const double width = element.Size.Width, stretch = lineHeightStretch(*face, st.LineHeight);
  boxLayout out;
  out.top = element.Size.Height - textTopInset(*face, st.LineHeight);
  const auto markTall = [&out, height] {
    if (out.text->lines.empty()) return;
    const canvas::LineExtents first = out.text->lines.front().Heights(out.text->WritingMode);
    out.tall = first.Ascent + first.Descent > height;
  };
  // The same text in the same box and face (a label, a heading, a footer
  // on every page of a batch) is laid out once.
  // Written over the thread's buffer: a key is made for every text element
  // of a page, found or not.
  thread_local std::string keyBuffer;
  std::string& key = keyBuffer;
  key.assign("pdf.layoutBox");
  auto add = [&key](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
  add(align);
  add(width);
  add(height);
  add(stretch);
  key.append(text);
  if (std::shared_ptr<const canvas::Text> found = canvas::SharedTextMemo().Find(face, key)) {
    out.text = std::move(found);
    markTall();
    return out;
  }
  canvas::Text laid = hyphenatedTextBox(face, text, align, width, height, stretch);
  if (laid.lines.empty() && !base::TrimSpace(text).empty()) {
    // A first line taller than the box would leave the box empty: a name in
    // a large face must not vanish, so that one line is drawn and only the
    // lines after it are cut.
    const canvas::Text all = hyphenatedTextBox(face, text, align, width, 0, stretch);
    if (!all.lines.empty()) {
      const canvas::LineExtents first = all.lines.front().Heights(all.WritingMode);
      const double oneLine = (first.Ascent + first.Descent) * (1 + 1e-9);
      laid = hyphenatedTextBox(face, text, align, width, oneLine, stretch);
    }
  }
  out.text = std::make_shared<const canvas::Text>(std::move(laid));
  canvas::SharedTextMemo().Keep(face, key, out.text);
  markTall();
  return out;
}

// The first code point of the text that the face has no glyph for.
bool lacksGlyph(const canvas::FontFace& face, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    i += r.size;
    if (face.Font->GlyphIndex(r.rune) == 0) return true;
  }
  return false;
}

// hyphenation::Text remembered for short texts: a batch hyphenates the
// same labels and headings on every page. Each thread keeps its own (no
// lock, and entries are freed by the thread that made them); a full one is
// emptied.
std::string hyphenatedText(std::string_view text, std::string_view language) {
  constexpr size_t kMaxText = 256, kEntries = 1024;
  if (text.size() > kMaxText) return hyphenation::Text(text, language);
  thread_local std::unordered_map<std::string, std::string> known;
  // The key is written over the thread's buffer: found or not, a text
  // needs no key string of its own.
  thread_local std::string key;
  key.assign(language).push_back('\0');
  key.append(text);
  if (auto it = known.find(key); it != known.end()) return it->second;
  std::string out = hyphenation::Text(text, language);
  if (known.size() >= kEntries) known.clear();
  known.emplace(key, out);
  return out;
}

}  // namespace

base::Status renderTextTo(const Renderer& r, const textOutput& out, const models::Element& element,
                          const base::Record* record) {
  if (!element.TextRuns.empty()) return renderRichTextTo(r, out, element, record);
  const models::Style& st = element.Style;
  std::string text = r.resolveBindings(element.Content, element.Binding ? &*element.Binding : nullptr, record);
  if (hyphenates(st)) text = hyphenatedText(text, textLanguage(r, st));
  if (text.empty()) return base::Ok();

  FV_ASSIGN_OR_RETURN(FontFamilyPtr family, r.fontFor(st));
  const double size = textFontSize(st);
  const canvas::FontStyle fontStyle = fontStyleFor(st);
  const canvas::RGBA color = canvasColor(colorWithOpacity(st.Color, elementOpacity(st)));
  // The renderer's faces: the same one on every page of this thread, so the
  // box laid out on the last page is shared, not copied.
  const auto faceIn = [&](const FontFamilyPtr& fam, canvas::RGBA c) { return r.faceOf(fam, size, fontStyle, c); };
  const canvas::FaceRef face = faceIn(family, color);
  // The report lists what the element itself draws, so it leaves the shadow
  // out.
  const ResolvedShadow shadow = out.report ? ResolvedShadow{} : resolveShadow(st);
  const canvas::RGBA shadowColor = canvasColor(shadow.Color);
  const double s = ptToMm(st.LetterSpace);

  if (s == 0) {
    if (out.report) out.report->path = "box";
    if (shadow.Draw && out.ctx) {
      const boxLayout sh = layoutBox(faceIn(family, shadowColor), text, element);
      r.holdText(sh.text);
      out.ctx->DrawText(shadow.Offset, sh.top - shadow.Offset, sh.text);
    }
    const boxLayout box = layoutBox(face, text, element);
    if (out.ctx) {
      r.holdText(box.text);
      out.ctx->DrawText(0, box.top, box.text);
      if (box.text->OverflowsY) noteCutText(element, "", text, box.text->Content.size());
      noteWideText(element, "", *box.text, element.Size.Width);
      noteMissingGlyphs(element, "", *box.text);
    }
    if (out.report) {
      reportTextLines(*box.text, 0, box.top, *out.report);
      out.report->cut = box.text->OverflowsY || box.tall;
    }
    return base::Ok();
  }

  // Letter-spaced: the fallback family is looked up once, and only when the
  // face lacks a character of the text; a failed lookup leaves none.
  if (out.report) out.report->path = "spaced";
  FontFamilyPtr fallbackFamily;
  if (lacksGlyph(*face, text)) {
    auto def = r.defaultFont();
    if (def) fallbackFamily = *def;
  }
  if (shadow.Draw && out.ctx) {
    const canvas::FaceRef shFace = faceIn(family, shadowColor);
    const canvas::FaceRef shFallback = fallbackFamily ? faceIn(fallbackFamily, shadowColor) : nullptr;
    drawSpacedText(textOutput{out.ctx, nullptr}, shFace, element, text, shFallback, s, shadow.Offset,
                   -shadow.Offset);
  }
  const canvas::FaceRef fallback = fallbackFamily ? faceIn(fallbackFamily, color) : nullptr;
  drawSpacedText(out, face, element, text, fallback, s, 0, 0);
  return base::Ok();
}

base::Status Renderer::renderText(canvas::Context& ctx, const models::Element& element,
                                  const base::Record* record) const {
  return renderTextTo(*this, textOutput{&ctx, nullptr}, element, record);
}

base::Status Renderer::renderRichText(canvas::Context& ctx, const models::Element& element,
                                      const base::Record* record) const {
  return renderRichTextTo(*this, textOutput{&ctx, nullptr}, element, record);
}

base::Result<TextElementLines> textElementLines(const Renderer& r, const models::Element& element,
                                                const base::Record* record) {
  TextElementLines report;
  report.path = element.TextRuns.empty() ? "box" : "rich";
  FV_TRY(renderTextTo(r, textOutput{nullptr, &report}, element, record));
  return report;
}

}  // namespace folivant::pdf
