// NewTextLine (one face, hard line breaks only) and the visual reordering
// of a line's spans.
#include <algorithm>

#include "base/utf8.h"
#include "canvas/rich_text_p.h"
#include "canvas/text/bidi.h"
#include "canvas/text/itemize.h"

namespace folivant::canvas {
namespace {

bool isHardBreak(char32_t r) {
  return (r >= 0x0A && r <= 0x0D) || r == 0x85 || r == 0x2028 || r == 0x2029;
}

std::vector<text::ScriptItem> itemizeString(std::u32string_view text) {
  return text::ScriptItemizer(text, text::EmbeddingLevels(text));
}

}  // namespace

// Rewrites only X; the vector keeps its order. The spans must come in laid edge to edge from left
// to right, as NewTextLine leaves them before its shift.
void reorderSpans(std::vector<TextSpan>& spans) {
  const size_t n = spans.size();
  int prev = 0;
  for (size_t i = 0; i < n; ++i) {
    const int level = spans[i].Level;
    if (level > prev) {
      size_t j = i;
      while (j < n && spans[j].Level >= level) ++j;
      if (j - i >= 2) {
        double x = level % 2 != 0 ? spans[i].X : spans[j - 1].X;
        // Hands out positions from the last span back: levels 0, 1, 1 with widths 10, 5, 7 start
        // at X 0, 10, 15, and the last two end at 17 and 10.
        for (size_t k = j; k-- > i;) {
          spans[k].X = x;
          x += spans[k].Width;
        }
      }
    }
    prev = level;
  }
}

Text NewTextLine(FaceRef face, std::string_view text, TextAlign halign) {
  Text t;
  t.Content = std::string(text);
  t.WritingMode = HorizontalTB;
  t.TextOrientation = Natural;
  if (!face || !face->Font) return t;
  t.fonts.push_back(face->Font.get());
  const FontMetrics m = face->Metrics();
  const double advance = m.Ascent + m.Descent + m.LineGap;
  const Font& font = *face->Font;
  const uint16_t ppem = shapingPPEM(*face);

  std::u32string cps = base::DecodeUTF8(text);
  // The added line feed ends the last piece like any other. The test for a carriage return with a
  // line feed stops short of it, so "a\r" counts two rows just as "a\n" does.
  cps.push_back(U'\n');
  double offset = 0;
  size_t start = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (!isHardBreak(cps[i])) continue;
    // An empty row adds no line, but offset still moves on below.
    if (i > start) {
      Text::line l;
      l.y = offset;
      double tw = 0;
      for (text::ScriptItem& item : itemizeString(std::u32string_view(cps).substr(start, i - start))) {
        auto [dir, rot] = scriptDirection(HorizontalTB, Natural, item.Script, item.Level, face->Direction);
        TextSpan span;
        span.Glyphs = font.Shaper().Shape(item.Text, ppem, dir, face->Script, face->Language, font.Features(),
                                          font.Variations());
        int64_t adv = 0;
        // Widened to 64 bits before the sign change and the sum, so a long run does not overflow.
        for (const text::Glyph& g : span.Glyphs) adv += g.Vertical ? -int64_t{g.YAdvance} : g.XAdvance;
        span.X = tw;
        span.Width = static_cast<double>(adv) * face->MmPerEm;
        span.Face = face;
        span.Text = std::move(item.Text);
        span.Direction = dir;
        span.Rotation = rot;
        span.Level = item.Level;
        tw += span.Width;
        l.spans.push_back(std::move(span));
      }
      // Glyph 0 is the font's .notdef, which stands in for a character it has no glyph for.
      const bool lacks = std::any_of(l.spans.begin(), l.spans.end(), [](const TextSpan& sp) {
        return std::any_of(sp.Glyphs.begin(), sp.Glyphs.end(), [](const text::Glyph& g) { return g.ID == 0; });
      });
      if (lacks || !font.SFNT().HasOutlines()) {
        // Characters the face cannot draw: the line as the rich text layout
        // lays it out, with them drawn by the faces that have them and left
        // out (and listed) where none has. Its spans are in visual order.
        RichText rt = NewRichText(face);
        std::string piece;
        for (char32_t c : std::u32string_view(cps).substr(start, i - start)) base::AppendRune(piece, c);
        rt.Write(piece);
        Text one = rt.ToText(0, 0, Left, Top, nullptr);
        l.spans.clear();
        tw = one.Width;
        // Only the spans are taken over; l.y stays this row's offset.
        if (!one.lines.empty()) l.spans = std::move(one.lines.front().spans);
        for (const Font* f : one.fonts) {
          if (std::find(t.fonts.begin(), t.fonts.end(), f) == t.fonts.end()) t.fonts.push_back(f);
        }
        t.Missing.insert(t.Missing.end(), one.Missing.begin(), one.Missing.end());
      } else {
        reorderSpans(l.spans);
      }
      const double shift = halign == Right ? -tw : (halign == Center || halign == Middle) ? -tw / 2 : 0;
      for (TextSpan& s : l.spans) s.X += shift;
      t.Width = std::max(t.Width, tw);
      t.lines.push_back(std::move(l));
    }
    // A carriage return with a line feed right after it is one break.
    if (cps[i] == U'\r' && i + 1 < cps.size() - 1 && cps[i + 1] == U'\n') ++i;
    offset += advance;
    start = i + 1;
  }
  // The last row has no gap below it: ascent 8, descent 2 and gap 1 put two rows at 0 and 11, with
  // height 22 - 1 = 21.
  t.Height = offset - m.LineGap;
  return t;
}

}  // namespace folivant::canvas
