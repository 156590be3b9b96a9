// RichText::ToText: breaking, spans, alignment, line spacing and the cut.
#include <algorithm>
#include <cmath>

#include "base/utf8.h"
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

}  // namespace

// One stretch of a line between two break opportunities: its glyphs
// [glyph, glyphEnd) and the glyphs of the break material after them (a
// space, a hyphen: counted, not drawn), and the width, stretch and shrink
// of its items.
struct RichText::lineSegment {
  int glyph = 0, glyphEnd = 0;
  int breakGlyphs = 0;
  // An indent box ahead of the segment's glyphs: the pen moves by it first.
  double indent = 0;
  double width = 0, stretch = 0, shrink = 0;
  // The segment's last glyph is a soft hyphen the line ends at, drawn as "-".
  bool hyphen = false;
};

// One line as the breaker chose it: the data the drawing reads. Its
// segments, every glyph it takes [glyph, glyphEnd) (break material
// included), its width as drawn, the adjustment ratio it is drawn with, and
// how it ends.
struct RichText::brokenLine {
  std::vector<lineSegment> segments;
  int glyph = 0, glyphEnd = 0;
  double width = 0;
  double ratio = 0;
  // Ends inside a paragraph and is set to the width (justified text).
  bool justified = false;
  // Ends at a soft hyphen, drawn as "-".
  bool hyphen = false;
  // The byte offset of its first glyph (the text's end past the last).
  uint32_t start = 0;
};

// The segment of the items from `at` on (`at` is moved past it), its glyphs
// from glyph `first` on; the line's items end before `end`. Break material
// inside the line (a space between two words) is drawn with the glyphs
// before it; at the line's end it is left out, and a soft hyphen there
// becomes the line's "-".
RichText::lineSegment RichText::readSegment(const std::vector<text::Item>& items,
                                            const std::vector<text::Glyph>& glyphs, size_t& at, size_t end,
                                            int first) {
  const int nGlyphs = static_cast<int>(glyphs.size());
  lineSegment g;
  g.glyph = g.glyphEnd = first;
  for (; at < end && items[at].Type == text::BoxType; ++at) {
    if (items[at].Size == 0 && g.glyphEnd == first) {
      g.indent += items[at].Width;
      continue;
    }
    g.glyphEnd += items[at].Size;
    g.width += items[at].Width;
  }
  while (at < end && items[at].Type != text::BoxType) {
    const text::Item& it = items[at++];
    if (it.Type == text::GlueType) {
      g.stretch += it.Stretch;
      g.shrink += it.Shrink;
      g.breakGlyphs += it.Size;
      g.width += it.Width;
    } else if (it.Size == 0) {
      g.width += it.Width;
    } else {
      g.glyphEnd += g.breakGlyphs;
      g.breakGlyphs = it.Size;
      if (at >= end && g.glyphEnd < nGlyphs && glyphs[g.glyphEnd].Text == kSoftHyphen) {
        g.hyphen = true;
        g.glyphEnd += it.Size;
        g.width += it.Width;
        g.breakGlyphs = 0;
      }
      break;
    }
  }
  // The glue after a break belongs to the break.
  if (at < items.size() && at > 0 && items[at - 1].Type == text::PenaltyType && items[at].Type == text::GlueType) {
    g.breakGlyphs += items[at].Size;
    g.stretch += items[at].Stretch;
    g.shrink += items[at].Shrink;
    ++at;
  }
  if (at < end) {
    g.glyphEnd += g.breakGlyphs;
    g.breakGlyphs = 0;
  }
  g.glyphEnd = std::min(g.glyphEnd, nGlyphs);
  return g;
}

// The lines of the breaks, each read from its items once. A line is drawn
// with its ratio when the breaker shrank it (whatever the alignment) and,
// for justified text, on every line that ends inside a paragraph; the last
// line of a paragraph keeps its natural spaces, its free room taken by the
// paragraph's infinite glue.
std::vector<RichText::brokenLine> RichText::breakLines(const std::vector<text::Item>& items,
                                                       const std::vector<text::Break>& breaks,
                                                       const std::vector<text::Glyph>& glyphs, size_t textSize,
                                                       TextAlign a, double width) {
  std::vector<brokenLine> out;
  out.reserve(breaks.size());
  const int nGlyphs = static_cast<int>(glyphs.size());
  size_t item = 0;  // the next item to read
  int glyph = 0;    // the glyph the next line starts at
  for (const text::Break& b : breaks) {
    brokenLine line;
    const size_t end = std::min<size_t>(static_cast<size_t>(std::max(b.Position, -1) + 1), items.size());
    const bool forced = b.Position >= 0 && static_cast<size_t>(b.Position) < items.size() &&
                        items[b.Position].Type == text::PenaltyType && items[b.Position].Penalty <= -text::Infinity;
    line.justified = a == Justify && !forced;
    if (line.justified) {
      // A justified line fills the width even where the breaker found no
      // setting within its tolerance (and reported 0 for it).
      if (b.Ratio != 0) {
        line.ratio = b.Ratio;
      } else if (width > b.Width && b.Stretch > 0) {
        line.ratio = (width - b.Width) / b.Stretch;
      } else if (b.Width > width && b.Shrink > 0) {
        line.ratio = std::max(-1.0, (width - b.Width) / b.Shrink);
      }
    } else if (b.Ratio < 0) {
      line.ratio = b.Ratio;
    }
    line.width = b.Width + (line.ratio < 0 ? b.Shrink : b.Stretch) * line.ratio;
    line.glyph = std::min(glyph, nGlyphs);
    line.start = line.glyph < nGlyphs ? glyphs[line.glyph].Cluster : static_cast<uint32_t>(textSize);
    glyph = line.glyph;
    while (item < end) {
      lineSegment g = readSegment(items, glyphs, item, end, glyph);
      glyph = g.glyphEnd + g.breakGlyphs;
      line.hyphen = g.hyphen;
      line.segments.push_back(g);
    }
    line.glyphEnd = std::min(glyph, nGlyphs);
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

// Joins span to the line's last one when merge is set and they share face,
// direction, rotation and level; appends it otherwise.
void addSpan(std::vector<TextSpan>& spans, TextSpan span, bool merge) {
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

// A soft hyphen inside a line draws nothing and leaves no glyph, so a
// word broken nowhere is written whole (the one the line ends at was made
// its "-" before). The span's text keeps the soft hyphen's bytes.
void dropSoftHyphens(TextSpan& span) {
  if (span.Text.find(kSoftHyphen) == std::string::npos) return;
  std::erase_if(span.Glyphs, [](const text::Glyph& g) { return g.Text == kSoftHyphen; });
}

}  // namespace

TextSpan RichText::pieceSpan(const std::string& s, shaped& sh, int E, int I, const lineSegment& seg, double x,
                             Text& t) const {
  std::vector<text::Glyph>& glyphs = sh.glyphs;
  const int nGlyphs = static_cast<int>(glyphs.size());
  const textRun& run = sh.runs[sh.glyphRun[E]];
  const bool backward = text::IsBackward(run.Direction);
  const bool vertical = writingMode_ == VerticalRL || writingMode_ == VerticalLR;
  TextSpan span;
  span.X = x;
  span.Face = run.Face;
  span.Direction = run.Direction;
  span.Rotation = run.Rotation;
  span.Level = run.Level;
  auto obj = objects_.find(glyphs[E].Cluster);
  if (obj != objects_.end()) {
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
  const int endGlyph = (I == seg.glyphEnd && seg.breakGlyphs > 0) ? std::min(I + seg.breakGlyphs, nGlyphs) : I;
  const uint32_t c1 = endGlyph < nGlyphs ? glyphs[endGlyph].Cluster : static_cast<uint32_t>(s.size());
  span.Text = byteRange(s, c0, c1);
  if (E == 0 && I == nGlyphs && glyphs.size() == static_cast<size_t>(nGlyphs)) {
    // The whole text in one span (a label, a cell) takes the list itself;
    // nothing reads a glyph of it again.
    span.Glyphs = std::move(glyphs);
  } else {
    // Each glyph goes into one span only; what is read of the glyphs
    // behind it (clusters) survives the move.
    span.Glyphs.assign(std::make_move_iterator(glyphs.begin() + E), std::make_move_iterator(glyphs.begin() + I));
  }
  dropSoftHyphens(span);
  return span;
}

std::vector<TextSpan> RichText::lineSpans(const std::string& s, shaped& sh, const brokenLine& line, double x,
                                          Text& t) const {
  std::vector<TextSpan> spans;
  bool merge = false;
  for (const lineSegment& g : line.segments) {
    x += g.indent;
    if (g.hyphen) hyphenate(sh.glyphs[g.glyphEnd - 1]);
    // Spans: one per run piece of the segment's glyphs.
    double rest = g.width;
    for (int E = g.glyph; E < g.glyphEnd;) {
      const int r = sh.glyphRun[E];
      int I = E + 1;
      while (I < g.glyphEnd && sh.glyphRun[I] == r) ++I;
      TextSpan span = pieceSpan(s, sh, E, I, g, x, t);
      const double sw = span.Width;
      addSpan(spans, std::move(span), merge);
      x += sw;
      rest -= sw;
      E = I;
    }
    if (line.ratio < 0) {
      x += rest + g.shrink * line.ratio;
    } else if (line.ratio > 0) {
      x += rest + g.stretch * line.ratio;
    } else if (rest > Epsilon) {
      x += rest;
    } else {
      merge = true;
    }
  }
  return spans;
}

// The extents of a line of spans; of an empty line, the face's at glyph tg.
// The spans are lent to the probe line and taken back, not copied.
LineExtents RichText::lineHeights(const shaped& sh, std::vector<TextSpan>& spans, int tg, int nGlyphs) const {
  LineExtents h;
  if (!spans.empty()) {
    Text::line probe{0, std::move(spans)};
    h = probe.Heights(writingMode_);
    spans = std::move(probe.spans);
  } else {
    int r = tg < nGlyphs ? sh.glyphRun[tg] : (sh.runs.empty() ? -1 : static_cast<int>(sh.runs.size()) - 1);
    if (r >= 0 && sh.runs[r].Face) h = sh.runs[r].Face->heights(writingMode_.v);
  }
  return h;
}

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
  const int nGlyphs = static_cast<int>(glyphs.size());
  const std::vector<brokenLine> lines = breakLines(items, breaks, glyphs, s.size(), a, absL);
  sh.glyphRun.push_back(-1);

  const double S = 1 + opts.LineStretch;
  const double x0 = L < 0 ? L : 0;
  double y = X < 0 ? X : 0;
  bool cut = false;
  t.lines.reserve(lines.size());
  uint32_t cutCluster = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const brokenLine& line = lines[k];
    t.Width = std::max(t.Width, line.width);
    if (line.width > absL) t.OverflowsX = true;
    double x = x0;
    if (a == Right) {
      x += absL - line.width;
    } else if (a == Center || a == Middle) {
      x += (absL - line.width) / 2;
    }
    std::vector<TextSpan> spans = lineSpans(s, sh, line, x, t);
    LineExtents h = lineHeights(sh, spans, line.glyph, nGlyphs);
    if (k > 0) h.Ascent *= S;
    h.Bottom *= S;
    if (X != 0 && y + h.Ascent + h.Descent > absX) {
      cut = true;
      cutCluster = line.start;
      break;
    }
    Text::line drawn{y + h.Ascent, std::move(spans)};
    drawn.Ratio = line.ratio;
    drawn.Justified = line.justified;
    drawn.Hyphenated = line.hyphen;
    t.lines.push_back(std::move(drawn));
    y += h.Ascent + h.Bottom;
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
