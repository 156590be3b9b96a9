// The interpreter's text operators: text state, showing strings and
// arrays, vertical writing.
#include "pdf/import/interpreter_p.h"

#include <cmath>
#include <limits>

#include "base/utf8.h"
#include "pdf/content/tokens.h"

namespace folivant::pdf::interpreter_internal {

int64_t visibleCharacterCount(std::string_view text) {
  int64_t n = 0;
  for (char32_t c : base::DecodeUTF8(text)) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0xA0 && c != 0x3000) ++n;
  }
  return n;
}

namespace {

PDFMatrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

constexpr double kUnmeasured = std::numeric_limits<double>::quiet_NaN();
// A TJ adjustment beyond this many ems either way places the strings after
// it as a run of their own.
constexpr double kJumpEm = 0.5;

}  // namespace

// --- text ---

void Interpreter::nextLine() {
  const double ty = ts_.TL != 0 ? -ts_.TL : -1.2 * ts_.size;
  ts_.Tlm = ts_.Tm = multiplyMatrix(translate(0, ty), ts_.Tlm);
}

TextSpacing Interpreter::spacing(double sx) const {
  return TextSpacing{.Size = ts_.size, .Scale = sx, .Tc = ts_.Tc, .Tw = ts_.Tw, .Th = ts_.Th};
}

double Interpreter::currentSx() const {
  const PDFMatrix trm = multiplyMatrix(ts_.Tm, gs_.ctm);
  return std::sqrt(trm[0] * trm[0] + trm[1] * trm[1]);
}

// For a font whose ToUnicode map empties some codes: the string or
// array as an array of one code a string, so that an emptied code's glyph
// moves the next one on as an adjustment would (a gap the line may read
// as a word space, where it is one). Empty for other fonts.
std::string Interpreter::codeByCode(std::string_view token) const {
  if (!ts_.fonts) return {};
  auto it = ts_.fonts->find(ts_.font);
  if (it == ts_.fonts->end() || !it->second.emptiesCodes) return {};
  const fontEncoding& enc = it->second;
  const size_t fixed = enc.codeLen < 1 ? 1 : std::min<size_t>(4, static_cast<size_t>(enc.codeLen));
  std::string out = "[";
  const auto codes = [&](std::string_view item) {
    const std::string bytes = rawStringBytes(item);
    for (size_t i = 0; i < bytes.size();) {
      const size_t len = enc.cmap ? enc.cmap->Next(bytes, i).Len : std::min(fixed, bytes.size() - i);
      out += hexStringToken(std::string_view(bytes).substr(i, len));
      out += ' ';
      i += len;
    }
  };
  if (token.starts_with("[")) {
    std::string_view body = token.substr(1);
    if (!body.empty() && body.back() == ']') body.remove_suffix(1);
    for (const std::string& item : splitArrayItems(body)) {
      if (item[0] == '(' || item[0] == '<') {
        codes(item);
      } else {
        out += item;
        out += ' ';
      }
    }
  } else {
    codes(token);
  }
  out += ']';
  return out;
}

void Interpreter::showArray(std::string_view token) {
  ShownArray a = decodeTJArrayWithSpacing(token, ts_.font, ts_.fonts.get(), ts_.metrics.get(),
                                          spacing(currentSx()));
  if (a.Text.empty()) checkUndecoded(token);
  if (ts_.lossy != nullptr) countLost(token);
  if (!showJumps(a)) emit(a.Text, a.Move, a.Extra, a.Lead, a.Extent, a.Estimated, std::move(a.Gaps), a.Trailing);
}

void Interpreter::showString(std::string_view token) {
  if (ts_.vertical != nullptr) {
    showVertical(token, false, *ts_.vertical);
    return;
  }
  if (const std::string split = codeByCode(token); !split.empty()) {
    showArray(split);
    return;
  }
  const double sx = currentSx();
  const Measure m = measureStringToken(token, ts_.font, ts_.fonts.get(), ts_.metrics.get(), spacing(sx));
  const std::string text = decodeString(token, ts_.font, ts_.fonts.get());
  if (text.empty()) checkUndecoded(token);
  if (ts_.lossy != nullptr) countLost(token);
  emit(text, m.Measured ? m.Advance : kUnmeasured, m.Measured ? m.Extra : 0);
}

// An array that jumps along its line (an adjustment of more than
// kJumpEm either way, as writers of right-to-left lines with digits place
// runs) is shown as the runs between its jumps, each where it stands, so
// that the line can order them with the pieces drawn around them. False
// (nothing shown) for an array without such jumps.
bool Interpreter::showJumps(ShownArray& a) {
  const double em = scaledFontSize(ts_.size, currentSx()) * ts_.Th;
  const auto jump = [&](const TextGap& g) { return std::abs(g.Gap) > kJumpEm * em; };
  if (a.Gaps.empty() || a.Extent >= 0 || std::none_of(a.Gaps.begin(), a.Gaps.end(), jump)) return false;
  const PDFMatrix start = ts_.Tm;
  size_t from = 0;           // the run's first byte
  double runStart = a.Lead;  // and where it starts
  std::vector<TextGap> inner;
  const auto showRun = [&](size_t to, double end, double trailing) {
    ts_.Tm = start;
    for (TextGap& g : inner) g.At -= static_cast<uint32_t>(from);
    const double width = std::max(0.0, end - runStart);
    // The jumps are no spacing of the runs: each keeps none as its share.
    emit(a.Text.substr(from, to - from), end, runStart, runStart, width, a.Estimated,
         std::move(inner), trailing);
    inner.clear();
  };
  for (const TextGap& g : a.Gaps) {
    if (!jump(g)) {
      inner.push_back(g);
      continue;
    }
    showRun(g.At, g.Pos - g.Gap, 0);
    from = g.At;
    runStart = g.Pos;
  }
  showRun(a.Text.size(), a.Advance - a.Trailing, a.Trailing);
  ts_.Tm = start;
  ts_.Tm = multiplyMatrix(translate(a.Move * (currentSx() > 0.01 ? 1 / currentSx() : 1), 0), ts_.Tm);
  return true;
}

// A string that gave no text in a font nothing decodes is named once; in
// a font that decodes other codes (a ligature its ToUnicode map leaves
// out, codes that read as control characters only), its glyphs are
// counted as lost.
void Interpreter::checkUndecoded(std::string_view token) {
  if (!ts_.fonts || token.size() <= 2 || actual_) return;
  auto it = ts_.fonts->find(ts_.font);
  if (it == ts_.fonts->end() || !(it->second.undecodable || it->second.reportEmptyText)) return;
  std::string name = it->second.baseFont.empty() ? ts_.font : it->second.baseFont;
  if (it->second.undecodable) {
    noteUndecoded(std::move(name));
    return;
  }
  const fontEncoding& enc = it->second;
  const size_t fixed = enc.codeLen < 1 ? 1 : std::min<size_t>(4, static_cast<size_t>(enc.codeLen));
  int64_t glyphs = 0;
  forEachShownString(token, [&](const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++glyphs) {
      i += enc.cmap ? std::max<size_t>(1, enc.cmap->Next(bytes, i).Len) : std::min(fixed, bytes.size() - i);
    }
  });
  noteLost(std::move(name), glyphs);
}

// Counts the glyphs of the string or array whose codes the current font
// leaves without text, as lost.
void Interpreter::countLost(std::string_view token) {
  if (actual_ || hidden()) return;
  int64_t glyphs = 0;
  forEachShownString(token, [&](const std::string& bytes) {
    for (char c : bytes) glyphs += ts_.lossy->lostCodes.test(static_cast<unsigned char>(c)) ? 1 : 0;
  });
  if (glyphs > 0) noteLost(ts_.lossy->baseFont.empty() ? ts_.font : ts_.lossy->baseFont, glyphs);
}

// Calls f with the bytes of each string of a string token or TJ array.
template <class F>
void Interpreter::forEachShownString(std::string_view token, F&& f) {
  if (!token.starts_with("[")) {
    f(rawStringBytes(token));
    return;
  }
  std::string_view body = token.substr(1);
  if (!body.empty() && body.back() == ']') body.remove_suffix(1);
  for (const std::string& item : splitArrayItems(body)) {
    if (item[0] == '(' || item[0] == '<') f(rawStringBytes(item));
  }
}

void Interpreter::noteLost(std::string name, int64_t glyphs) {
  if (glyphs <= 0) return;
  for (auto& [f, n] : out.LostGlyphs) {
    if (f == name) {
      n += glyphs;
      return;
    }
  }
  out.LostGlyphs.emplace_back(std::move(name), glyphs);
}

void Interpreter::noteOnce(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The current font's BaseFont name, else its resource name.
std::string Interpreter::currentFontName() const {
  if (ts_.fonts) {
    auto it = ts_.fonts->find(ts_.font);
    if (it != ts_.fonts->end() && !it->second.baseFont.empty()) return it->second.baseFont;
  }
  return ts_.font;
}

// Shows `text` and moves the text position past it. `lead` (page units,
// part of advance and extra) is the move before its first glyph: a
// leading TJ adjustment places the text, so a gap it opens after the
// previous string is seen as one. `extent`, when not negative, is the
// width the glyphs cover from there (else advance less lead). An advance
// of kUnmeasured is estimated from the text.
void Interpreter::emit(const std::string& shown, double advance, double extra, double lead, double extent,
                       bool estimated, std::vector<TextGap> gaps, double trailing) {
  // Inside a span with /ActualText its text stands for all the span's
  // glyphs: the first string shown carries it, the rest show nothing.
  std::string replaced;
  if (actual_) {
    if (!actual_->shown) {
      replaced = actual_->text;
      actual_->shown = true;
    }
    gaps.clear();
  }
  const std::string& text = actual_ ? replaced : shown;
  const PDFMatrix trm = multiplyMatrix(ts_.Tm, gs_.ctm);
  const double sx = std::sqrt(trm[0] * trm[0] + trm[1] * trm[1]);
  const double sy = std::sqrt(trm[2] * trm[2] + trm[3] * trm[3]);
  if (std::isnan(advance)) {
    estimated = true;
    advance = estimateTextAdvanceSpaced(text, spacing(sx));
    extra = spacingExtra(text, spacing(sx));
  }
  const double toUnits = sx > 0.01 ? 1 / sx : 1;
  const bool invisible = ts_.render == 3 || ts_.render == 7;
  if (invisible && !hidden()) out.InvisibleCharacters += visibleCharacterCount(text);
  if (!text.empty()) {
    double size = ts_.size * sy;
    if (size < 0.5) size = ts_.size * sx;
    if (size < 0.5) size = ts_.size;
    const auto [ux, uy] = applyMatrix(ts_.Tm, lead * toUnits, ts_.rise);
    const auto [X, Y] = applyMatrix(gs_.ctm, ux, uy);
    bool allowed = true;
    if (gs_.clipRect) {
      const PDFBox& c = *gs_.clipRect;
      const double width = extent >= 0 ? extent : advance - lead;
      allowed = X <= c[2] + 1 && X + width >= c[0] - 1 && Y <= c[3] + 1 && Y + size >= c[1] - 1;
    }
    if (allowed) {
      TextBlock tb;
      tb.Order = order_++;
      tb.X = X, tb.Y = Y;
      tb.FontName = ts_.font;
      tb.FontDepth = ts_.fontDepth;
      tb.FontSize = size;
      tb.Advance = extent >= 0 ? extent : std::max(0.0, advance - lead);
      tb.Extra = extra - lead;
      tb.Estimated = estimated;
      tb.Rotation = baselineRotation(trm);
      tb.Mirrored = trm[0] * trm[3] - trm[1] * trm[2] < 0;
      if (tb.Rotation == 0 && std::abs(trm[3]) > 0.001) {
        const double shear = trm[2] / trm[3];
        tb.ShearX = std::abs(shear) > 0.5 ? 0 : shear;
      }
      tb.Text = text;
      // Character spacing in page units, as the measure adds it.
      tb.LetterGap = ts_.Tc * (sx < 0.01 ? 1 : sx) * ts_.Th;
      tb.WordGap = ts_.Tw * (sx < 0.01 ? 1 : sx) * ts_.Th;
      tb.Gaps = std::move(gaps);
      tb.Trailing = tb.LetterGap + trailing;
      if (gs_.hasFillColor) {
        tb.FillR = gs_.fillR, tb.FillG = gs_.fillG, tb.FillB = gs_.fillB;
        tb.HasColor = true;
      }
      tb.Opacity = gs_.effectiveFillAlpha();
      tb.BlendMode = gs_.blendMode;
      tb.Invisible = invisible;
      if (hidden()) {
        // On a layer that is off: kept there (hidden), not drawn.
        tb.OffLayer = offLayer_;
        noteOffLayer(offLayer_, visibleCharacterCount(text));
      }
      if (!invisible && !hidden()) softMaskUse(plainSoftMask());
      if (ts_.render >= 4 && ts_.render <= 7 && !hidden()) {
        const PDFBox box{tb.X, tb.Y - 0.25 * size, tb.X + tb.Advance, tb.Y + size};
        ts_.clipBox = ts_.clipBox ? PDFBox{std::min((*ts_.clipBox)[0], box[0]), std::min((*ts_.clipBox)[1], box[1]),
                                           std::max((*ts_.clipBox)[2], box[2]), std::max((*ts_.clipBox)[3], box[3])}
                                  : box;
        ts_.clipTexts.push_back(out.Texts.size());
      }
      out.Texts.push_back(std::move(tb));
    }
  }
  ts_.Tm = multiplyMatrix(translate(advance * toUnits, 0), ts_.Tm);
}

// --- vertical writing ---

// The CMap of the current font when it writes vertically (WMode 1: a
// vertical CMap such as Identity-V or 90ms-RKSJ-V); null otherwise.
const CMap* Interpreter::verticalCMap() const {
  if (ts_.fonts) {
    auto it = ts_.fonts->find(ts_.font);
    if (it != ts_.fonts->end() && it->second.cmap) return it->second.cmap->WMode == 1 ? it->second.cmap.get() : nullptr;
  }
  if (ts_.metrics) {
    auto it = ts_.metrics->find(ts_.font);
    if (it != ts_.metrics->end() && it->second.cmap && it->second.cmap->WMode == 1) return it->second.cmap.get();
  }
  return nullptr;
}

// How far a string moves the text position down its column (text space):
// each code its CID's vertical advance (one em without metrics), less
// character spacing, and word spacing for a one-byte code 32.
double Interpreter::verticalAdvance(std::string_view bytes, const CMap& cm) const {
  const fontMetrics* fm = nullptr;
  if (ts_.metrics) {
    auto it = ts_.metrics->find(ts_.font);
    if (it != ts_.metrics->end()) fm = &it->second;
  }
  double down = 0;
  for (size_t i = 0; i < bytes.size();) {
    const CMap::Code c = cm.Next(bytes, i);
    const double em = fm != nullptr ? fm->verticalAdvanceOf(cm.CIDOf(c).value_or(0)) / 1000 : 1;
    down += em * ts_.size - ts_.Tc - (c.Len == 1 && c.Value == 32 ? ts_.Tw : 0);
    i += c.Len;
  }
  return down;
}

// A string or TJ array shown down its column. The block's baseline runs
// down the page (the text turned by 90°, glyph tops to the right) a
// quarter em left of the column's middle, so that a column reads as one
// line and columns follow each other right to left, as vertical lines do.
void Interpreter::showVertical(std::string_view token, bool array, const CMap& cm) {
  std::string text;
  double down = 0;
  const auto piece = [&](std::string_view item) {
    text += decodeString(item, ts_.font, ts_.fonts.get());
    down += verticalAdvance(rawStringBytes(item), cm);
  };
  if (array) {
    std::string_view body = token.substr(1);
    if (!body.empty() && body.back() == ']') body.remove_suffix(1);
    for (const std::string& item : splitArrayItems(body)) {
      if (item[0] == '(' || item[0] == '<') {
        piece(item);
      } else {
        // A positive adjustment moves the next glyph further down.
        down += num(item) / 1000 * ts_.size;
      }
    }
  } else {
    piece(token);
  }
  if (text.empty()) checkUndecoded(token);
  if (!text.empty() && !hidden()) noteOnce(out.VerticalFonts, currentFontName());
  const PDFMatrix start = ts_.Tm;
  const double rise = ts_.rise;
  // Column space: x down the column, y to its right.
  ts_.Tm = multiplyMatrix({0, -1, 1, 0, -0.25 * ts_.size, 0}, start);
  ts_.rise = 0;
  const double scale = currentSx();
  emit(text, down * scale, 0);
  ts_.rise = rise;
  ts_.Tm = multiplyMatrix(translate(0, -down), start);
}

// At the end of a text object that showed text as a clip, the fills' clip
// is cut to the box of that text (the glyphs' outlines are not known), and
// the text is remembered for the fill that shows through it.
void Interpreter::endTextClip() {
  if (ts_.clipTexts.empty()) return;
  gs_.textClipBox = gs_.textClip ? intersectBounds(gs_.textClipBox, ts_.clipBox) : ts_.clipBox;
  gs_.textClip = std::make_shared<const std::vector<size_t>>(std::move(ts_.clipTexts));
  ts_.clipTexts.clear();
  ts_.clipBox.reset();
}

// A fill inside a clip of text shows through the glyphs only: the text
// takes its colour (a gradient's middle colour, counted for a warning) and
// becomes visible; the fill itself is not drawn, nor one that misses the
// text (`area`, when known, is what it covers). False (nothing done) when
// no text clip is in force.
bool Interpreter::fillThroughText(const RGBColor* flat, const VectorGradient* gradient,
                                  const std::optional<PDFBox>& area) {
  if (!gs_.textClip) return false;
  if (area && gs_.textClipBox && !boxesMeet(*area, *gs_.textClipBox)) return true;
  RGBColor c{0, 0, 0};
  if (flat != nullptr) {
    c = *flat;
  } else if (gradient != nullptr && !gradient->Stops.empty()) {
    const document::Color& a = gradient->Stops.front().color;
    const document::Color& b = gradient->Stops.back().color;
    c = RGBColor{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
  }
  for (size_t k : *gs_.textClip) {
    if (k >= out.Texts.size()) continue;
    TextBlock& t = out.Texts[k];
    if (t.Invisible) out.InvisibleCharacters -= visibleCharacterCount(t.Text);
    t.Invisible = false;
    t.FillR = c[0], t.FillG = c[1], t.FillB = c[2];
    t.HasColor = true;
    t.Opacity = gs_.effectiveFillAlpha();
    t.BlendMode = gs_.blendMode;
    if (flat == nullptr) out.GradientTextCharacters += visibleCharacterCount(t.Text);
  }
  return true;
}

void Interpreter::textOperator(Op op, size_t i) {
  switch (op) {
    case Op::BT:
      ts_.Tm = ts_.Tlm = kIdentityMatrix;
      ts_.inText = true;
      return;
    case Op::ET:
      ts_.inText = false;
      endTextClip();
      return;
    case Op::Tc: if (has(i, 1)) ts_.Tc = numAt(i, 1); return;
    case Op::Tw: if (has(i, 1)) ts_.Tw = numAt(i, 1); return;
    case Op::Tz:
      if (has(i, 1)) {
        const double th = numAt(i, 1) / 100;
        ts_.Th = th > 0 ? th : 1;  // NaN too
      }
      return;
    case Op::TL: if (has(i, 1)) ts_.TL = numAt(i, 1); return;
    case Op::Tf:
      if (has(i, 2)) {
        ts_.font = std::string(nameAt(i, 2));
        ts_.size = numAt(i, 1);
        ts_.fonts = res_.fonts;
        ts_.metrics = res_.metrics;
        ts_.fontDepth = depth_;
        ts_.vertical = verticalCMap();
        ts_.lossy = nullptr;
        if (ts_.fonts) {
          auto it = ts_.fonts->find(ts_.font);
          if (it != ts_.fonts->end() && it->second.lostCodes.any()) ts_.lossy = &it->second;
        }
      }
      return;
    case Op::Tr: if (has(i, 1)) ts_.render = truncToInt(numAt(i, 1)); return;
    case Op::Ts: if (has(i, 1)) ts_.rise = numAt(i, 1); return;
    default: break;
  }
  if (!ts_.inText) return;
  switch (op) {
    case Op::Td:
    case Op::TD:
      if (has(i, 2)) {
        const double tx = numAt(i, 2), ty = numAt(i, 1);
        ts_.Tlm = ts_.Tm = multiplyMatrix(translate(tx, ty), ts_.Tlm);
        if (op == Op::TD) ts_.TL = -ty;
      }
      break;
    case Op::Tm:
      if (has(i, 6)) {
        PDFMatrix m;
        for (int k = 0; k < 6; ++k) m[k] = numAt(i, 6 - k);
        ts_.Tlm = ts_.Tm = m;
      }
      break;
    case Op::Tstar: nextLine(); break;
    case Op::Tj: if (has(i, 1)) showString(toks_[i - 1]); break;
    case Op::TJ:
      if (!has(i, 1)) break;
      if (ts_.vertical != nullptr) {
        showVertical(toks_[i - 1], true, *ts_.vertical);
      } else if (const std::string split = codeByCode(toks_[i - 1]); !split.empty()) {
        showArray(split);
      } else {
        showArray(toks_[i - 1]);
      }
      break;
    case Op::quote:
      if (has(i, 1)) {
        nextLine();
        showString(toks_[i - 1]);
      }
      break;
    case Op::dquote:
      if (has(i, 3)) {
        ts_.Tw = numAt(i, 3);
        ts_.Tc = numAt(i, 2);
        nextLine();
        showString(toks_[i - 1]);
      }
      break;
    default: break;
  }
}

int64_t Interpreter::truncToInt(double d) {
  if (std::isnan(d)) return 0;
  return base::FloatToInt<int64_t>(d).value_or(d > 0 ? INT64_MAX : INT64_MIN);
}

}  // namespace folivant::pdf::interpreter_internal
