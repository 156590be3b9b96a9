// Text objects: RenderText and the text-state half of the page writer
// (see pdf_text.h).
#include "canvas/pdfwriter/pdf_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include "base/bytes.h"
#include "base/fault.h"
#include "base/pdf_string.h"
#include "base/utf8.h"
#include "canvas/geom/numeric.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_fonts.h"
#include "canvas/style.h"

namespace folivant::canvas::pdfwriter {

namespace {

// The space characters that stand for a space when the code page lacks
// them (the line breaker's white space).
bool isSpace(char32_t r) {
  return r == 0x20 || r == 0x09 || (r >= 0x2000 && r <= 0x200A) || r == 0x205F || r == 0x3000;
}

bool spacesOnly(std::string_view utf8) {
  if (utf8.empty()) return false;
  for (char32_t r : base::DecodeUTF8(utf8)) {
    if (!isSpace(r)) return false;
  }
  return true;
}

// The Windows-1252 bytes 0x80-0x9F and their characters.
constexpr char32_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// -trunc(v + 0.5) as " %d". v is spacing in thousandths of the font size,
// which a tiny size makes huge: it saturates rather than overflow.
void putAdjustment(pdfPageWriter& pw, double v) {
  pw.put(" ");
  // -INT64_MAX, not INT64_MIN, so that the negation below stays in range.
  const int64_t n = std::max(base::SaturatingFloatToInt<int64_t>(v + 0.5), -INT64_MAX);
  pw.put(std::to_string(-n));
}

}  // namespace

std::u32string nfkc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || n == nullptr) return base::DecodeUTF8(utf8);
  const icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), base::CheckedCast<int32_t>(utf8.size())));
  const icu::UnicodeString out = n->normalize(src, status);
  if (U_FAILURE(status)) return base::DecodeUTF8(utf8);
  std::string s;
  out.toUTF8String(s);
  return base::DecodeUTF8(s);
}

int windows1252Byte(char32_t r) {
  if (r < 0x80 || (r >= 0xA0 && r <= 0xFF)) return static_cast<int>(r);
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == r) return 0x80 + i;
  }
  return -1;
}

bool fitsWindows1252(const std::vector<text::Glyph>& glyphs) {
  for (const text::Glyph& g : glyphs) {
    if (spacesOnly(g.Text)) continue;
    for (char32_t r : nfkc(g.Text)) {
      if (windows1252Byte(r) < 0) return false;
    }
  }
  return true;
}

void pdfPageWriter::StartTextObject() {
  if (textState.inTextObject) base::Panic("already in text object");
  put(" BT");
  textState.inTextObject = true;
  textState.textPosition = Identity;
}

void pdfPageWriter::EndTextObject() {
  if (!textState.inTextObject) base::Panic("must be in text object");
  put(" ET");
  textState.inTextObject = false;
}

std::string pdfPageWriter::draftFontName(const std::shared_ptr<const Font>& font, bool vertical, bool standard) {
  // One resource per document font object: a standard font has one for
  // both directions, an embedded one one per direction.
  if (standard) vertical = false;
  for (const draftUse& u : draft->uses) {
    if (u.font == font && u.standard == standard && u.vertical == vertical) return u.name;
  }
  draftUse u;
  u.name = "F" + std::to_string(draft->fontCount++);
  u.font = font;
  u.vertical = vertical;
  u.standard = standard;
  draft->uses.push_back(u);
  if (!standard && !draft->fonts.contains(font.get())) {
    // The glyph list is shared by both directions, as the document's is.
    draftCodes& c = draft->fonts[font.get()];
    if (draft->codes) {
      if (auto it = draft->codes->fonts_.find(font.get()); it != draft->codes->fonts_.end()) {
        c.base = &it->second;
        c.baseSize = it->second.List().size();
      }
    }
  }
  return u.name;
}

void pdfPageWriter::SetFont(const std::shared_ptr<const Font>& font, text::Direction dir, double size, bool standard) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  pdfTextState& t = textState;
  if (t.font == font.get() && t.fontSize == size && t.fontDirection == dir && t.fontStandard == standard) return;
  t.font = font.get();
  t.fontSize = size;
  t.fontDirection = dir;
  t.fontStandard = standard;
  const bool vertical = dir == text::TopToBottom || dir == text::BottomToTop;
  std::string name;
  if (draft) {
    name = draftFontName(font, vertical, standard);
  } else {
    const int64_t obj = getFont(*pdf, font, vertical, standard);
    if (resources.Find("Font") == nullptr) resources.Set("Font", Dict{});
    Dict& fonts = *resources.Find("Font")->As<Dict>();
    for (const auto& [key, value] : fonts.entries) {
      if (const Ref* r = value.As<Ref>(); r != nullptr && r->num == obj) {
        name = key;
        break;
      }
    }
    if (name.empty()) {
      name = "F" + std::to_string(fonts.entries.size());
      fonts.Set(name, Ref{obj});
    }
  }
  put(" ");
  appendName(buf, name);
  num(size);
  put(" Tf");
}

void pdfPageWriter::SetTextPosition(const Matrix& n) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  Matrix& tp = textState.textPosition;
  if (n.Equals(tp)) return;
  const bool sameLinear = Equal(n[0][0], tp[0][0]) && Equal(n[0][1], tp[0][1]) && Equal(n[1][0], tp[1][0]) &&
                          Equal(n[1][1], tp[1][1]);
  // A degenerate text matrix has no inverse to express a relative move
  // with; the full matrix is always valid.
  if (sameLinear && std::fabs(tp.Det()) > Epsilon) {
    const Point d = tp.Inv().Dot(n.Pos());
    num(d.X);
    num(d.Y);
    put(" Td");
  } else {
    num(n[0][0]);
    num(n[1][0]);
    num(n[0][1]);
    num(n[1][1]);
    num(n[0][2]);
    num(n[1][2]);
    put(" Tm");
  }
  tp = n;
}

void pdfPageWriter::SetTextRenderMode(int r) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  if (r == textState.textRenderMode) return;
  put(" " + std::to_string(r) + " Tr");
  textState.textRenderMode = r;
}

void pdfPageWriter::SetTextCharSpace(double c) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  if (std::fabs(c - textState.textCharSpace) <= Epsilon) return;
  num(c);
  put(" Tc");
  textState.textCharSpace = c;
}

void pdfPageWriter::writeGlyphRun(const std::vector<text::Glyph>& glyphs, size_t from, size_t to, bool& first) {
  put(first ? "(" : " (");
  first = false;
  // The run's bytes before escaping, in a buffer of the thread's: a page
  // writes dozens of runs.
  thread_local std::string codes;
  codes.clear();
  if (!textState.fontStandard) {
    // Two bytes a glyph, written in place.
    codes.resize(2 * (to - from));
    char* at = codes.data();
    auto add = [&at](uint16_t code) {
      *at++ = static_cast<char>(code >> 8);
      *at++ = static_cast<char>(code & 0xFF);
    };
    // A glyph new to the font's subset that is its cluster's only glyph
    // keeps the characters it stands for (those of a cluster of several
    // glyphs go with one of them, which stands for the others' too).
    auto alone = [&](size_t i) {
      const text::Glyph& g = glyphs[i];
      return !g.Text.empty() && (i == 0 || glyphs[i - 1].Cluster != g.Cluster) &&
             (i + 1 == glyphs.size() || glyphs[i + 1].Cluster != g.Cluster);
    };
    if (draft) {
      draftCodes& sub = draft->fonts.at(textState.font);
      for (size_t i = from; i < to; ++i) {
        const size_t known = sub.addedList.size();
        add(sub.Get(glyphs[i].ID));
        if (sub.addedList.size() != known && alone(i)) sub.texts.emplace(glyphs[i].ID, glyphs[i].Text);
      }
    } else {
      FontSubsetter& sub = pdf->fonts.fontSubset.at(textState.font);
      for (size_t i = from; i < to; ++i) {
        const size_t known = sub.List().size();
        add(sub.Get(glyphs[i].ID));
        if (sub.List().size() != known && alone(i)) {
          pdf->fonts.glyphTexts[textState.font].emplace(glyphs[i].ID, glyphs[i].Text);
        }
      }
    }
  } else {
    for (size_t i = from; i < to; ++i) {
      const std::string& t = glyphs[i].Text;
      for (char32_t r : nfkc(t)) {
        const int b = windows1252Byte(r);
        codes.push_back(static_cast<char>(b >= 0 ? b : spacesOnly(t) ? 0x20 : 0x1A));
      }
    }
  }
  base::AppendPDFStringBytes(buf, codes, base::PDFControlEscapes::All);
  put(")");
}

void pdfPageWriter::writeShapedGlyphs(WritingMode mode, const std::vector<text::Glyph>& glyphs, bool& first) {
  const Font& font = *textState.font;
  const double f = 1000.0 / font.UnitsPerEm();
  size_t start = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const text::Glyph& g = glyphs[i];
    if (g.ID == 0 && !g.Text.empty() && !textState.fontStandard) {
      // A character the font has no glyph for shows the missing glyph, whose
      // code every such character shares: its own characters go with it as
      // the span's actual text, so that the text layer holds them.
      if (i > start) writeGlyphRun(glyphs, start, i, first);
      put("]TJ /Span<</ActualText<FEFF");
      std::u16string units;
      for (char32_t r : base::DecodeUTF8(g.Text)) {
        if (r > 0xFFFF) {
          units.push_back(static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF)));
        } else {
          units.push_back(static_cast<char16_t>(r));
        }
      }
      static constexpr char kHex[] = "0123456789ABCDEF";
      for (char16_t u : units) {
        for (int shift = 12; shift >= 0; shift -= 4) buf += kHex[(u >> shift) & 0xF];
      }
      put(">>>BDC[");
      first = true;
      start = i;
    }
    if (mode != HorizontalTB && g.Vertical) {
      const int a = font.GlyphVerticalAdvance(g.ID);
      if (g.YAdvance != -a) {
        writeGlyphRun(glyphs, start, i + 1, first);
        putAdjustment(*this, (g.YAdvance + a) * f);
        start = i + 1;
      }
    } else {
      const int a = font.GlyphAdvance(g.ID);
      if (g.XAdvance != a) {
        writeGlyphRun(glyphs, start, i + 1, first);
        putAdjustment(*this, (g.XAdvance - a) * f);
        start = i + 1;
      }
    }
    if (g.ID == 0 && !g.Text.empty() && !textState.fontStandard) {
      if (start == i) writeGlyphRun(glyphs, start, i + 1, first);
      put("]TJ EMC[");
      first = true;
      start = i + 1;
    }
  }
  writeGlyphRun(glyphs, start, glyphs.size(), first);
}

void pdfPageWriter::WriteGlyphs(WritingMode mode, const std::vector<text::Glyph>& glyphs) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  if (!textState.font) return;
  turnSideways(mode, glyphs);
  put("[");
  bool first = true;
  writeShapedGlyphs(mode, glyphs, first);
  put("]TJ");
}

void pdfPageWriter::turnSideways(WritingMode mode, const std::vector<text::Glyph>& glyphs) {
  // Sideways glyphs in vertical text: the text matrix is turned first.
  if (mode == HorizontalTB || glyphs.empty() || glyphs[0].Vertical) return;
  const Font& font = *textState.font;
  const text::Glyph& g = glyphs[0];
  const int u = g.SFNT != nullptr ? g.SFNT->UnitsPerEm() : font.UnitsPerEm();
  const double t = g.Size / u * MmPerPt * (g.YOffset - u / 2);
  SetTextPosition(textState.textPosition.Rotate(g.Rotation()).Translate(0, t));
}

void pdfPageWriter::WriteText(WritingMode mode, const std::vector<TextItem>& items) {
  if (!textState.inTextObject) base::Panic("must be in text object");
  if (items.empty() || !textState.font) return;
  const Font& font = *textState.font;

  if (const auto* gl = std::get_if<std::vector<text::Glyph>>(&items[0])) turnSideways(mode, *gl);

  put("[");
  const double f = 1000.0 / font.UnitsPerEm();
  bool first = true;
  for (const TextItem& item : items) {
    if (const auto* gl = std::get_if<std::vector<text::Glyph>>(&item)) {
      writeShapedGlyphs(mode, *gl, first);
    } else if (const auto* i = std::get_if<int>(&item)) {
      putAdjustment(*this, *i * 1000.0 / textState.fontSize);
    } else if (const auto* d = std::get_if<double>(&item)) {
      putAdjustment(*this, *d * 1000.0 / textState.fontSize);
    } else if (const auto* s = std::get_if<std::string>(&item)) {
      // Characters through the font's cmap; the character goes with its
      // glyph so a standard font can show it too.
      std::vector<text::Glyph> glyphs;
      for (char32_t r : base::DecodeUTF8(*s)) {
        text::Glyph g;
        g.ID = font.GlyphIndex(r);
        g.XAdvance = font.GlyphAdvance(g.ID);
        base::AppendRune(g.Text, r);
        glyphs.push_back(std::move(g));
      }
      size_t start = 0;
      if (mode == HorizontalTB) {
        for (size_t i = 0; i + 1 < glyphs.size(); ++i) {
          const int k = font.Kerning(glyphs[i].ID, glyphs[i + 1].ID);
          if (k != 0) {
            writeGlyphRun(glyphs, start, i + 1, first);
            putAdjustment(*this, k * f);
            start = i + 1;
          }
        }
      }
      writeGlyphRun(glyphs, start, glyphs.size(), first);
    }
  }
  put("]TJ");
}

void renderText(Renderer& r, pdfPageWriter& pw, const Text& text, const Matrix& m) {
  pw.SetBlend(BlendMode::Normal);  // text never blends
  text.WalkDecorations([&](const Paint& fill, const Path& path) {
    Style style = DefaultDrawingStyle();
    style.Fill = fill;
    r.RenderPath(path, style, m);
  });
  // The walker's state behind one reference: a callable that small is
  // kept inside the std::function, not allocated for every text of a page.
  struct walk {
    Renderer& r;
    pdfPageWriter& pw;
    const Text& text;
    const Matrix& m;
  } w{r, pw, text, m};
  text.WalkSpans([&w](double x, double y, const TextSpan& span) {
    if (!span.IsText()) {
      for (const TextSpanObject& obj : span.Objects) {
        if (obj.Canvas && span.Face) obj.Canvas->RenderViewTo(w.r, w.m.Mul(obj.View(*span.Face, x, y)));
      }
      return;
    }
    // A font without outlines (a colour bitmap font) has nothing to embed:
    // its glyphs are not written, and the export goes on without them (the
    // layout draws what it can from other faces).
    if (!span.Face || !span.Face->Font || !span.Face->Font->SFNT().HasOutlines()) return;
    const FontFace& face = *span.Face;
    const std::string std_name = standardFontName(*face.Font);
    const bool standard = !std_name.empty() && std_name != "Symbol" && std_name != "ZapfDingbats" &&
                          fitsWindows1252(span.Glyphs);
    w.pw.StartTextObject();
    w.pw.SetFill(face.Fill, w.m);
    w.pw.SetFont(face.Font, span.Direction, face.Size, standard);
    w.pw.SetTextPosition(w.m.Translate(x, y).Mul(Matrix{{{1, face.FauxItalic, 0}, {0, 1, 0}}}));
    if (face.FauxBold > 0) {
      w.pw.SetTextRenderMode(2);
      w.pw.SetStroke(face.Fill, w.m);
      // The faux weight is a fraction of the em: the width scales with the size.
      w.pw.SetLineWidth(2 * face.FauxBold * face.Size);
    } else {
      w.pw.SetTextRenderMode(0);
    }
    w.pw.WriteGlyphs(w.text.WritingMode, span.Glyphs);
    w.pw.EndTextObject();
  });
}

}  // namespace folivant::canvas::pdfwriter
