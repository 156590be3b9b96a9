// The rich text element: run checks, placeholders per run, hyphenation
// across runs, line breaking over faces and the CSS-like first baseline.
#include "pdf/render/rich_text_element.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>

#include "base/utf8.h"
#include "canvas/text/glyphs_to_items.h"
#include "canvas/text/linebreak.h"
#include "hyphenation/hyphenation.h"
#include "pdf/render/color.h"
#include "pdf/render/hyphenated_text_box.h"
#include "pdf/render/shadow.h"
#include "pdf/render/text_element.h"

namespace folivant::pdf {

namespace ct = canvas::text;

namespace {

constexpr char32_t kSoftHyphenRune = 0xAD;
// In UTF-8 this is two bytes long, which is why hyphenatedTextRuns compares a two-byte slice with
// it.
constexpr std::string_view kSoftHyphen = "\u00AD";

// The extra advance of letter spacing in font units, halves away from zero;
// a spacing that is not a number adds nothing rather than an undefined
// conversion.
int32_t spacingUnits(const canvas::FontFace& face, double spacing) {
  // Spacing and face size share a unit, so their ratio is a fraction of the em: with 1000 units
  // per em, a spacing of 0.5 at size 4 gives 125. A zero size gives infinity or NaN and is caught
  // by the next check.
  const double u = std::round(face.Font->UnitsPerEm() * spacing / face.Size);
  if (!std::isfinite(u)) return 0;
  // Limiting the value to half the int32 range keeps the cast defined and leaves room to add it to
  // a glyph's own advance.
  return static_cast<int32_t>(std::clamp<double>(u, std::numeric_limits<int32_t>::min() / 2,
                                                 std::numeric_limits<int32_t>::max() / 2));
}

// The glyph keeps a bare pointer into the face's font, so the face must outlive the glyph. In
// richTextLines the runs hold the faces for that long.
void setFaceOf(ct::Glyph& g, const canvas::FontFace& face) {
  g.SFNT = &face.Font->SFNT();
  g.Size = face.Size;
}

}  // namespace

std::string runContent(const std::vector<models::TextRun>& runs) {
  std::string out;
  for (const models::TextRun& r : runs) out += r.Text;
  return out;
}

// Unset and false are different: unset inherits from the element's style, while false overrides
// it. Two unset flags are equal.
bool equalRunFlag(const std::optional<bool>& a, const std::optional<bool>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Text with the same flags as the last run is merged into it and empty text is dropped, so lists
// built only through this function have no empty runs and no equal neighbours.
void appendTextRun(std::vector<models::TextRun>& runs, std::string_view text, std::optional<bool> bold,
                   std::optional<bool> italic) {
  if (text.empty()) return;
  if (!runs.empty() && equalRunFlag(runs.back().Bold, bold) && equalRunFlag(runs.back().Italic, italic)) {
    runs.back().Text += text;
    return;
  }
  runs.push_back({std::string(text), bold, italic});
}

// Takes a half-open byte range of the joined text and keeps each run's flags. For runs "abc" and
// "def", the range 2 to 5 gives "c" and "de". Offsets should fall on character boundaries, since
// the cut is made by bytes.
std::vector<models::TextRun> sliceTextRuns(const std::vector<models::TextRun>& runs, size_t start, size_t end) {
  std::vector<models::TextRun> out;
  size_t o = 0;
  for (const models::TextRun& r : runs) {
    const size_t n = r.Text.size();
    const size_t a = start > o ? start - o : 0;
    const size_t b = end > o ? std::min(n, end - o) : 0;
    if (a < b) appendTextRun(out, std::string_view(r.Text).substr(a, b - a), r.Bold, r.Italic);
    o += n;
  }
  return out;
}

// Carries the run flags over to a text that differs from the joined runs only by added soft
// hyphens. It walks the new text while p tracks the byte position in the old one, r the current
// run and e the offset where that run ends.
std::vector<models::TextRun> hyphenatedTextRuns(const std::vector<models::TextRun>& runs,
                                                std::string_view hyphenated) {
  const std::string joined = runContent(runs);
  if (hyphenated == joined || runs.empty()) return runs;
  std::vector<models::TextRun> out;
  size_t p = 0, r = 0, e = runs[0].Text.size();
  std::string collected;
  for (size_t i = 0; i < hyphenated.size();) {
    const base::DecodedRune c = base::DecodeRune(hyphenated, i);
    const std::string_view bytes = hyphenated.substr(i, c.size);
    i += c.size;
    // A soft hyphen that the old text also has at p is ordinary text; any other was added. An
    // added one does not move p, so at a run boundary it stays with the run just finished: "ab"
    // and "cd" with a hyphen between them keep it after "ab".
    const bool inserted = c.rune == kSoftHyphenRune && std::string_view(joined).substr(p, 2) != kSoftHyphen;
    if (!inserted) {
      // The loop below may step over several runs at once when some are empty. What has been
      // collected belongs to the run before the step, so it is flushed with that run's flags.
      const size_t prev = r;
      while (p >= e && r + 1 < runs.size()) e += runs[++r].Text.size();
      if (r != prev) {
        appendTextRun(out, collected, runs[prev].Bold, runs[prev].Italic);
        collected.clear();
      }
    }
    collected += bytes;
    if (!inserted) p += c.size;
  }
  appendTextRun(out, collected, runs[r].Bold, runs[r].Italic);
  return out;
}

// A run's flag replaces the style's word outright, and an unset flag keeps it. With an element
// weight of 300, a run without a bold flag stays at 300, while one set to false becomes "normal".
canvas::FontStyle runFontStyle(const models::TextRun& run, const models::Style& style) {
  // fontStyleFor reads only the weight and the style words.
  models::Style s;
  s.FontWeight = run.Bold ? (*run.Bold ? "bold" : "normal") : style.FontWeight;
  s.FontStyle = run.Italic ? (*run.Italic ? "italic" : "normal") : style.FontStyle;
  return fontStyleFor(s);
}

// Searches the whole content rather than single runs, so a placeholder split over two runs is
// still found. This depends on the content being equal to the joined runs, which renderRichTextTo
// checks first.
std::vector<models::TextRun> resolveRichTextRuns(const Renderer& r, const models::Element& element,
                                                 const base::Record* record) {
  const std::string& content = element.Content;
  const std::vector<models::TextRun>& runs = element.TextRuns;
  // Content above the limit is returned as it is, with its placeholders unfilled.
  if (content.size() > kMaxRichTextResolveBytes) return runs;
  const models::Binding* binding = element.Binding ? &*element.Binding : nullptr;
  std::vector<models::TextRun> out;
  const auto appendAll = [&out](const std::vector<models::TextRun>& parts) {
    for (const models::TextRun& p : parts) appendTextRun(out, p.Text, p.Bold, p.Italic);
  };
  size_t a = 0;
  while (true) {
    const size_t b = content.find("{{", a);
    if (b == std::string::npos) break;
    const size_t close = content.find("}}", b + 2);
    // An opening without a closing pair ends the search, and the rest is copied as plain text
    // after the loop.
    if (close == std::string::npos) break;
    const size_t e = close + 2;
    appendAll(sliceTextRuns(runs, a, b));
    // The placeholder takes the overrides of the run holding its first byte.
    const models::TextRun* holder = nullptr;
    size_t o = 0;
    for (const models::TextRun& run : runs) {
      // The range is half-open, so a placeholder starting exactly on a boundary belongs to the run
      // that begins there, and an empty run can never hold one.
      if (b >= o && b < o + run.Text.size()) {
        holder = &run;
        break;
      }
      o += run.Text.size();
    }
    const std::string value = r.resolveBindings(std::string_view(content).substr(b, e - b), binding, record);
    appendTextRun(out, value, holder ? holder->Bold : std::nullopt, holder ? holder->Italic : std::nullopt);
    // The search goes on behind the placeholder in the original content, so braces inside an
    // inserted value are not resolved again.
    a = e;
  }
  appendAll(sliceTextRuns(runs, a, content.size()));
  return out;
}

richLines richTextLines(const std::vector<styledTextRun>& runs, canvas::TextAlign align, double width,
                        double spacing) {
  std::string joined;
  for (const styledTextRun& r : runs) joined += r.text;
  richLines out;
  // Without a width there is nothing to break against, and without spacing the caller uses the
  // engine's own layout. Either way all runs come back as one line, and justify and ratios are not
  // filled.
  if (width <= 0 || spacing == 0) {
    out.lines.push_back(runs);
    return out;
  }

  std::vector<ct::Glyph> glyphs;
  size_t o = 0;
  for (const styledTextRun& r : runs) {
    const canvas::FontFace& face = *r.face;
    const int32_t extra = spacingUnits(face, spacing);
    for (size_t q = 0; q < r.text.size();) {
      const base::DecodedRune c = base::DecodeRune(r.text, q);
      // Each character is shaped on its own, so no ligature swallows a gap that the spacing should
      // open.
      std::vector<ct::Glyph> gs = face.Glyphs(std::string_view(r.text).substr(q, c.size));
      for (ct::Glyph& g : gs) {
        setFaceOf(g, face);
        // The cluster is the byte offset in the joined text, not in the run, so that line cuts can
        // be turned back into text ranges across runs.
        g.Cluster = static_cast<uint32_t>(o + q);
      }
      // Spacing is added once per character, on its last glyph. Soft hyphens and line feeds get
      // none, as they take no visible place within a line.
      if (!gs.empty() && c.rune != kSoftHyphenRune && c.rune != U'\n') gs.back().XAdvance += extra;
      glyphs.insert(glyphs.end(), gs.begin(), gs.end());
      q += c.size;
    }
    o += r.text.size();
  }

  const bool justified = align == canvas::Justify;
  const std::vector<ct::Item> items = ct::GlyphsToItems(glyphs, justified ? 3 : 0, false, 0);
  const std::vector<ct::Break> breaks = ct::KnuthLinebreak(items, 0, width, 2);
  std::vector<bool> flags;
  std::vector<double> ratios;
  for (const lineCut& c : cutLines(glyphs, joined.size(), items, breaks, justified)) {
    // Trailing white space is cut off before the line is stored; otherwise it would count towards
    // the width and shift right-aligned and centred lines.
    const size_t visibleEnd =
        c.start + trimTrailingWhiteSpace(std::string_view(joined).substr(c.start, c.end - c.start)).size();
    std::vector<styledTextRun> line;
    size_t ro = 0;
    for (const styledTextRun& r : runs) {
      const size_t n = r.text.size();
      // Intersects the line's byte range with each run, as sliceTextRuns does, but keeps the run's
      // face in place of its flags.
      const size_t a = c.start > ro ? c.start - ro : 0;
      const size_t b = visibleEnd > ro ? std::min(n, visibleEnd - ro) : 0;
      if (a < b) line.push_back({r.text.substr(a, b - a), r.face});
      ro += n;
    }
    // A line broken at a hyphenation point gets a real hyphen in the face of its last piece, or in
    // the first run's face if nothing visible is left on the line.
    if (c.hyphen && !runs.empty()) {
      const canvas::FaceRef face = line.empty() ? runs.front().face : line.back().face;
      line.push_back({"-", face});
    }
    out.lines.push_back(std::move(line));
    flags.push_back(c.justify);
    ratios.push_back(c.ratio);
  }
  // Both lists hold one entry per line, in the same order as lines.
  out.justify = std::move(flags);
  out.ratios = std::move(ratios);
  return out;
}

// The distance from the top of the line box down to the baseline: the inset above the face plus
// its ascent.
double cssRichLineBaseline(const canvas::FontFace& face, double lineHeight) {
  return textTopInset(face, lineHeight) + face.Metrics().Ascent;
}

// Finds how far below the box top the layout must start so that its first baseline lands where the
// deepest face on that line needs it. With a needed baseline of 5 and a layout that puts its own
// at 4, the inset is 1.
double richFirstLineInset(const canvas::Text& text, const canvas::FontFace& face, double lineHeight) {
  if (text.lines.empty()) return textTopInset(face, lineHeight);
  double best = cssRichLineBaseline(face, lineHeight);
  for (const canvas::TextSpan& span : text.lines.front().spans) {
    // Spans without a face have no metrics and are passed over.
    if (span.Face) best = std::max(best, cssRichLineBaseline(*span.Face, lineHeight));
  }
  return best - text.lines.front().y;
}

namespace {

// The letter-spaced drawing of rich lines, shifted by (dx, dy); reports the
// lines instead when `out.report` is set.
void drawSpacedRichText(const textOutput& out, const std::vector<std::vector<styledTextRun>>& lines,
                        const canvas::FaceRef& base, const models::Element& element, double spacing, double dx,
                        double dy) {
  const models::Style& st = element.Style;
  const double W = element.Size.Width, H = element.Size.Height;
  double baseline = cssRichLineBaseline(*base, st.LineHeight);
  if (!lines.empty()) {
    // The largest face on the first line decides, so a bigger run there pushes the whole block
    // down.
    for (const styledTextRun& r : lines.front()) baseline = std::max(baseline, cssRichLineBaseline(*r.face, st.LineHeight));
  }
  // The y axis points up with 0 at the bottom of the box, so the first baseline is measured down
  // from H and later lines subtract the advance.
  double y = dy + H - baseline;
  // The step between lines depends on the base face alone, so it stays even when runs use other
  // faces.
  const double advance = effectiveLineHeight(st.LineHeight) * base->Size;
  const canvas::FaceRef none;
  for (const std::vector<styledTextRun>& line : lines) {
    double width = 0;
    std::string text;
    for (const styledTextRun& r : line) {
      // Soft hyphens are left out of the measured and reported text, because one that did not
      // become a break shows nothing.
      const std::string visible = removeSoftHyphens(r.text);
      width += spacedRunWidth(r.face, visible, none, spacing);
      text += visible;
    }
    double x = dx;
    if (st.Alignment == "right") {
      // Alignment needs the full line width, hence the measuring loop before any drawing. Other
      // alignments, justify included, start at the left edge.
      x = W - width + dx;
    } else if (st.Alignment == "center") {
      x = (W - width) / 2 + dx;
    }
    if (out.report) out.report->lines.push_back({text, x, y, false});
    if (out.ctx) {
      // Each call returns the x at which the next run starts, so the runs must be drawn in order.
      for (const styledTextRun& r : line) x = drawSpacedLine(*out.ctx, r.face, none, r.text, x, y, spacing, true);
    }
    y -= advance;
  }
}

// One drawing pass of the runs in one colour, shifted by (dx, dy).
void drawRichPass(const textOutput& out, const canvas::FontFamily& family, const models::Element& element,
                  const std::vector<models::TextRun>& runs, canvas::RGBA color, double dx, double dy) {
  const models::Style& st = element.Style;
  const double size = textFontSize(st);
  const double W = element.Size.Width, H = element.Size.Height;
  const double s = ptToMm(st.LetterSpace);
  const canvas::TextAlign align = getTextAlign(st.Alignment);
  const canvas::FontStyle baseStyle = fontStyleFor(st);

  // One face per font style within the pass: the engine tells faces apart
  // by identity.
  std::map<canvas::FontStyle, canvas::FaceRef> faces;
  const auto faceFor = [&](canvas::FontStyle fs) {
    auto it = faces.find(fs);
    if (it == faces.end()) {
      it = faces.emplace(fs, std::make_shared<const canvas::FontFace>(family.Face(size, {color, fs}))).first;
    }
    return it->second;
  };
  const canvas::FaceRef base = faceFor(baseStyle);
  std::vector<styledTextRun> styled;
  styled.reserve(runs.size());
  for (const models::TextRun& r : runs) styled.push_back({r.Text, faceFor(runFontStyle(r, st))});

  // With letter spacing, richTextLines breaks the lines and drawSpacedRichText places them; the
  // engine layout below is not used.
  if (s != 0) {
    drawSpacedRichText(out, richTextLines(styled, align, W, s).lines, base, element, s, dx, dy);
    return;
  }

  // One layout: the engine breaks the runs (soft hyphens its hyphenation
  // points) and draws the lines it chose.
  // Without a width no line is broken, and the soft hyphens go.
  canvas::RichText rt = canvas::NewRichText(base);
  std::string all;
  for (const styledTextRun& r : styled) {
    const std::string t = W > 0 ? r.text : removeSoftHyphens(r.text);
    rt.WriteFace(r.face, t);
    all += t;
  }
  canvas::LayoutOptions opts;
  opts.LineStretch = lineHeightStretch(*base, st.LineHeight);
  double ascent = 0, descent = 0;
  for (const styledTextRun& r : styled) {
    const canvas::FontMetrics m = r.face->Metrics();
    ascent = std::max(ascent, m.Ascent);
    descent = std::max(descent, m.Descent);
  }
  // The layout height is at least one full line, even if the box is lower: a box of 3 with a line
  // of 5 is laid out with 5, so the first line has room.
  const double height = std::max({H, base->Metrics().LineHeight, effectiveLineHeight(st.LineHeight) * base->Size,
                                  ascent + descent});
  auto text = std::make_shared<const canvas::Text>(rt.ToText(W, height, align, canvas::Top, &opts));
  const double top = H + dy - richFirstLineInset(*text, *base, st.LineHeight);
  if (out.ctx) out.ctx->DrawText(dx, top, text);
  // The zero shift marks the main pass, so a shifted shadow pass does not repeat these notes for
  // the same text.
  if (out.ctx && text->OverflowsY && dx == 0 && dy == 0) noteCutText(element, "", all, text->Content.size());
  if (out.ctx && dx == 0 && dy == 0) {
    noteWideText(element, "", *text, W);
    noteMissingGlyphs(element, "", *text);
  }
  if (out.report) {
    reportTextLines(*text, dx, top, *out.report);
    // Joined with the earlier value, so a cut that was already reported is not cleared by this
    // pass.
    out.report->cut = out.report->cut || text->OverflowsY;
  }
}

}  // namespace

base::Status renderRichTextTo(const Renderer& r, const textOutput& out, const models::Element& element,
                              const base::Record* record) {
  // This check comes first because placeholder resolution applies byte offsets found in the
  // content to the runs; if the two differed, flags would land on the wrong text.
  if (element.TextRuns.size() > kMaxRichTextRuns || runContent(element.TextRuns) != element.Content) {
    return base::Unexpected(base::Error(std::string(kRichTextRunsMismatch)));
  }
  const models::Style& st = element.Style;
  std::vector<models::TextRun> runs = resolveRichTextRuns(r, element, record);
  // Placeholders can resolve to nothing; the element then succeeds without loading a font or
  // drawing.
  if (runs.empty()) return base::Ok();
  // Hyphenation sees the joined text after the placeholders are filled, so inserted values and
  // words that span several runs are handled as whole words.
  if (hyphenates(st)) runs = hyphenatedTextRuns(runs, hyphenation::Text(runContent(runs), textLanguage(r, st)));

  FV_ASSIGN_OR_RETURN(FontFamilyPtr family, r.fontFor(st));
  if (out.report) out.report->path = "rich";
  // The shadow is drawn first so that the text covers it, and it is left out when lines are being
  // reported. Its vertical offset is negated because y points up, so a positive offset moves it
  // down and to the right.
  if (out.ctx && !out.report) {
    const ResolvedShadow shadow = resolveShadow(st);
    if (shadow.Draw) {
      drawRichPass(out, *family, element, runs, canvasColor(shadow.Color), shadow.Offset, -shadow.Offset);
    }
  }
  drawRichPass(out, *family, element, runs, canvasColor(colorWithOpacity(st.Color, elementOpacity(st))), 0, 0);
  return base::Ok();
}

}  // namespace folivant::pdf
