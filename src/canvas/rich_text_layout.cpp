// RichText::ToText: breaking, spans, alignment, line spacing and the cut.
#include <algorithm>
#include <cmath>

#include "base/bytes.h"
#include "canvas/knuth_linebreaker.h"
#include "canvas/geom/numeric.h"
#include "canvas/rich_text_p.h"
#include "canvas/text/glyphs_to_items.h"

namespace folivant::canvas {
namespace {

constexpr std::string_view kSoftHyphen = "\u00AD";

// Without wrapping, lines end only at forced breaks, at natural width;
// written over out.
void forcedBreaks(const std::vector<text::Item>& items, std::vector<text::Break>& out) {
  out.clear();
  double w = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const text::Item& it = items[i];
    if (it.Type == text::PenaltyType) {
      if (it.Penalty <= -text::Infinity) {
        out.push_back({static_cast<int>(i), w, 0, 0, 0});
        w = 0;
      }
    } else {
      w += it.Width;
    }
  }
}

// The font's "-" in place of a soft hyphen at a line end (glyph 0 when the
// font has none).
void hyphenate(text::Glyph& g) {
  if (g.SFNT == nullptr) return;
  g.ID = g.SFNT->GlyphIndex(U'-');
  g.XAdvance = g.SFNT->GlyphAdvance(g.ID);
  g.Text = "-";
}

std::string byteRange(const std::string& s, uint32_t c0, uint32_t c1) {
  const size_t a = std::min<size_t>(c0, s.size());
  const size_t b = std::min<size_t>(std::max(c0, c1), s.size());
  return s.substr(a, b - a);
}

// One segment of a line: boxes up to the glue or penalty after them.
struct segment {
  int G = 0;  // the glyph after the segment's boxes
  int H = 0;  // glyphs of the break material after them (a space, a hyphen)
  double total = 0, stretch = 0, shrink = 0;
};

}  // namespace

// The walk over the breaking items of one ToText call, line by line: the
// spans of each line, their widths and the line's height.
struct RichText::lineWalk {
  const RichText& rt;
  const std::string& s;
  shaped& sh;
  const std::vector<text::Item>& items;
  Text& t;
  TextAlign a;
  bool vertical;
  int nGlyphs;
  size_t u = 0;  // the next item

  // The byte offset at which glyph i begins; the text's end past the last.
  uint32_t clusterAt(int i) const {
    return i < nGlyphs ? sh.glyphs[i].Cluster : static_cast<uint32_t>(s.size());
  }

  // The segment starting at glyph E, its items read up to P. An indent box
  // ahead of its glyphs moves x.
  segment nextSegment(size_t P, int E, double& x) {
    std::vector<text::Glyph>& glyphs = sh.glyphs;
    segment g;
    g.G = E;
    for (; u < P && items[u].Type == text::BoxType; ++u) {
      if (items[u].Size == 0 && g.G == E) {
        // An indent box ahead of the segment's glyphs moves the pen first,
        // so the indent comes before the line's first word.
        x += items[u].Width;
        continue;
      }
      g.G += items[u].Size;
      g.total += items[u].Width;
    }
    while (u < P && items[u].Type != text::BoxType) {
      const text::Item& it = items[u++];
      if (it.Type == text::GlueType) {
        g.stretch += it.Stretch;
        g.shrink += it.Shrink;
        g.H += it.Size;
        g.total += it.Width;
      } else if (it.Size == 0) {
        g.total += it.Width;
      } else {
        g.G += g.H;
        g.H = it.Size;
        if (u >= P && g.G < nGlyphs && glyphs[g.G].Text == kSoftHyphen) {
          hyphenate(glyphs[g.G]);
          g.G += it.Size;
          g.total += it.Width;
          g.H = 0;
        }
        break;
      }
    }
    const int nItems = static_cast<int>(items.size());
    if (static_cast<int>(u) < nItems && u > 0 && items[u - 1].Type == text::PenaltyType &&
        items[u].Type == text::GlueType) {
      g.H += items[u].Size;
      g.stretch += items[u].Stretch;
      g.shrink += items[u].Shrink;
      ++u;
    }
    if (u < P) {
      g.G += g.H;
      g.H = 0;
    }
    g.G = std::min(g.G, nGlyphs);
    return g;
  }

  // The span of glyphs [E, I) of one run, at x; the segment ends at G with
  // H glyphs of break material after it.
  TextSpan pieceSpan(int E, int I, int G, int H, double x) {
    std::vector<text::Glyph>& glyphs = sh.glyphs;
    const textRun& run = sh.runs[sh.glyphRun[E]];
    const bool backward = text::IsBackward(run.Direction);
    TextSpan span;
    span.X = x;
    span.Face = run.Face;
    span.Direction = run.Direction;
    span.Rotation = run.Rotation;
    span.Level = run.Level;
    auto obj = rt.objects_.find(glyphs[E].Cluster);
    if (obj != rt.objects_.end()) {
      TextSpanObject o = obj->second;
      if (vertical) {
        o.X = -o.Width / 2;
        o.Y = -o.Height;
        span.Width = o.Height;
      } else {
        span.Width = o.Width;
      }
      span.Objects.push_back(std::move(o));
    } else {
      if (backward) std::reverse(glyphs.begin() + E, glyphs.begin() + I);
      int64_t adv = 0;
      for (int gi = E; gi < I; ++gi) adv += glyphs[gi].Vertical ? -int64_t{glyphs[gi].YAdvance} : glyphs[gi].XAdvance;
      span.Width = static_cast<double>(adv) * run.Face->MmPerEm;
      const Font* f = run.Face->Font.get();
      if (f && std::find(t.fonts.begin(), t.fonts.end(), f) == t.fonts.end()) t.fonts.push_back(f);
    }
    const uint32_t c0 = backward ? glyphs[I - 1].Cluster : glyphs[E].Cluster;
    const int endGlyph = (I == G && H > 0) ? std::min(I + H, nGlyphs) : I;
    const uint32_t c1 = clusterAt(endGlyph);
    span.Text = byteRange(s, c0, c1);
    if (E == 0 && I == nGlyphs && glyphs.size() == static_cast<size_t>(nGlyphs)) {
      // The whole text in one span (a label, a cell) takes the list itself;
      // the walk reads no glyph of it again.
      span.Glyphs = std::move(glyphs);
    } else {
      // Each glyph goes into one span only; what the walk reads of the
      // glyphs behind it (clusters) survives the move.
      span.Glyphs.assign(std::make_move_iterator(glyphs.begin() + E), std::make_move_iterator(glyphs.begin() + I));
    }
    return span;
  }

  // Joins span to the line's last one when merge is set and they share face,
  // direction, rotation and level; appends it otherwise.
  static void addSpan(std::vector<TextSpan>& spans, TextSpan span, bool merge) {
    TextSpan* last = spans.empty() ? nullptr : &spans.back();
    if (!merge || last == nullptr || last->Face != span.Face || last->Direction != span.Direction ||
        last->Rotation != span.Rotation || last->Level != span.Level) {
      spans.push_back(std::move(span));
      return;
    }
    last->Width += span.Width;
    if (text::IsBackward(span.Direction)) {
      last->Text.insert(0, span.Text);
      span.Objects.insert(span.Objects.end(), last->Objects.begin(), last->Objects.end());
      last->Objects = std::move(span.Objects);
      span.Glyphs.insert(span.Glyphs.end(), last->Glyphs.begin(), last->Glyphs.end());
      last->Glyphs = std::move(span.Glyphs);
    } else {
      last->Text += span.Text;
      last->Objects.insert(last->Objects.end(), span.Objects.begin(), span.Objects.end());
      last->Glyphs.insert(last->Glyphs.end(), span.Glyphs.begin(), span.Glyphs.end());
    }
  }

  // The spans of the line that break b ends (its items up to P), from glyph
  // E on, the first at x. E ends past the line's glyphs.
  std::vector<TextSpan> lineSpans(const text::Break& b, size_t P, int& E, double x) {
    std::vector<TextSpan> spans;
    bool merge = false;
    while (u < P) {
      segment g = nextSegment(P, E, x);
      // Spans: one per run piece of [E, G).
      while (E < g.G) {
        const int r = sh.glyphRun[E];
        int I = E + 1;
        while (I < g.G && sh.glyphRun[I] == r) ++I;
        TextSpan span = pieceSpan(E, I, g.G, g.H, x);
        const double sw = span.Width;
        addSpan(spans, std::move(span), merge);
        x += sw;
        g.total -= sw;
        E = I;
      }
      if (b.Ratio < 0) {
        x += g.total + g.shrink * b.Ratio;
      } else if (a == Justify && b.Ratio > 0) {
        x += g.total + g.stretch * b.Ratio;
      } else if (g.total > Epsilon) {
        x += g.total;
      } else {
        merge = true;
      }
      E = g.G + g.H;
    }
    return spans;
  }

  // The extents of a line of spans; of an empty line, the face's at glyph tg.
  // The spans are lent to the probe line and taken back, not copied.
  LineExtents lineHeights(std::vector<TextSpan>& spans, int tg) const {
    LineExtents h;
    if (!spans.empty()) {
      Text::line probe{0, std::move(spans)};
      h = probe.Heights(rt.writingMode_);
      spans = std::move(probe.spans);
    } else {
      int r = tg < nGlyphs ? sh.glyphRun[tg] : (sh.runs.empty() ? -1 : static_cast<int>(sh.runs.size()) - 1);
      if (r >= 0 && sh.runs[r].Face) h = sh.runs[r].Face->heights(rt.writingMode_.v);
    }
    return h;
  }
};

// After a cut at byte `cut` of s: the rest becomes the text, its face
// ranges shifted to start at it.
void RichText::keepRest(const std::string& s, size_t cut) {
  const int K = static_cast<int>(base::DecodeUTF8(std::string_view(s).substr(0, cut)).size());
  const int i = std::max(index(K), 0);
  std::vector<int> starts{0};
  for (size_t j = i + 1; j < faceStarts_.size(); ++j) starts.push_back(faceStarts_[j] - K);
  std::vector<FaceRef> faces(faces_.begin() + std::min<size_t>(i, faces_.size()), faces_.end());
  builder_ = s.substr(cut);
  faceStarts_ = std::move(starts);
  faces_ = std::move(faces);
}

Text RichText::ToText(double width, double height, TextAlign halign, TextAlign valign, LayoutOptions* options) {
  LayoutOptions defaults;
  LayoutOptions& opts = options != nullptr ? *options : defaults;
  if (!opts.Linebreaker) opts.Linebreaker = DefaultLinebreaker();

  // Invalid bytes become U+FFFD, one per byte, so code point positions and
  // byte clusters stay consistent. The builder is emptied or replaced by the
  // rest below, so a valid text is taken rather than copied.
  std::string s = base::ValidUTF8(builder_) ? std::move(builder_) : base::ToValidUTF8(builder_);
  builder_.clear();
  layoutScratch scratch;
  shaped& sh = scratch.get();
  shape(s, sh);
  std::vector<text::Glyph>& glyphs = sh.glyphs;
  const bool vertical = writingMode_ == VerticalRL || writingMode_ == VerticalLR;

  // Vertical text runs along the height and stacks across the width.
  double L = width, X = height;
  TextAlign a = halign, v = valign;
  if (vertical) {
    L = height;
    X = width;
    a = valign == Top ? Left : valign == Bottom ? Right : valign;
    v = halign == Left ? Top : halign == Right ? Bottom : halign;
  }
  const double absL = std::fabs(L), absX = std::fabs(X);

  text::GlyphsToItems(glyphs, a == Justify ? 3 : 0, opts.HangingPunctuation, opts.Indent, sh.items);
  const std::vector<text::Item>& items = sh.items;
  // The default breaker writes over the thread's list; another returns its own.
  std::vector<text::Break>& breaks = sh.breaks;
  if (items.empty()) {
    breaks.clear();
  } else if (L == 0) {
    forcedBreaks(items, breaks);
  } else if (const auto* knuth = dynamic_cast<const KnuthLinebreaker*>(opts.Linebreaker.get())) {
    knuth->Linebreak(items, L, breaks);
  } else {
    breaks = opts.Linebreaker->Linebreak(items, L);
  }

  Text t;
  t.Missing = sh.missing;
  t.WritingMode = writingMode_;
  t.TextOrientation = textOrientation_;
  sh.glyphRun.push_back(-1);
  const int nGlyphs = static_cast<int>(glyphs.size());
  lineWalk walk{*this, s, sh, items, t, a, vertical, nGlyphs};

  const double S = 1 + opts.LineStretch;
  const double x0 = L < 0 ? L : 0;
  double y = X < 0 ? X : 0;
  int tg = 0;  // the line's first glyph
  bool cut = false;
  t.lines.reserve(breaks.size());
  uint32_t cutCluster = 0;
  for (size_t k = 0; k < breaks.size(); ++k) {
    const text::Break& b = breaks[k];
    double w = b.Width;
    if (b.Ratio < 0) {
      w += b.Shrink * b.Ratio;
    } else if (a == Justify && b.Ratio > 0) {
      w += b.Stretch * b.Ratio;
    }
    t.Width = std::max(t.Width, w);
    if (w > absL) t.OverflowsX = true;
    double x = x0;
    if (a == Right) {
      x += absL - w;
    } else if (a == Center || a == Middle) {
      x += (absL - w) / 2;
    }
    // The byte offset at which this line begins, taken before any glyph of
    // the line is put into visual order.
    const uint32_t lineCluster = walk.clusterAt(tg);

    const size_t P = std::min<size_t>(static_cast<size_t>(std::max(b.Position, -1) + 1), items.size());
    int E = tg;
    std::vector<TextSpan> spans = walk.lineSpans(b, P, E, x);

    LineExtents h = walk.lineHeights(spans, tg);
    if (k > 0) h.Ascent *= S;
    h.Bottom *= S;
    if (X != 0 && y + h.Ascent + h.Descent > absX) {
      cut = true;
      cutCluster = lineCluster;
      break;
    }
    t.lines.push_back({y + h.Ascent, std::move(spans)});
    y += h.Ascent + h.Bottom;
    tg = std::min(E, nGlyphs);
  }

  if (cut) {
    t.Content = s.substr(0, std::min<size_t>(cutCluster, s.size()));
    t.OverflowsY = true;
    keepRest(s, t.Content.size());
  } else {
    Reset();
    t.Content = std::move(s);
  }

  for (Text::line& l : t.lines) reorderSpans(l.spans);

  t.Height = y;
  if (!t.lines.empty()) {
    const LineExtents last = t.lines.back().Heights(writingMode_);
    t.Height = y - last.Bottom * S + last.Descent;
  }

  TextAlign vv = v;
  if (writingMode_ == VerticalRL) vv = v == Top ? Bottom : v == Bottom ? Top : v;
  const double free = absX - t.Height;
  const size_t nl = t.lines.size();
  for (size_t i = 0; i < nl; ++i) {
    if (vv == Center || vv == Middle) {
      t.lines[i].y += free / 2;
    } else if (vv == Bottom) {
      t.lines[i].y += free;
    } else if (vv == Justify && nl > 1) {
      t.lines[i].y += static_cast<double>(i) * free / static_cast<double>(nl - 1);
    }
    if (writingMode_ == VerticalRL) t.lines[i].y = absX - t.lines[i].y;
  }
  return t;
}

}  // namespace folivant::canvas
