// The SVG reader's text: a `text` element and its `tspan` children as runs
// of one line each, placed one after the other from the element's x and y
// (a tspan's own x or y starts a new chunk there, dx and dy shift), each
// chunk aligned by text-anchor, each run in its own family, size and fill.
#include <algorithm>
#include <cmath>
#include <map>

#include <unicode/uchar.h>

#include "base/fault.h"
#include "base/utf8.h"
#include "canvas/geom/shapes.h"
#include "platform/font/sfnt_reader.h"
#include "canvas/rich_text.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/text.h"

namespace folivant::canvas {
namespace {

struct textRun {
  std::shared_ptr<const Text> text;
  std::shared_ptr<const FontFace> face;
  // Where the run starts and its advance along the line (spacing included).
  double x = 0, y = 0, width = 0;
  double trail = 0;  // the spacing after the run's glyphs, part of width
  double rotate = 0;  // degrees, clockwise, about (x, y)
  bool vertical = false;
  // An upright glyph of a vertical line: drawn unturned, its own origin
  // at (x + ox, y + oy), so that its em box hangs centred from (x, y).
  bool upright = false;
  double ox = 0, oy = 0;
  bool chunk = false;  // starts a new chunk
  std::string anchor;
  struct decoration {
    bool under = false, over = false, through = false;
    RGBA color;  // straight
  };
  std::vector<decoration> decorations;
  // The style of a run whose glyphs are stroked, else null; whether the
  // glyphs are filled.
  std::shared_ptr<const svgState> stroked;
  bool filled = true;
  // The style of a run filled with a paint server (a gradient, a pattern),
  // whose glyphs are filled as outlines, else null.
  std::shared_ptr<const svgState> served;
  // The run's text unpainted, drawn where the glyphs are drawn as outlines
  // only (stroked, or filled by a paint server), so that the drawing's
  // text stays text to find and copy.
  std::shared_ptr<const Text> ghost;
  // The characters the run draws (its text's).
  std::string piece;
};

// The face weight of a CSS weight: the nearest hundred from 100 to 900,
// found among the installed faces in the CSS order by the system font table.
int cssWeightStyle(int w) {
  static constexpr int kStyles[] = {FontThin.v,     FontExtraLight.v, FontLight.v,     FontRegular.v, FontMedium.v,
                                    FontSemiBold.v, FontBold.v,       FontExtraBold.v, FontBlack.v};
  const int hundreds = std::clamp((std::clamp(w, 0, 1000) + 50) / 100, 1, 9);
  return kStyles[hundreds - 1];
}

// Decoration lines in ems: (offset below the baseline, thickness) for the
// underline, and the strike-out's (height above the baseline, thickness),
// from the font's post and OS/2 tables, with common values where they lack.
struct decorationMetrics {
  double underPos = 0.1, underSize = 0.05, strikePos = 0.3, strikeSize = 0.05;
};

decorationMetrics readDecorationMetrics(const Font& font) {
  namespace pf = platform::font;
  decorationMetrics m;
  const double upm = font.UnitsPerEm();
  if (!(upm > 0)) return m;
  auto coll = pf::SfntCollection::Parse(font.Write());
  if (!coll) return m;
  auto face = coll->OpenFace(0);
  if (!face) return m;
  auto s16 = [](std::string_view d, size_t at) { return static_cast<int16_t>(pf::ReadU16(d, at)); };
  if (const auto post = face->Table("post"); post && post->size() >= 12) {
    const int16_t pos = s16(*post, 8), size = s16(*post, 10);
    if (size > 0) m.underPos = -pos / upm + size / upm / 2, m.underSize = size / upm;
  }
  if (const auto os2 = face->Table("OS/2"); os2 && os2->size() >= 30) {
    const int16_t size = s16(*os2, 26), pos = s16(*os2, 28);
    if (size > 0) m.strikePos = pos / upm + size / upm / 2, m.strikeSize = size / upm;
  }
  return m;
}

// One value of each per-character list of a text or tspan (x, y, dx, dy,
// rotate), with how many characters of the element came so far.
struct charLists {
  std::vector<double> x, y, dx, dy, rotate;
  size_t n = 0;
};

// The size of synthesised small capitals, in the font size.
constexpr double kSmallCapsScale = 0.7;

bool verticalMode(std::string_view v) {
  return v == "tb" || v == "tb-rl" || v == "vertical-rl" || v == "vertical-lr";
}

// On vertical lines, full-width and wide characters (ideographs, kana,
// Hangul, full-width forms, CJK punctuation) stand upright; every other
// character is turned a quarter with the line.
bool uprightOnVerticalLine(std::string_view ch) {
  const base::DecodedRune d = base::DecodeRune(ch);
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(d.rune), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The same text with every face unpainted: it draws nothing and stays
// text (in a PDF's text layer).
std::shared_ptr<const Text> unpainted(const std::shared_ptr<const FontFace>& face, const std::string& piece) {
  auto bare = std::make_shared<FontFace>(*face);
  bare->Fill = Paint();
  return std::make_shared<const Text>(NewTextLine(bare, piece, Left));
}

}  // namespace

// A text element laid out as runs: its character data and that of its
// tspan, a and tref children, depth-first, each piece in the style in
// force where it stands, placed one after the other from the current
// point (the per-character lists of each element moving it).
class svgParser::textLayout {
 public:
  textLayout(svgParser& p, int idx);
  std::vector<textRun> Take() { return std::move(runs_); }

 private:
  // How an upright character of a vertical line is drawn: the face (its
  // font's vertical forms where it has one for the character), where its
  // own origin lies from the current point, and its advance down the line.
  struct uprightGlyph {
    std::shared_ptr<const FontFace> face;
    double ox = 0, oy = 0, advance = 0;
  };

  std::vector<double> list(const svgTag& t, std::string_view k, double ref);
  charLists listsOf(const svgTag& t);
  RGBA textColor() const;
  void declareDecoration(const svgTag& t);
  void visit(int node);
  void dropTrailingSpace();
  void addTref(const svgTag& t);
  void addText(std::string_view raw);
  void addFaced(const std::string& s, double scale);
  void placeSegment(const std::shared_ptr<const FontFace>& face, std::string s, bool show);
  void place(const std::shared_ptr<const FontFace>& face, std::string piece, double rotate, bool show,
             const uprightGlyph* up = nullptr);
  void placeUpright(const std::shared_ptr<const FontFace>& face, const std::string& ch, double rotate, bool show);

  svgParser& p_;
  Context& ctx_;
  std::vector<textRun> runs_;
  // The lists of the element and of each tspan above the current text.
  std::vector<charLists> lists_;
  double x_ = 0, y_ = 0;
  bool newChunk_ = true;
  bool lastSpace_ = true;  // leading white space is dropped
  // xml:space="preserve" in force: white space kept as it stands.
  bool preserve_ = false;
  // The last character placed is a space that the text's end drops.
  bool trailingSpace_ = false;
  bool vertical_ = false;
  // The decorations in force: those of the text and of each tspan above,
  // each drawn in the paint of the element that declared it.
  std::vector<textRun::decoration> decorations_;
};

svgParser::textLayout::textLayout(svgParser& p, int idx) : p_(p), ctx_(*p.target_.ctx) {
  const svgTag& root = p_.tags_[idx];
  lists_.push_back(listsOf(root));
  const auto wm = p_.inherited(idx, "writing-mode");
  vertical_ = wm && verticalMode(*wm);
  // xml:space from the nearest element that says it.
  for (int n = idx; n >= 0; n = p_.tags_[n].parent) {
    if (p_.tags_[n].Has("xml:space")) {
      preserve_ = p_.tags_[n].Attr("xml:space") == "preserve";
      break;
    }
  }
  declareDecoration(root);
  visit(idx);
  if (trailingSpace_) dropTrailingSpace();
}

// The space white space handling leaves at the text's end is dropped, so
// that it takes no room in the anchoring of the last chunk.
void svgParser::textLayout::dropTrailingSpace() {
  while (!runs_.empty()) {
    textRun& r = runs_.back();
    if (r.piece.empty() || r.piece.back() != ' ' || r.upright) return;
    const size_t keep = r.piece.find_last_not_of(' ');
    if (keep == std::string::npos) {
      runs_.pop_back();
      continue;
    }
    r.piece.resize(keep + 1);
    auto line = std::make_shared<const Text>(NewTextLine(r.face, r.piece, Left));
    r.width = line->Width + r.trail;
    if (r.ghost) r.ghost = unpainted(r.face, r.piece);
    if (r.text) r.text = std::move(line);
    return;
  }
}

// The per-character lists of an attribute: lengths separated by commas
// and/or white space; one that cannot be read ends the list.
std::vector<double> svgParser::textLayout::list(const svgTag& t, std::string_view k, double ref) {
  std::vector<double> out;
  if (!t.Has(k)) return out;
  const std::string_view v = t.Attr(k);
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == ',' || v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r')) ++i;
    size_t j = i;
    while (j < v.size() && v[j] != ',' && v[j] != ' ' && v[j] != '\t' && v[j] != '\n' && v[j] != '\r') ++j;
    if (j == i) break;
    const std::optional<double> len = k == "rotate" ? p_.number(v.substr(i, j - i)) : p_.length(v.substr(i, j - i), ref);
    if (!len) break;
    out.push_back(*len);
    i = j;
  }
  return out;
}

charLists svgParser::textLayout::listsOf(const svgTag& t) {
  charLists l;
  l.x = list(t, "x", p_.target_.width);
  l.y = list(t, "y", p_.target_.height);
  l.dx = list(t, "dx", p_.target_.width);
  l.dy = list(t, "dy", p_.target_.height);
  l.rotate = list(t, "rotate", 0);
  return l;
}

// The straight colour text is filled with: its fill's, a paint server's
// fallback, or black; with the fill's and the groups' opacity.
RGBA svgParser::textLayout::textColor() const {
  const svgState& st = p_.state_;
  RGBA color{0, 0, 0, 0};
  if (st.fill.kind == svgPaint::Color) color = st.fill.color;
  else if (st.fill.kind == svgPaint::Current) color = st.currentColor;
  else if (st.fill.kind == svgPaint::Url) {
    // A paint server colours text with its fallback, or black.
    color = st.fill.fallback == svgPaint::Color ? st.fill.fallbackColor
            : st.fill.fallback == svgPaint::Current ? st.currentColor
                                                    : RGBA{0, 0, 0, 255};
  }
  color.A = static_cast<uint8_t>(std::clamp(std::lround(color.A * st.fillOpacity * st.alpha), 0L, 255L));
  return color;
}

void svgParser::textLayout::declareDecoration(const svgTag& t) {
  const auto d = t.Decl("text-decoration");
  if (!d) return;
  textRun::decoration dec;
  for (std::string_view w : {std::string_view("underline"), std::string_view("overline"), std::string_view("line-through")}) {
    if (d->find(w) == std::string_view::npos) continue;
    (w == "underline" ? dec.under : w == "overline" ? dec.over : dec.through) = true;
  }
  dec.color = textColor();
  if (dec.under || dec.over || dec.through) decorations_.push_back(dec);
}

// Depth-first over the text runs, with each tspan's style in force.
void svgParser::textLayout::visit(int node) {
  const svgTag& t = p_.tags_[node];
  for (int child : t.content) {
    if (p_.stop_) return;
    const svgTag& c = p_.tags_[child];
    if (c.name.empty()) {
      addText(c.text);
      continue;
    }
    if ((c.name != "tspan" && c.name != "a" && c.name != "tref") || !p_.rendered(c)) continue;
    ctx_.Push();
    const svgState saved = p_.state_;
    const bool savedPreserve = preserve_;
    if (c.Has("xml:space")) preserve_ = c.Attr("xml:space") == "preserve";
    const size_t savedDecos = decorations_.size();
    p_.state_.alpha *= p_.applyStyle(c);
    declareDecoration(c);
    lists_.push_back(listsOf(c));
    if (c.name == "tref") addTref(c);
    else visit(child);
    lists_.pop_back();
    decorations_.resize(savedDecos);
    p_.state_ = saved;
    preserve_ = savedPreserve;
    ctx_.Pop();
  }
}

// The character data of the referenced element, drawn as this element's
// own text.
void svgParser::textLayout::addTref(const svgTag& t) {
  std::string_view href = t.Attr("xlink:href");
  if (href.empty()) href = t.Attr("href");
  const int target = href.size() > 1 && href[0] == '#' ? p_.lookup(href.substr(1)) : -1;
  if (target < 0) return;
  if (!p_.textContent(target)) {
    // Any element's character data is drawn, also of one that is not text
    // (a group, a desc), whose character data the tree does not keep.
    addText(p_.characterData(target));
    return;
  }
  std::string text;
  auto collect = [&](auto&& rec, int n, size_t depth) -> void {
    if (depth > kMaxSVGDepth) return;
    for (int k : p_.tags_[n].content) {
      if (p_.tags_[k].name.empty()) text += p_.tags_[k].text;
      else rec(rec, k, depth + 1);
    }
  };
  collect(collect, target, 0);
  addText(text);
}

// One piece of text, white space collapsed, cut where the size changes
// (small capitals).
void svgParser::textLayout::addText(std::string_view raw) {
  std::string s;
  for (char ch : raw) {
    if (preserve_) {
      // Every white space character drawn as a space.
      if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
      lastSpace_ = false;
      s += ch;
      continue;
    }
    if (ch == '\n' || ch == '\r') continue;
    if (ch == '\t') ch = ' ';
    if (ch == ' ') {
      if (lastSpace_) continue;
      lastSpace_ = true;
    } else {
      lastSpace_ = false;
    }
    s += ch;
  }
  if (s.empty()) return;
  trailingSpace_ = !preserve_ && s.back() == ' ';
  if (!p_.state_.smallCaps) {
    addFaced(s, 1);
    return;
  }
  // Small capitals made from the capitals, as a font without small-caps
  // forms has them: each lower-case letter as its capital at 0.7 of the
  // size, the rest as it stands.
  std::string part;
  bool lower = false;
  size_t i = 0;
  while (i < s.size()) {
    const base::DecodedRune r = base::DecodeRune(s, i);
    const char32_t up = base::ToUpperRune(r.rune);
    const bool l = up != r.rune && u_islower(static_cast<UChar32>(r.rune));
    if (l != lower && !part.empty()) {
      addFaced(part, lower ? kSmallCapsScale : 1);
      part.clear();
    }
    lower = l;
    if (l) base::AppendRune(part, up);
    else part.append(s, i, r.size);
    i += r.size;
  }
  if (!part.empty()) addFaced(part, lower ? kSmallCapsScale : 1);
}

// Text of one size (the font size times scale) placed in the faces that
// draw it: the family's, or for characters its font lacks the first
// installed face that has them.
void svgParser::textLayout::addFaced(const std::string& s, double scale) {
  const svgState& st = p_.state_;
  const double size = st.fontSize * scale * 72 / 25.4;
  const RGBA color = textColor();
  std::vector<FaceOption> opts{Paint::FromColor(premultiply(color))};
  const int style = cssWeightStyle(st.fontWeight) | (st.italic ? FontItalic.v : 0);
  if (style) opts.emplace_back(FontStyle(style));
  std::shared_ptr<FontFamily> family = p_.fontFamily();
  if (!family) return;
  if (style && p_.styled_.insert(family.get()->Name() + "/" + std::to_string(style)).second) {
    // The family's own bold or italic font when there is one;
    // otherwise the face is synthesised from the regular one.
    (void)family->LoadSystemFont(family->Name(), FontStyle(style));
  }
  const auto mainFace = std::make_shared<const FontFace>(family->Face(size, opts));
  const bool show = st.visible && color.A > 0;
  for (auto& [segText, segFace] : p_.fallbackPieces(s, mainFace, size, opts, style)) {
    placeSegment(segFace, std::move(segText), show);
  }
}

// A piece of one face, split into characters where they need positions of
// their own (a list value, letter or word spacing, vertical lines).
void svgParser::textLayout::placeSegment(const std::shared_ptr<const FontFace>& face, std::string s, bool show) {
  const svgState& st = p_.state_;
  // Characters with a place of their own: each one with letter or word
  // spacing, on vertical lines or turned; otherwise the text is cut only
  // where a list places a character.
  const bool perChar = vertical_ || st.letterSpacing != 0 || st.wordSpacing != 0;
  bool lists_left = false;
  for (const charLists& l : lists_) {
    lists_left = lists_left || l.n < l.x.size() || l.n < l.y.size() || l.n < l.dx.size() || l.n < l.dy.size() ||
                 !l.rotate.empty();
  }
  if (!perChar && !lists_left) {
    place(face, std::move(s), 0, show);
    return;
  }
  std::string piece, prevChar;
  auto flush = [&] {
    if (!piece.empty()) place(face, std::move(piece), 0, show);
    piece.clear();
  };
  size_t i = 0;
  while (i < s.size()) {
    // One character (a UTF-8 sequence) at a time.
    size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
    // The innermost element with a value for this character gives it;
    // every element counts the character.
    std::optional<double> ax, ay, dx, dy, rot;
    for (auto it = lists_.rbegin(); it != lists_.rend(); ++it) {
      const size_t n = it->n;
      if (!ax && n < it->x.size()) ax = it->x[n];
      if (!ay && n < it->y.size()) ay = it->y[n];
      if (!dx && n < it->dx.size()) dx = it->dx[n];
      if (!dy && n < it->dy.size()) dy = it->dy[n];
      // The last rotation of a list holds for the characters after it.
      if (!rot && !it->rotate.empty()) rot = it->rotate[std::min(n, it->rotate.size() - 1)];
    }
    for (charLists& l : lists_) ++l.n;
    if (ax || ay || dx || dy) flush();
    // An absolute position starts a new chunk.
    if (ax) x_ = *ax, newChunk_ = true;
    if (ay) y_ = *ay, newChunk_ = true;
    if (dx) x_ += *dx;
    if (dy) y_ += *dy;
    const double angle = rot && std::isfinite(*rot) ? *rot : 0;
    const std::string ch = s.substr(i, j - i);
    const bool upright = vertical_ && uprightOnVerticalLine(ch);
    if (perChar || angle != 0) {
      flush();
      // The pair's kerning, which shaping the characters apart loses;
      // upright characters keep none across the line.
      if (!prevChar.empty() && !ax && !ay && !upright && !(vertical_ && uprightOnVerticalLine(prevChar))) {
        (vertical_ ? y_ : x_) += face->TextWidth(prevChar + ch) - face->TextWidth(prevChar) - face->TextWidth(ch);
      }
      if (upright) placeUpright(face, ch, angle, show);
      else place(face, ch, angle, show);
    } else {
      piece += ch;
    }
    prevChar = ch;
    i = j;
  }
  flush();
}

// A run at the current point, which it advances.
void svgParser::textLayout::place(const std::shared_ptr<const FontFace>& face, std::string piece, double rotate,
                                  bool show, const uprightGlyph* up) {
  const svgState& st = p_.state_;
  auto line = std::make_shared<const Text>(NewTextLine(up != nullptr ? up->face : face, piece, Left));
  textRun r;
  r.chunk = newChunk_;
  newChunk_ = false;
  r.anchor = st.textAnchor;
  // Right to left, a chunk's start is its right end.
  if (st.rtl && !vertical_) {
    if (r.anchor == "start") r.anchor = "end";
    else if (r.anchor == "end") r.anchor = "start";
  }
  r.x = x_;
  r.y = y_;
  r.rotate = rotate;
  r.vertical = vertical_;
  r.width = line->Width;
  if (up != nullptr) r.upright = true, r.ox = up->ox, r.oy = up->oy, r.width = up->advance;
  r.face = face;
  r.decorations = decorations_;
  // Invisible runs still take their room.
  const bool stroked = st.visible && st.stroke.kind != svgPaint::None && st.strokeWidth > 0;
  const bool served = st.visible && p_.paintServer(st.fill) && st.fillOpacity * st.alpha > 0;
  if ((show || stroked || served) && piece.find_first_not_of(' ') != std::string::npos) {
    r.text = std::move(line);
    r.filled = show && !served;
    if (stroked) r.stroked = std::make_shared<const svgState>(st);
    if (served) r.served = r.stroked ? r.stroked : std::make_shared<const svgState>(st);
    if (!r.filled) r.ghost = unpainted(up != nullptr ? up->face : face, piece);
  }
  r.piece = piece;
  r.trail = st.letterSpacing + (piece == " " ? st.wordSpacing : 0);
  const double advance = r.width + r.trail;
  r.width = advance;
  (vertical_ ? y_ : x_) += advance;
  runs_.push_back(std::move(r));
}

// An upright character hangs its em box from the current point, centred
// on the line, and advances by its vertical advance (one em in a font
// without vertical metrics). Ideographic punctuation and the like take
// the vertical form a top-to-bottom shaping gives them.
void svgParser::textLayout::placeUpright(const std::shared_ptr<const FontFace>& face, const std::string& ch,
                                         double rotate, bool show) {
  FontFace down = *face;
  down.Direction = text::TopToBottom;
  const std::vector<text::Glyph> vg = down.Glyphs(ch);
  const std::vector<text::Glyph> hg = face->Glyphs(ch);
  if (vg.empty() || hg.empty()) {
    place(face, ch, rotate, show);
    return;
  }
  uprightGlyph up;
  up.face = face;
  if (vg.front().ID != hg.front().ID) {
    if (std::shared_ptr<const Font> forms = p_.verticalForms(face->Font)) {
      auto f = std::make_shared<FontFace>(*face);
      f->Font = std::move(forms);
      const std::vector<text::Glyph> fg = f->Glyphs(ch);
      if (!fg.empty() && fg.front().ID == vg.front().ID) up.face = std::move(f);
    }
  }
  const double mm = face->MmPerEm;
  up.ox = vg.front().XOffset * mm;
  up.oy = -vg.front().YOffset * mm;
  up.advance = face->Font->GlyphVerticalAdvance(vg.front().ID) * mm;
  for (size_t k = 1; k < vg.size(); ++k) up.advance -= vg[k].YAdvance * mm;
  place(face, ch, rotate, show, &up);
}

// Laid-out runs drawn chunk by chunk, each chunk aligned by its anchor:
// a run's decorations under its glyphs, then the glyphs, filled and
// stroked.
class svgParser::textPainter {
 public:
  explicit textPainter(svgParser& p) : p_(p), ctx_(*p.target_.ctx) {}
  void Draw(const std::vector<textRun>& runs);

 private:
  void decorations(const textRun& r, double x, double y, const FontMetrics& fm);
  void glyphs(const textRun& r, double x, double y, const FontMetrics& fm);
  void strokeGlyphs(const textRun& r, bool fill);
  const decorationMetrics& metrics(const Font* f);

  svgParser& p_;
  Context& ctx_;
  std::map<const Font*, decorationMetrics> metrics_;
};

void svgParser::textPainter::Draw(const std::vector<textRun>& runs) {
  // Chunks aligned by the anchor of their first run, along the line's
  // direction.
  for (size_t i = 0; i < runs.size();) {
    size_t j = i + 1;
    while (j < runs.size() && !runs[j].chunk) ++j;
    const bool vert = runs[i].vertical;
    auto along = [&](const textRun& r) { return vert ? r.y : r.x; };
    double start = along(runs[i]), end = start;
    // The spacing after the last glyph is no part of the chunk's extent.
    for (size_t k = i; k < j; ++k) end = std::max(end, along(runs[k]) + runs[k].width - runs[k].trail);
    const std::string& anchor = runs[i].anchor;
    const double shift = anchor == "middle" ? -(end - start) / 2 : anchor == "end" ? -(end - start) : 0;
    for (size_t k = i; k < j; ++k) {
      const textRun& r = runs[k];
      const double rx = vert ? r.x : r.x + shift, ry = vert ? r.y + shift : r.y;
      const FontMetrics fm = r.face->Metrics();
      decorations(r, rx, ry, fm);
      if (!r.text) continue;
      if (!p_.addLayers(1)) return;
      glyphs(r, rx, ry, fm);
    }
    i = j;
  }
}

const decorationMetrics& svgParser::textPainter::metrics(const Font* f) {
  if (const auto it = metrics_.find(f); it != metrics_.end()) return it->second;
  return metrics_[f] = readDecorationMetrics(*f);
}

// Decorations under the glyphs, in the decorating element's paint.
void svgParser::textPainter::decorations(const textRun& r, double rx, double ry, const FontMetrics& fm) {
  for (const textRun::decoration& d : r.decorations) {
    if (d.color.A == 0) continue;
    const decorationMetrics dm = metrics(r.face->Font.get());
    const double em = r.face->Size;
    auto bar = [&](double centre, double thickness) {
      if (!p_.addLayers(1)) return;
      ctx_.Push();
      if (r.vertical) {
        ctx_.ComposeView(Identity.Translate(rx, ry).Rotate(90).Translate(0, (fm.Ascent - fm.Descent) / 2));
      } else {
        ctx_.ComposeView(Identity.Translate(rx, ry));
      }
      Path p = Rectangle(r.width, thickness);
      p.Translate(0, centre - thickness / 2);
      ctx_.SetFill(Paint::FromColor(premultiply(d.color)));
      ctx_.SetStroke(Paint());
      ctx_.SetFillRule(NonZero);
      ctx_.DrawPath(0, 0, p);
      ctx_.Pop();
    };
    if (d.under) bar(dm.underPos * em, dm.underSize * em);
    if (d.over) bar(-fm.Ascent + dm.underSize * em / 2, dm.underSize * em);
    if (d.through) bar(-dm.strikePos * em, dm.strikeSize * em);
  }
}

void svgParser::textPainter::glyphs(const textRun& r, double rx, double ry, const FontMetrics& fm) {
  if (r.rotate == 0 && !r.vertical && !r.stroked && !r.served) {
    ctx_.DrawText(rx, ry, r.text);
    return;
  }
  ctx_.Push();
  Matrix m = Identity.Translate(rx, ry);
  // Vertical lines: each glyph turned a quarter clockwise, centred on
  // the line, but for the upright ones.
  if (r.vertical && !r.upright) m = m.Rotate(90).Translate(0, (fm.Ascent - fm.Descent) / 2);
  if (r.rotate != 0) m = m.Rotate(r.rotate);
  if (r.upright) m = m.Translate(r.ox, r.oy);
  ctx_.ComposeView(m);
  const bool strokeFirst = r.stroked && r.stroked->strokeFirst;
  if (strokeFirst && p_.addLayers(1)) strokeGlyphs(r, false);
  if (r.filled) ctx_.DrawText(0, 0, r.text);
  if (r.served && p_.addLayers(1)) strokeGlyphs(r, true);
  if (r.stroked && !strokeFirst && p_.addLayers(1)) strokeGlyphs(r, false);
  if (r.ghost && p_.addLayers(1)) ctx_.DrawText(0, 0, r.ghost);
  ctx_.Pop();
}

// The glyphs' outline stroked (or, with fill, filled by the run's paint
// server) as any shape's, in the run's own style; the outline's y points
// up, the drawing's down.
void svgParser::textPainter::strokeGlyphs(const textRun& r, bool fill) {
  Path outline;
  try {
    outline = r.text->Outline();
  } catch (const base::Fault&) {
    // A glyph the font cannot draw: the text stands unstroked.
    outline = Path();
  }
  outline.Transform(Identity.Scale(1, -1));
  const Matrix dm = ctx_.DrawMatrix(0, 0);
  if (outline.Empty()) return;
  const svgState saved = p_.state_;
  p_.state_ = fill ? *r.served : *r.stroked;
  p_.state_.crisp = false;  // text keeps its smoothing
  if (fill) {
    p_.state_.stroke = svgPaint();
    p_.state_.evenOdd = false;  // glyphs fill by their winding
  }
  p_.paintShape(outline, {}, dm, fill);
  p_.state_ = saved;
}

const std::string& svgParser::characterData(int idx) {
  if (const auto it = characterData_.find(idx); it != characterData_.end()) return it->second;
  std::string& out = characterData_[idx];
  // From the end of the start tag to the matching end tag; nothing for an
  // empty element. Each element is read once; past a document's size read
  // again in all, the rest give nothing.
  const size_t at = tags_[idx].offset;
  if (at < 2 || at > data_.size() || data_.substr(at - 2, 2) == "/>") return out;
  XMLTokenizer z(data_.substr(at));
  size_t depth = 0;
  while (!stop_ && z.Offset() <= rereadBudget_) {
    const XMLToken k = z.Next();
    if (k == XMLToken::Error) break;
    if (k == XMLToken::StartTag) ++depth;
    else if (k == XMLToken::StartTagCloseVoid && depth > 0) --depth;
    else if (k == XMLToken::EndTag && depth-- == 0) break;
    else if (k == XMLToken::Text) out += decodeText(z.Text());
    else if (k == XMLToken::CDATA) out += z.Text();
  }
  if (z.Offset() > rereadBudget_) out.clear();
  rereadBudget_ -= std::min(rereadBudget_, z.Offset());
  return out;
}

void svgParser::drawText(int idx) {
  const std::vector<textRun> runs = textLayout(*this, idx).Take();
  textPainter(*this).Draw(runs);
}

}  // namespace folivant::canvas
