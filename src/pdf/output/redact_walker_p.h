// The content-stream walk of redaction, shared by its source files: the
// graphics and text state it follows and the Walk that rewrites one stream.
// redact_walker.cpp holds the operator loop and marked content,
// redact_walker_text.cpp the measuring and showing of text,
// redact_walker_paint.cpp paths, shadings, images and forms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/output/redact_walker.h"

namespace folivant::pdf::redact_internal {

inline constexpr double kSlack = 0.01;
inline constexpr PDFMatrix kIdentity = {1, 0, 0, 1, 0, 0};

// A number operand; 0 for anything else.
double num(std::string_view t);
// The tokens joined by single spaces.
std::string join(const std::vector<std::string>& v);
inline PDFBox toBox(const redactRect& r) { return {r.X0, r.Y0, r.X1, r.Y1}; }
inline redactRect toRect(const PDFBox& b) { return {b[0], b[1], b[2], b[3]}; }
// The operators the walk follows; any other keyword is passed on with its
// operands.
const std::set<std::string, std::less<>>& knownOperators();
bool isConstruction(std::string_view op);
bool isPaint(std::string_view op);
// A bare keyword: an operator, not an operand.
bool isOperatorToken(std::string_view t);

struct TextState {
  std::string fontName;
  double fontSize = 0;
  double charSpace = 0;
  double wordSpace = 0;
  double horizScale = 1;
  double leading = 0;
  double rise = 0;
  int renderMode = 0;
  PDFMatrix tm = kIdentity;
  PDFMatrix tlm = kIdentity;
};

struct GState {
  PDFMatrix ctm = kIdentity;
  TextState ts;
};

struct MarkedContent {
  long dictIndex = -1;  // the property dictionary's (or its name's) place in the output
  bool named = false;   // a name of the resources' Properties
  std::optional<int> mcid;
  long removedBefore = 0;
};

// The /MCID of a property dictionary token.
std::optional<int> mcidOf(const std::string& dict);
// Drops /ActualText and /Alt from a property dictionary token.
std::string stripReplacementText(const std::string& dict);

class Walk {
 public:
  Walk(std::string_view content, const redactWalker& w, const PDFMatrix& base) : content_(content), w_(w) {
    InvertedMatrix inv = invertMatrix(base);
    invBase_ = inv.M;
    hasInvBase_ = inv.OK;
    gs_.ctm = base;
    resetBox();
  }

  base::Result<std::string> run();

 private:
  // ---- the operators, by family (a family's step returns whether T is one of its operators) ----
  void markedContent(const std::string& t);
  void applyOperator(const std::string& t);
  bool graphicsStateOperator(const std::string& t);
  bool pathOperator(const std::string& t);
  bool textStateOperator(const std::string& t);
  bool showOperator(const std::string& t);
  // The collected operand FROM_END places from the last, as a number.
  double arg(size_t fromEnd) const { return num(collected_[collected_.size() - fromEnd]); }

  // ---- output ----
  void write(std::string t) { out_.push_back(std::move(t)); }
  void writeAll(const std::vector<std::string>& ts) {
    for (const std::string& t : ts) out_.push_back(t);
  }
  void writeCollected() {
    writeAll(collected_);
    collected_.clear();
  }
  // Writes every collected token but the last n.
  void writeCollectedAhead(size_t n) {
    size_t keep = collected_.size() > n ? collected_.size() - n : 0;
    for (size_t i = 0; i < keep; ++i) out_.push_back(collected_[i]);
  }
  long removedCounter() const {
    const redactStats& s = *w_.stats;
    return static_cast<long>(s.glyphs) + s.images + s.paths + s.textRuns;
  }

  // ---- paths ----
  void resetBox() {
    box_ = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    hasPoints_ = false;
  }
  void addPoint(double x, double y) {
    const PDFMatrix& m = gs_.ctm;
    double px = m[0] * x + m[2] * y + m[4];
    double py = m[1] * x + m[3] * y + m[5];
    box_[0] = std::min(box_[0], px);
    box_[1] = std::min(box_[1], py);
    box_[2] = std::max(box_[2], px);
    box_[3] = std::max(box_[3], py);
    hasPoints_ = true;
  }
  bool overlapsAny(const PDFBox& b) const {
    for (const redactRect& r : w_.regions)
      if (redactOverlaps(b, r)) return true;
    return false;
  }
  bool insideAny(const PDFBox& b) const {
    for (const redactRect& r : w_.regions)
      if (redactInside(b, r)) return true;
    return false;
  }
  // Splits path tokens into the groups of state operators and those of the
  // path itself (state operators are not allowed inside a path, so those
  // met ahead of its first point may be written before it).
  static void splitPath(const std::vector<std::string>& tokens, std::vector<std::string>& state,
                        std::vector<std::string>& path) {
    std::vector<std::string> group;
    for (const std::string& t : tokens) {
      group.push_back(t);
      if (!isOperatorToken(t)) continue;
      auto& dst = isConstruction(t) ? path : state;
      dst.insert(dst.end(), group.begin(), group.end());
      group.clear();
    }
    path.insert(path.end(), group.begin(), group.end());
  }
  void paintPath(const std::string& op);
  void replayClipped(const std::vector<std::string>& tokens, const std::string& op,
                     const std::vector<redactRect>& pieces);

  // ---- text ----
  struct Measured {
    std::vector<std::string> items;
    int removed = 0;
  };
  int codeLenFor() const {
    const TextState& ts = gs_.ts;
    if (w_.metrics) {
      auto it = w_.metrics->find(ts.fontName);
      if (it != w_.metrics->end() && it->second.codeLen >= 1) return it->second.codeLen;
    }
    if (w_.fonts) {
      auto it = w_.fonts->find(ts.fontName);
      if (it != w_.fonts->end()) return std::max(1, it->second.codeLen);
    }
    return 1;
  }
  redactFontInfo fontInfo() const {
    const TextState& ts = gs_.ts;
    if (w_.fontInfo) {
      auto it = w_.fontInfo->find(ts.fontName);
      if (it != w_.fontInfo->end()) return it->second;
    }
    redactFontInfo info;
    // A font without metrics has no width table to measure with.
    bool hasMetrics = w_.metrics && w_.metrics->find(ts.fontName) != w_.metrics->end();
    info.uncertain = !hasMetrics;
    return info;
  }
  double codeWidth(uint32_t id, const redactFontInfo& info) const {
    const TextState& ts = gs_.ts;
    double w = 500;
    if (w_.metrics) {
      auto it = w_.metrics->find(ts.fontName);
      if (it != w_.metrics->end()) w = it->second.widthOf(id);
    }
    return w * info.scale;
  }
  struct Code {
    uint32_t raw = 0;  // the code as shown
    uint32_t id = 0;   // what the widths are keyed by (the CID under a CMap)
    size_t pos = 0;
    int len = 1;
  };
  // Glyph width and advance in text space.
  std::pair<double, double> glyphMetrics(const Code& c, const redactFontInfo& info) const {
    const TextState& ts = gs_.ts;
    double w = codeWidth(c.id, info);
    double width = w * ts.fontSize * ts.horizScale;
    double adv = (w * ts.fontSize + ts.charSpace) * ts.horizScale;
    if (c.len == 1 && c.raw == 32) adv += ts.wordSpace * ts.horizScale;
    return {width, adv};
  }
  PDFBox glyphRect(double x, double width, double lo, double hi) const {
    const TextState& ts = gs_.ts;
    PDFMatrix m = multiplyMatrix(ts.tm, gs_.ctm);
    return transformRectByMatrix(
        {std::min(x, x + width), ts.rise + lo * ts.fontSize, std::max(x, x + width), ts.rise + hi * ts.fontSize},
        m);
  }
  // The codes of a shown string; none when a CMap's ranges cannot split it.
  std::optional<std::vector<Code>> codesOf(const std::string& bytes, const redactFontInfo& info) const {
    std::vector<Code> codes;
    auto read = [&](size_t pos, int len) {
      uint32_t c = 0;
      for (int k = 0; k < len; ++k) c = (c << 8) | static_cast<unsigned char>(bytes[pos + static_cast<size_t>(k)]);
      return c;
    };
    if (!info.cmap) {
      const int codeLen = codeLenFor();
      for (size_t i = 0; i + static_cast<size_t>(codeLen) <= bytes.size(); i += static_cast<size_t>(codeLen)) {
        uint32_t c = read(i, codeLen);
        codes.push_back({c, c, i, codeLen});
      }
      return codes;
    }
    const redactCMap& cm = *info.cmap;
    size_t pos = 0;
    while (pos < bytes.size()) {
      int len = 0;
      for (const auto& [lo, hi] : cm.spaces) {
        if (pos + lo.size() > bytes.size()) continue;
        bool in = true;
        for (size_t k = 0; k < lo.size() && in; ++k) {
          unsigned char b = static_cast<unsigned char>(bytes[pos + k]);
          in = b >= static_cast<unsigned char>(lo[k]) && b <= static_cast<unsigned char>(hi[k]);
        }
        if (in) {
          len = static_cast<int>(lo.size());
          break;
        }
      }
      if (len == 0) return std::nullopt;
      uint32_t raw = read(pos, len);
      uint32_t cid = 0;
      auto it = cm.chars.find((static_cast<uint64_t>(len) << 32) | raw);
      if (it != cm.chars.end()) {
        cid = it->second;
      } else {
        for (const redactCMap::Range& r : cm.ranges)
          if (r.len == len && raw >= r.lo && raw <= r.hi) cid = r.cid + (raw - r.lo);
      }
      codes.push_back({raw, cid, pos, len});
      pos += static_cast<size_t>(len);
    }
    return codes;
  }
  // Whether the string's glyphs can be measured with the current font.
  bool measurable(const std::string& token) const {
    redactFontInfo info = fontInfo();
    return !info.uncertain && codesOf(rawStringBytes(token), info).has_value();
  }
  std::optional<std::string> adjustment(double skipped) const {
    const TextState& ts = gs_.ts;
    if (ts.fontSize == 0 || ts.horizScale == 0) return std::nullopt;
    return formatPDFNumber(-skipped * 1000 / (ts.horizScale * ts.fontSize));
  }
  Measured redactStringOperand(const std::string& token, double x);
  double runAdvance(const std::string& token) const;
  // Whether a string of an unmeasurable font, shown at x, may touch a
  // rectangle: every code is given at least a full em and a generous box.
  bool uncertainTouches(const std::string& token, double x) const;
  int codeCount(const std::string& token) const {
    std::string bytes = rawStringBytes(token);
    if (auto codes = codesOf(bytes, fontInfo())) return static_cast<int>(codes->size());
    return static_cast<int>(bytes.size() / static_cast<size_t>(codeLenFor()));
  }
  void advanceText(double adv) { gs_.ts.tm = multiplyMatrix({1, 0, 0, 1, adv, 0}, gs_.ts.tm); }
  void translateLine(double tx, double ty) {
    gs_.ts.tlm = multiplyMatrix({1, 0, 0, 1, tx, ty}, gs_.ts.tlm);
    gs_.ts.tm = gs_.ts.tlm;
  }
  void removeWholeShow(double advance, int codes);
  void showString(const std::string& token);
  void showArray(const std::string& token);

  // ---- XObjects and inline images ----
  void drawXObject(const std::string& nameToken);
  void drawInlineImage(const std::string& token);
  std::vector<redactRect> coveredInUnitSquare() const;

  void dropReplacementText(const MarkedContent& mc) {
    if (mc.mcid && w_.depth == 0) w_.stats->removedMCIDs.insert(*mc.mcid);
    std::string& tok = out_[static_cast<size_t>(mc.dictIndex)];
    if (!mc.named) {
      tok = stripReplacementText(tok);
      return;
    }
    if (!w_.properties) return;
    if (std::optional<std::string> inline_ = w_.properties(std::string_view(tok).substr(1))) tok = *inline_;
  }

  std::string_view content_;
  const redactWalker& w_;
  PDFMatrix invBase_{};
  bool hasInvBase_ = false;
  GState gs_;
  std::vector<GState> stack_;
  std::vector<std::string> collected_;
  std::vector<std::string> pending_;
  std::vector<std::string> clipPath_;  // the path a W or W* left in force
  PDFBox box_{};
  bool hasPoints_ = false;
  std::vector<std::string> out_;
  std::vector<MarkedContent> marked_;
};

}  // namespace folivant::pdf::redact_internal
