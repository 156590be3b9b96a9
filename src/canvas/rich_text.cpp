// RichText: the builder, run directions, and itemising and shaping the text.
#include "canvas/rich_text.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/utf8.h"
#include "canvas/knuth_linebreaker.h"
#include "canvas/rich_text_p.h"
#include "canvas/system_font.h"
#include "canvas/text_memo.h"
#include "canvas/text/bidi.h"
#include "canvas/text/itemize.h"

namespace folivant::canvas {

base::Result<TextAlign> ParseTextAlign(std::string_view name) {
  static constexpr std::pair<std::string_view, TextAlign> names[] = {
      {"Left", Left}, {"Right", Right}, {"Center", Center}, {"Middle", Middle},
      {"Top", Top},   {"Bottom", Bottom}, {"Justify", Justify},
  };
  for (const auto& [n, a] : names) {
    if (n == name) return a;
  }
  return base::Unexpected(base::Errorf("unknown alignment %q", name));
}

std::pair<text::Direction, text::Rotation> scriptDirection(WritingMode mode, TextOrientation orientation,
                                                           text::Script script, int level,
                                                           text::Direction faceDirection) {
  text::Rotation rot = 0;
  bool upright = false;
  if (mode == VerticalRL || mode == VerticalLR) {
    if (text::IsVerticalScript(script) || orientation == Upright) {
      rot = text::ScriptRotation(script);
      upright = rot == 0;
    } else {
      rot = -90;
    }
  }
  const bool odd = level % 2 != 0;
  if (upright) {
    if (faceDirection == text::TopToBottom || faceDirection == text::BottomToTop) return {faceDirection, rot};
    return {odd ? text::BottomToTop : text::TopToBottom, rot};
  }
  if (faceDirection == text::LeftToRight || faceDirection == text::RightToLeft) return {faceDirection, rot};
  return {odd ? text::RightToLeft : text::LeftToRight, rot};
}

uint16_t shapingPPEM(const FontFace& face) {
  if (!face.Font) return 0;
  const double v = std::trunc(face.MmPerEm * ShapingDotsPerMm * face.Font->UnitsPerEm());
  if (!(v > 0)) return 0;
  return v >= 65535 ? 65535 : static_cast<uint16_t>(v);
}

RichText::RichText(FaceRef face) : faceStarts_{0}, faces_{std::move(face)} {}

RichText NewRichText(FaceRef face) { return RichText(std::move(face)); }

void RichText::SetFace(FaceRef face) {
  if (!faces_.empty() && faces_.back() == face) return;
  const int n = static_cast<int>(base::DecodeUTF8(builder_).size());
  if (!faceStarts_.empty() && faceStarts_.back() == n) {
    faceStarts_.pop_back();
    faces_.pop_back();
  }
  faceStarts_.push_back(n);
  faces_.push_back(std::move(face));
}

void RichText::WriteFace(FaceRef face, std::string_view text) {
  FaceRef current = faces_.empty() ? nullptr : faces_.back();
  SetFace(std::move(face));
  builder_.append(text);
  SetFace(std::move(current));
}

void RichText::Reset() {
  builder_.clear();
  faceStarts_.resize(std::min<size_t>(faceStarts_.size(), 1));
  faces_.resize(std::min<size_t>(faces_.size(), 1));
}

int RichText::index(int pos) const {
  int idx = -1;
  for (size_t i = 0; i < faceStarts_.size() && faceStarts_[i] <= pos; ++i) idx = static_cast<int>(i);
  return idx;
}

namespace {

// Bytes of a code point in UTF-8.
std::size_t utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Room kept in a thread's lists between layouts; a longer text's lists are
// freed after it.
constexpr std::size_t kKeptRoom = 4096;

template <class V>
void clearBounded(V& v) {
  if (v.capacity() > kKeptRoom) {
    V().swap(v);
  } else {
    v.clear();
  }
}

constexpr std::string_view kSoftHyphen = "\u00AD";

// Where the shaper formed a ligature across a soft hyphen ("of\u00ADfer":
// "ff"), it leaves the ligature without text and gives the soft hyphen's
// empty glyph of no advance the characters of both. That glyph is no
// hyphenation point (the ligature draws both letters) and draws nothing: it
// is removed, its characters, the soft hyphen left out, given back to the
// ligature.
void mergeLigatureSoftHyphens(std::vector<text::Glyph>& gs) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < gs.size(); ++i) {
    text::Glyph& g = gs[i];
    text::Glyph* lig = nullptr;
    if (g.XAdvance == 0 && g.YAdvance == 0 && g.Text != kSoftHyphen &&
        g.Text.find(kSoftHyphen) != std::string::npos) {
      if (w > 0 && gs[w - 1].Cluster == g.Cluster && gs[w - 1].Text.empty()) {
        lig = &gs[w - 1];
      } else if (i + 1 < gs.size() && gs[i + 1].Cluster == g.Cluster && gs[i + 1].Text.empty()) {
        lig = &gs[i + 1];
      }
    }
    if (lig == nullptr) {
      if (w != i) gs[w] = std::move(g);
      ++w;
      continue;
    }
    for (std::size_t at = 0, f; at < g.Text.size(); at = f + kSoftHyphen.size()) {
      f = std::min(g.Text.find(kSoftHyphen, at), g.Text.size());
      lig->Text.append(g.Text, at, f - at);
    }
  }
  gs.resize(w);
}

}  // namespace

void RichText::shaped::clear() {
  clearBounded(runs);
  clearBounded(glyphs);
  clearBounded(glyphRun);
  clearBounded(cps);
  clearBounded(ranges);
  clearBounded(items);
  clearBounded(breaks);
  missing.clear();
}

void RichText::shape(const std::string& s, shaped& out) const {
  out.clear();
  std::u32string& cps = out.cps;
  cps.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // most of a page's text, decoded in place
      cps.push_back(c);
      ++i;
      continue;
    }
    const base::DecodedRune d = base::DecodeRune(s, i);
    cps.push_back(d.rune);
    i += d.size;
  }
  // Without a character from U+0590 on, every level is 0: the itemiser reads
  // missing levels as 0, so none are made.
  const bool ltr = std::all_of(cps.begin(), cps.end(), [](char32_t c) { return c < 0x0590; });
  const std::vector<int> levels = ltr ? std::vector<int>{} : text::EmbeddingLevels(cps);

  makeRuns(s, levels, nullptr, out);
  shapeRuns(s, out);
  // A glyph 0 is a character the run's face lacks: it is drawn by the
  // installed face that has it, the text shaped again with those runs. So
  // is every character of a face without outlines (a colour bitmap font),
  // which a PDF cannot embed. A plain text pays for the look at its glyphs
  // alone.
  // Glyph 0 of an invisible character (a line break, a control) is the
  // layout's, not a missing one; so is an invisible character's glyph in a
  // font without outlines, which draws nothing and is written by no PDF.
  const auto lacking = [&](const text::Glyph& g) {
    if (g.ID != 0 && (!g.SFNT || g.SFNT->HasOutlines())) return false;
    if (g.Cluster >= s.size() || objects_.contains(g.Cluster)) return false;
    const auto b = static_cast<unsigned char>(s[g.Cluster]);
    return !InvisibleCharacter(b < 0x80 ? b : base::DecodeRune(s, g.Cluster).rune);
  };
  if (std::none_of(out.glyphs.begin(), out.glyphs.end(), lacking)) return;
  const int n = static_cast<int>(cps.size());
  std::vector<FaceRef> over(static_cast<std::size_t>(n));
  bool any = false;
  std::size_t nextFace = 0;
  // The faces made for this text, one per face and font, so the runs of one
  // fallback font stay one run.
  std::vector<std::pair<std::pair<const FontFace*, const Font*>, FaceRef>> made;
  uint32_t byte = 0;  // where code point j begins
  for (int j = 0; j < n; byte += static_cast<uint32_t>(utf8Size(cps[j])), ++j) {
    while (nextFace < faceStarts_.size() && faceStarts_[nextFace] <= j) ++nextFace;
    const int idx = static_cast<int>(nextFace) - 1;
    if (idx < 0 || idx >= static_cast<int>(faces_.size())) continue;
    const FaceRef& face = faces_[idx];
    const char32_t c = cps[j];
    if (!face || !face->Font || InvisibleCharacter(c) || objects_.contains(byte) ||
        (face->Font->GlyphIndex(c) != 0 && face->Font->SFNT().HasOutlines())) {
      continue;
    }
    FaceRef other = CoveringFace(*face, c);
    if (!other) continue;
    const std::pair<const FontFace*, const Font*> key{face.get(), other->Font.get()};
    auto it = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == key; });
    if (it == made.end()) {
      made.emplace_back(key, std::move(other));
      it = std::prev(made.end());
    }
    over[j] = it->second;
    any = true;
  }
  if (any) {
    out.runs.clear();
    out.glyphs.clear();
    out.glyphRun.clear();
    makeRuns(s, levels, &over, out);
    shapeRuns(s, out);
  }
  // What no installed face has is left out rather than drawn as a box, and
  // noted in the text (Text::Missing).
  std::size_t w = 0;
  for (std::size_t g = 0; g < out.glyphs.size(); ++g) {
    const text::Glyph& gl = out.glyphs[g];
    if (lacking(gl)) {
      out.missing.push_back(base::DecodeRune(s, gl.Cluster).rune);
      continue;
    }
    if (w != g) {
      out.glyphs[w] = std::move(out.glyphs[g]);
      out.glyphRun[w] = out.glyphRun[g];
    }
    ++w;
  }
  out.glyphs.resize(w);
  out.glyphRun.resize(w);
}

void RichText::makeRuns(const std::string& s, const std::vector<int>& levels, const std::vector<FaceRef>* over,
                        shaped& out) const {
  const std::u32string& cps = out.cps;
  const int n = static_cast<int>(cps.size());
  // Runs: cut at face changes and wherever the itemiser cuts. Each run's
  // bytes are found by the lengths of its code points: s is valid UTF-8,
  // so they are exactly the code points' encoding.
  // A face given in `over` for a code point replaces its range's face.
  const FontFace* cur = nullptr;
  const FaceRef* curFace = nullptr;
  int o = 0;
  std::size_t at = 0, atCP = 0;  // the byte offset of code point atCP
  const auto byteAt = [&](std::size_t cp) {
    for (; atCP < cp; ++atCP) at += utf8Size(cps[atCP]);
    return at;
  };
  // The face index at j, as index(j) gives it, followed along as j grows.
  std::size_t nextFace = 0;
  for (int j = 0; j <= n; ++j) {
    while (nextFace < faceStarts_.size() && faceStarts_[nextFace] <= j) ++nextFace;
    const int idx = static_cast<int>(nextFace) - 1;
    const FaceRef* at = nullptr;
    if (j < n && over != nullptr && (*over)[j]) {
      at = &(*over)[j];
    } else if (idx >= 0 && idx < static_cast<int>(faces_.size())) {
      at = &faces_[idx];
    }
    const FontFace* here = at != nullptr ? at->get() : nullptr;
    if (j == 0) cur = here;
    if (here != cur || j == n) {
      const FaceRef* face = curFace;
      if (j > o && face != nullptr && *face) {
        // The levels of the run: all of them for a text in one face.
        std::vector<int> part;
        const bool whole = levels.empty() || (o == 0 && j == n);
        if (!whole) part.assign(levels.begin() + o, levels.begin() + j);
        const std::vector<int>& lv = whole ? levels : part;
        text::ScriptRanges(std::u32string_view(cps).substr(o, j - o), lv, out.ranges);
        for (const text::ScriptRange& item : out.ranges) {
          auto [dir, rot] =
              scriptDirection(writingMode_, textOrientation_, item.Script, item.Level, (*face)->Direction);
          const std::size_t b0 = byteAt(o + item.Start), b1 = byteAt(o + item.End);
          out.runs.push_back({b0, b1 - b0, item.Level, *face, item.Script, dir, rot});
        }
      }
      o = j;
    }
    cur = here;
    curFace = at;
  }
}


void RichText::shapeRuns(const std::string& s, shaped& out) const {
  const int n = static_cast<int>(out.cps.size());
  // Shaping: one glyph list, clusters made byte offsets into s. A text of
  // one run takes its run's list as it is.
  if (out.runs.size() != 1) out.glyphs.reserve(n);
  out.glyphRun.reserve(n + 1);
  const bool vertical = writingMode_ == VerticalRL || writingMode_ == VerticalLR;
  const bool softHyphens = s.find(kSoftHyphen) != std::string::npos;
  uint32_t offset = 0;
  for (size_t ri = 0; ri < out.runs.size(); ++ri) {
    const textRun& r = out.runs[ri];
    const FontFace& f = *r.Face;
    if (!f.Font) {
      offset += static_cast<uint32_t>(r.Size);
      continue;
    }
    const Font& font = *f.Font;
    const int upm = font.UnitsPerEm();
    std::vector<text::Glyph> gs = font.Shaper().Shape(std::string_view(s).substr(r.Start, r.Size), shapingPPEM(f), r.Direction, r.Script, f.Language,
                                                      font.Features(), font.Variations());
    const int xHeight = font.SFNT().OS2().XHeight;
    for (text::Glyph& g : gs) {
      g.SFNT = &font.SFNT();
      g.Size = f.Size;
      g.Script = r.Script;
      g.Cluster += offset;
      auto obj = objects_.find(g.Cluster);
      if (obj != objects_.end()) {
        g.Vertical = vertical;
        const double scale = f.Size != 0 ? upm / f.Size : 0;
        g.XAdvance = static_cast<int32_t>(std::trunc(obj->second.Width * scale));
        g.YAdvance = static_cast<int32_t>(std::trunc((vertical ? -obj->second.Height : obj->second.Height) * scale));
        continue;
      }
      g.Vertical = r.Direction == text::TopToBottom || r.Direction == text::BottomToTop;
      if (vertical) {
        if (r.Script == text::ScriptTag("Mong")) {
          g.YOffset -= static_cast<int32_t>(font.VerticalMetrics().Descender);
        } else if (r.Rotation != 0) {
          g.YOffset -= xHeight / 2;
        } else if (textOrientation_ == Upright && !text::IsVerticalScript(r.Script)) {
          g.YOffset = -(xHeight + upm) / 2;
        }
      }
    }
    if (softHyphens) mergeLigatureSoftHyphens(gs);
    if (text::IsBackward(r.Direction)) std::reverse(gs.begin(), gs.end());
    if (out.runs.size() == 1) {
      out.glyphs = std::move(gs);
      out.glyphRun.assign(out.glyphs.size(), 0);
      break;
    }
    for (text::Glyph& g : gs) {
      out.glyphs.push_back(std::move(g));
      out.glyphRun.push_back(static_cast<int>(ri));
    }
    offset += static_cast<uint32_t>(r.Size);
  }
}

std::vector<text::Glyph> RichText::ShapedGlyphs() const {
  shaped sh;
  shape(base::ToValidUTF8(builder_), sh);
  return std::move(sh.glyphs);
}

RichText::layoutScratch::layoutScratch() : mine_(!taken()), sh_(mine_ ? thread() : own_.emplace()) {
  if (mine_) taken() = true;
}

RichText::layoutScratch::~layoutScratch() {
  sh_.clear();
  if (mine_) taken() = false;
}

RichText::shaped& RichText::layoutScratch::thread() {
  thread_local shaped sh;
  return sh;
}

bool& RichText::layoutScratch::taken() {
  thread_local bool t = false;
  return t;
}

namespace {

// What a box laid out with the default breaker depends on besides its face.
void textBoxKey(std::string& k, std::string_view text, double width, double height, TextAlign halign,
                TextAlign valign, const LayoutOptions* options) {
  const LayoutOptions none;
  const LayoutOptions& o = options != nullptr ? *options : none;
  // The fixed-size fields packed first, then the text: one allocation and
  // three appends for a key made for every box of a page.
  char fixed[64];
  size_t n = 0;
  auto add = [&](const auto& v) {
    static_assert(sizeof v <= 8);
    std::memcpy(fixed + n, &v, sizeof v);
    n += sizeof v;
  };
  add(width);
  add(height);
  add(halign);
  add(valign);
  add(o.Indent);
  add(o.LineStretch);
  add(o.HangingPunctuation);
  constexpr std::string_view kName = "NewTextBox";
  k.clear();
  k.reserve(kName.size() + n + text.size());
  k.append(kName).append(fixed, n).append(text);
}

// The calling thread's key buffer, or `own` while the thread's is in use (a
// layout inside a layout): a key is made for every box of a page, found or
// not.
class keyBuffer {
 public:
  keyBuffer() : mine_(!taken()), k_(mine_ ? thread() : own_) {
    if (mine_) taken() = true;
  }
  ~keyBuffer() {
    if (mine_) taken() = false;
  }
  keyBuffer(const keyBuffer&) = delete;
  keyBuffer& operator=(const keyBuffer&) = delete;
  std::string& get() { return k_; }

 private:
  static std::string& thread() {
    thread_local std::string k;
    return k;
  }
  static bool& taken() {
    thread_local bool t = false;
    return t;
  }
  bool mine_;
  std::string own_;
  std::string& k_;
};

}  // namespace

namespace {

// A box is one text in one face: the thread's rich text is set up anew for
// each (its face lists keep their room), or a rich text of its own while
// the thread's is in use. It holds no face between boxes.
Text layOutBox(FaceRef face, std::string_view text, double width, double height, TextAlign halign,
               TextAlign valign, LayoutOptions* options) {
  thread_local RichText held{nullptr};
  thread_local bool taken = false;
  if (taken) {
    RichText rt = NewRichText(std::move(face));
    rt.Write(text);
    return rt.ToText(width, height, halign, valign, options);
  }
  taken = true;
  struct release {
    ~release() {
      held.Reset();
      held.SetFace(nullptr);
      taken = false;
    }
  } done;
  held.Reset();
  held.SetFace(std::move(face));
  held.Write(text);
  return held.ToText(width, height, halign, valign, options);
}

}  // namespace

Text NewTextBox(FaceRef face, std::string_view text, double width, double height, TextAlign halign,
                TextAlign valign, LayoutOptions* options) {
  // Boxes broken by the default breaker are kept for the next box of the
  // same text in the same face.
  const bool keep = (options == nullptr || !options->Linebreaker) && TextMemo::Keepable(face) &&
                    text.size() + 64 <= kMaxTextMemoKey;
  keyBuffer buffer;
  std::string& key = buffer.get();
  if (keep) {
    textBoxKey(key, text, width, height, halign, valign, options);
    if (std::shared_ptr<const Text> found = SharedTextMemo().Find(face, key)) {
      if (options != nullptr) options->Linebreaker = DefaultLinebreaker();
      return *found;
    }
  }
  const FaceRef kept = face;
  Text t = layOutBox(std::move(face), text, width, height, halign, valign, options);
  if (keep) SharedTextMemo().Keep(kept, key, t);
  return t;
}

std::shared_ptr<const Text> NewSharedTextBox(FaceRef face, std::string_view text, double width, double height,
                                             TextAlign halign, TextAlign valign) {
  const bool keep = TextMemo::Keepable(face) && text.size() + 64 <= kMaxTextMemoKey;
  keyBuffer buffer;
  std::string& key = buffer.get();
  if (keep) {
    textBoxKey(key, text, width, height, halign, valign, nullptr);
    if (std::shared_ptr<const Text> found = SharedTextMemo().Find(face, key)) return found;
  }
  const FaceRef kept = face;
  auto t = std::make_shared<const Text>(layOutBox(std::move(face), text, width, height, halign, valign, nullptr));
  if (keep) SharedTextMemo().Keep(kept, key, t);
  return t;
}

}  // namespace folivant::canvas
