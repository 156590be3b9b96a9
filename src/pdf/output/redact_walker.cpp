#include "pdf/output/redact_walker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/bytes.h"
#include "base/error.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"

namespace folivant::pdf {

namespace {

constexpr double kSlack = 0.01;
constexpr PDFMatrix kIdentity = {1, 0, 0, 1, 0, 0};

double num(std::string_view t) {
  if (t.empty()) return 0;
  std::string s(t);
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& t : v) {
    if (!s.empty()) s += ' ';
    s += t;
  }
  return s;
}

PDFBox toBox(const redactRect& r) { return {r.X0, r.Y0, r.X1, r.Y1}; }
redactRect toRect(const PDFBox& b) { return {b[0], b[1], b[2], b[3]}; }

const std::set<std::string, std::less<>>& knownOperators() {
  static const std::set<std::string, std::less<>> ops = {
      "q",  "Q",  "cm", "m",  "l",  "c",  "v",  "y",  "h",  "re", "f",  "F",  "f*", "B",
      "B*", "b",  "b*", "S",  "s",  "n",  "W",  "W*", "BT", "ET", "Tf", "Tc", "Tw", "Tz",
      "TL", "Ts", "Tr", "Tm", "Td", "TD", "T*", "Tj", "TJ", "'",  "\"", "Do", "sh"};
  return ops;
}

bool isConstruction(std::string_view op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "re" || op == "h";
}
bool isPaint(std::string_view op) {
  return op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" ||
         op == "b" || op == "b*";
}

// A bare keyword: an operator, not an operand.
bool isOperatorToken(std::string_view t) {
  if (t.empty() || t == "true" || t == "false" || t == "null") return false;
  unsigned char c = static_cast<unsigned char>(t[0]);
  if (c == '\'' || c == '"') return true;
  return std::isalpha(c) != 0;
}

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
std::optional<int> mcidOf(const std::string& dict) {
  std::string_view inner(dict);
  if (inner.size() < 4) return std::nullopt;
  std::vector<std::string> toks = tokenize(inner.substr(2, inner.size() - 4));
  for (size_t i = 0; i + 1 < toks.size(); ++i)
    if (toks[i] == "/MCID") return base::FloatToInt<int>(num(toks[i + 1]));  // none when no int holds it
  return std::nullopt;
}

// Drops /ActualText and /Alt from a property dictionary token.
std::string stripReplacementText(const std::string& dict) {
  if (dict.size() < 4 || dict.compare(0, 2, "<<") != 0) return dict;
  std::string_view inner(dict);
  inner = inner.substr(2);
  if (inner.size() >= 2 && inner.substr(inner.size() - 2) == ">>") inner = inner.substr(0, inner.size() - 2);
  std::vector<std::string> toks = tokenize(inner);
  std::string out = "<<";
  for (size_t i = 0; i < toks.size(); ++i) {
    bool drop = (toks[i] == "/ActualText" || toks[i] == "/Alt");
    if (drop) {
      ++i;  // and its value
      continue;
    }
    out += ' ';
    out += toks[i];
  }
  out += " >>";
  return out;
}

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

void Walk::replayClipped(const std::vector<std::string>& tokens, const std::string& op,
                         const std::vector<redactRect>& pieces) {
  if (!hasInvBase_) return;
  PDFMatrix m = multiplyMatrix(gs_.ctm, invBase_);
  InvertedMatrix inv = invertMatrix(m);
  if (!inv.OK) return;
  for (const redactRect& piece : pieces) {
    PDFBox p = transformRectByMatrix(toBox(piece), invBase_);
    write("q");
    writeAll(matrixTokens(inv.M));
    write(formatPDFNumber(p[0]));
    write(formatPDFNumber(p[1]));
    write(formatPDFNumber(p[2] - p[0]));
    write(formatPDFNumber(p[3] - p[1]));
    write("re");
    write("W");
    write("n");
    writeAll(matrixTokens(m));
    writeAll(tokens);
    if (!op.empty()) write(op);
    write("Q");
  }
}

void Walk::paintPath(const std::string& op) {
  if (pending_.empty()) {
    // A path left in force by W is painted by this operator: it is
    // redacted like any other path.
    if (hasPoints_ && !clipPath_.empty() && overlapsAny(box_)) {
      ++w_.stats->paths;
      write("n");
      if (!insideAny(box_)) {
        std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(box_));
        std::vector<std::string> state, path;
        splitPath(clipPath_, state, path);
        if (!pieces.empty()) replayClipped(path, op, pieces);
      }
      return;
    }
    write(op);
    return;
  }
  if (hasPoints_ && overlapsAny(box_)) {
    ++w_.stats->paths;
    std::vector<std::string> state, path;
    splitPath(pending_, state, path);
    writeAll(state);
    if (insideAny(box_)) return;
    std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(box_));
    if (!pieces.empty()) replayClipped(path, op, pieces);
    return;
  }
  writeAll(pending_);
  write(op);
}

Walk::Measured Walk::redactStringOperand(const std::string& token, double x) {
  Measured m;
  std::string bytes = rawStringBytes(token);
  if (bytes.empty()) {
    m.items.push_back(token);
    return m;
  }
  const redactFontInfo info = fontInfo();
  std::string kept;
  double skipped = 0;
  bool wroteAny = false;
  for (const Code& code : codesOf(bytes, info).value_or(std::vector<Code>{})) {
    auto [width, adv] = glyphMetrics(code, info);
    bool removed = overlapsAny(glyphRect(x, width, info.descent, info.ascent));
    std::string_view codeBytes = std::string_view(bytes).substr(code.pos, static_cast<size_t>(code.len));
    if (removed) {
      if (!kept.empty()) {
        m.items.push_back(hexStringToken(kept));
        kept.clear();
        wroteAny = true;
      }
      ++m.removed;
      skipped += adv;
    } else {
      if (skipped != 0) {
        if (auto n = adjustment(skipped)) {
          m.items.push_back(*n);
          wroteAny = true;
        }
        skipped = 0;
      }
      kept.append(codeBytes);
    }
    x += adv;
  }
  if (!kept.empty()) {
    m.items.push_back(hexStringToken(kept));
    wroteAny = true;
  }
  if (skipped != 0) {
    if (auto n = adjustment(skipped)) {
      m.items.push_back(*n);
      wroteAny = true;
    }
  }
  if (!wroteAny) m.items = {"()"};
  return m;
}

double Walk::runAdvance(const std::string& token) const {
  std::string bytes = rawStringBytes(token);
  const redactFontInfo info = fontInfo();
  double adv = 0;
  std::optional<std::vector<Code>> codes = codesOf(bytes, info);
  if (!codes) {
    // Not splittable: each byte counts as a code of the default width.
    redactFontInfo plain = info;
    plain.cmap = nullptr;
    codes = codesOf(bytes, plain);
  }
  for (const Code& code : *codes) adv += glyphMetrics(code, info).second;
  return adv;
}

bool Walk::uncertainTouches(const std::string& token, double x) const {
  std::string bytes = rawStringBytes(token);
  const TextState& ts = gs_.ts;
  redactFontInfo info = fontInfo();
  info.cmap = nullptr;  // every byte is given a glyph's room
  const double em = std::abs(ts.fontSize * ts.horizScale);
  double lo = std::min(info.descent, -0.5), hi = std::max(info.ascent, 1.2);
  double start = x, end = x;
  const std::vector<Code> codes = codesOf(bytes, info).value_or(std::vector<Code>{});
  for (const Code& code : codes) {
    auto [width, adv] = glyphMetrics(code, info);
    double step = std::max({std::abs(width), std::abs(adv), em}) + std::abs(ts.charSpace * ts.horizScale) +
                  std::abs(ts.wordSpace * ts.horizScale);
    start = std::min(start, x - step);
    end = std::max(end, x + 2 * step);
    x += step;
  }
  if (bytes.empty()) return false;
  return overlapsAny(glyphRect(start, end - start, lo, hi));
}

void Walk::removeWholeShow(double advance, int codes) {
  ++w_.stats->textRuns;
  w_.stats->glyphs += codes;
  w_.stats->warn(base::Sprintf("text in font %q could not be measured; the whole text operation was removed",
                               gs_.ts.fontName));
  // Later text of the same object keeps its place as far as the widths
  // are known.
  if (auto n = adjustment(advance); n && advance != 0) {
    write("[" + *n + "]");
    write("TJ");
  }
  advanceText(advance);
}

void Walk::showString(const std::string& token) {
  if (!measurable(token) && uncertainTouches(token, 0)) {
    removeWholeShow(runAdvance(token), codeCount(token));
    return;
  }
  Measured m = redactStringOperand(token, 0);
  double adv = runAdvance(token);
  advanceText(adv);
  if (m.removed > 0) {
    ++w_.stats->textRuns;
    w_.stats->glyphs += m.removed;
    write("[" + join(m.items) + "]");
    write("TJ");
    return;
  }
  write(token);
  write("Tj");
}

void Walk::showArray(const std::string& token) {
  if (token.size() < 2 || token[0] != '[') {
    write(token);
    write("TJ");
    return;
  }
  std::string_view inner(token);
  inner = inner.substr(1);
  if (!inner.empty() && inner.back() == ']') inner.remove_suffix(1);
  std::vector<std::string> items = splitArrayItems(inner);
  const TextState& ts = gs_.ts;
  bool uncertain = false;
  for (const std::string& item : items)
    if ((item[0] == '(' || item[0] == '<') && !measurable(item)) uncertain = true;
  std::vector<std::string> outItems;
  double s = 0;
  int removed = 0, codes = 0;
  bool touched = false;
  for (const std::string& item : items) {
    if (item[0] == '(' || item[0] == '<') {
      if (uncertain) {
        touched = touched || uncertainTouches(item, s);
        codes += codeCount(item);
        outItems.push_back(item);
      } else {
        Measured m = redactStringOperand(item, s);
        removed += m.removed;
        outItems.insert(outItems.end(), m.items.begin(), m.items.end());
      }
      s += runAdvance(item);
    } else {
      outItems.push_back(item);
      s += -num(item) / 1000 * ts.fontSize * ts.horizScale;
    }
  }
  if (uncertain && touched) {
    removeWholeShow(s, codes);
    return;
  }
  advanceText(s);
  if (removed > 0) {
    ++w_.stats->textRuns;
    w_.stats->glyphs += removed;
    write("[" + join(outItems) + "]");
    write("TJ");
    return;
  }
  write(token);
  write("TJ");
}

std::vector<redactRect> Walk::coveredInUnitSquare() const {
  std::vector<redactRect> covered;
  InvertedMatrix inv = invertMatrix(gs_.ctm);
  if (!inv.OK) return covered;
  for (const redactRect& r : w_.regions) {
    if (!redactOverlaps(unitSquareBounds(gs_.ctm), r)) continue;
    PDFBox b = transformRectByMatrix(toBox(r), inv.M);
    redactRect c{std::clamp(b[0], 0.0, 1.0), std::clamp(b[1], 0.0, 1.0), std::clamp(b[2], 0.0, 1.0),
                 std::clamp(b[3], 0.0, 1.0)};
    if (c.valid()) covered.push_back(c);
  }
  return covered;
}

void Walk::drawXObject(const std::string& nameToken) {
  std::string name = nameToken;
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  std::optional<XObjectInfo> xo = w_.resolver ? w_.resolver(name) : std::nullopt;
  redactStats& stats = *w_.stats;
  if (xo) {
    PDFMatrix m = multiplyMatrix(xo->Matrix, gs_.ctm);
    // Without a bounding box the form may draw anywhere: walk it.
    bool touched = !xo->BBox || overlapsAny(transformRectByMatrix(*xo->BBox, m));
    if (!touched) {
      write(nameToken);
      write("Do");
      return;
    }
    if (w_.depth >= kMaxFormDepth || !w_.rewriteForm) {
      stats.warn(base::Sprintf("form XObject %q is nested too deeply to be redacted; dropped",
                               name));
      stats.removeXObject(name);
      return;
    }
    InvertedMatrix inv = invertMatrix(m);
    if (!inv.OK) {
      stats.warn(base::Sprintf("form XObject %q has a singular transform; dropped", name));
      stats.removeXObject(name);
      return;
    }
    std::vector<redactRect> rects;
    for (const redactRect& r : w_.regions) rects.push_back(toRect(transformRectByMatrix(toBox(r), inv.M)));
    base::Result<std::string> copy = w_.rewriteForm(name, *xo, rects, w_.depth + 1);
    if (!copy) {
      stats.warn(base::Sprintf("form XObject %q could not be redacted; dropped", name));
      stats.removeXObject(name);
      return;
    }
    ++stats.rewrittenXObjects[name];
    write("/" + *copy);
    write("Do");
    return;
  }
  PDFBox extent = unitSquareBounds(gs_.ctm);
  if (!overlapsAny(extent)) {
    write(nameToken);
    write("Do");
    return;
  }
  if (insideAny(extent)) {
    stats.removeXObject(name);
    return;
  }
  std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(extent));
  if (pieces.empty() || !hasInvBase_ || !invertMatrix(multiplyMatrix(gs_.ctm, invBase_)).OK) {
    stats.removeXObject(name);
    return;
  }
  if (!w_.rewriteImage) {
    stats.warn(base::Sprintf("XObject %q could not be rewritten; removed", name));
    stats.removeXObject(name);
    return;
  }
  base::Result<std::string> copy = w_.rewriteImage(name, coveredInUnitSquare());
  if (!copy) {
    stats.warn(base::Sprintf("image XObject %q could not be rewritten (%v); removed", name,
                             copy.error()));
    stats.removeXObject(name);
    return;
  }
  ++stats.images;
  ++stats.rewrittenXObjects[name];
  replayClipped({"/" + *copy, "Do"}, "", pieces);
}

void Walk::drawInlineImage(const std::string& token) {
  PDFBox extent = unitSquareBounds(gs_.ctm);
  if (!overlapsAny(extent)) {
    write(token);
    return;
  }
  redactStats& stats = *w_.stats;
  ++stats.images;
  if (insideAny(extent)) return;
  std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(extent));
  if (pieces.empty()) return;
  if (!w_.rewriteInline) {
    stats.warn("an inline image under a region could not be rewritten; removed");
    return;
  }
  base::Result<std::string> copy = w_.rewriteInline(token, coveredInUnitSquare());
  if (!copy) {
    stats.warn(base::Sprintf("an inline image under a region could not be rewritten (%v); removed",
                             copy.error()));
    return;
  }
  replayClipped({*copy}, "", pieces);
}

base::Result<std::string> Walk::run() {
  std::vector<Token> tokens = tokenizeWithRanges(content_);
  if (tokens.empty()) return std::string(content_);
  const auto& known = knownOperators();
  size_t skipBefore = 0;  // tokens starting before this lie inside an inline image
  for (size_t ti = 0; ti < tokens.size(); ++ti) {
    const Token& tok = tokens[ti];
    if (tok.Start < skipBefore) continue;
    const std::string& t = tok.Text;
    if (isInlineImageToken(t)) {
      std::optional<size_t> end = confirmInlineImageEnd(content_, tok.Start, w_.checkInline);
      if (!end) return base::Unexpected(base::Error("an inline image has no end that matches its data"));
      skipBefore = *end;
      writeCollected();
      drawInlineImage(std::string(content_.substr(tok.Start, *end - tok.Start)));
      continue;
    }
    // Marked content is followed so that replacement texts of content that
    // lost something can be dropped.
    if ((t == "BDC" || t == "BMC" || t == "EMC") && pending_.empty()) {
      if (t == "EMC") {
        writeCollected();
        write(t);
        if (!marked_.empty()) {
          MarkedContent mc = marked_.back();
          marked_.pop_back();
          if (mc.dictIndex >= 0 && removedCounter() > mc.removedBefore) dropReplacementText(mc);
        }
        continue;
      }
      MarkedContent mc;
      mc.removedBefore = removedCounter();
      bool dict = t == "BDC" && !collected_.empty() && collected_.back().rfind("<<", 0) == 0;
      bool named = t == "BDC" && collected_.size() >= 2 && collected_.back().rfind("/", 0) == 0;
      writeCollected();
      if (dict || named) mc.dictIndex = static_cast<long>(out_.size()) - 1;
      mc.named = named;
      if (dict) mc.mcid = mcidOf(out_.back());
      write(t);
      marked_.push_back(mc);
      continue;
    }
    if (!known.count(t)) {
      collected_.push_back(t);
      continue;
    }
    const size_t n = collected_.size();
    auto arg = [&](size_t fromEnd) { return num(collected_[n - fromEnd]); };
    TextState& ts = gs_.ts;
    if (t == "q") {
      stack_.push_back(gs_);
      writeCollected();
      write(t);
    } else if (t == "Q") {
      if (!stack_.empty()) {
        gs_ = stack_.back();
        stack_.pop_back();
      }
      writeCollected();
      write(t);
    } else if (t == "cm") {
      if (n >= 6) gs_.ctm = multiplyMatrix({arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)}, gs_.ctm);
      writeCollected();
      write(t);
    } else if (t == "m" || t == "l") {
      if (n >= 2) addPoint(arg(2), arg(1));
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      pending_.push_back(t);
    } else if (t == "c" || t == "v" || t == "y") {
      for (size_t i = 0; i + 1 < n; i += 2) addPoint(num(collected_[i]), num(collected_[i + 1]));
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      pending_.push_back(t);
    } else if (t == "re") {
      if (n >= 4) {
        double x = arg(4), y = arg(3), w = arg(2), h = arg(1);
        // All four corners: under a turned CTM two corners do not bound it.
        addPoint(x, y);
        addPoint(x + w, y);
        addPoint(x, y + h);
        addPoint(x + w, y + h);
      }
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      pending_.push_back(t);
    } else if (t == "h") {
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      pending_.push_back(t);
    } else if (isPaint(t)) {
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      paintPath(t);
      pending_.clear();
      clipPath_.clear();
      resetBox();
    } else if (t == "n") {
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      writeAll(pending_);
      write(t);
      pending_.clear();
      clipPath_.clear();
      resetBox();
    } else if (t == "W" || t == "W*") {
      pending_.insert(pending_.end(), collected_.begin(), collected_.end());
      writeAll(pending_);
      write(t);
      clipPath_ = pending_;
      pending_.clear();
    } else if (t == "BT") {
      ts.tm = ts.tlm = kIdentity;
      writeCollected();
      write(t);
    } else if (t == "ET") {
      writeCollected();
      write(t);
    } else if (t == "Tf") {
      if (n >= 2) {
        std::string f = collected_[n - 2];
        if (!f.empty() && f[0] == '/') f.erase(0, 1);
        ts.fontName = f;
        ts.fontSize = arg(1);
      }
      writeCollected();
      write(t);
    } else if (t == "Tc" || t == "Tw" || t == "TL" || t == "Ts" || t == "Tz" || t == "Tr") {
      if (n >= 1) {
        double v = arg(1);
        if (t == "Tc") ts.charSpace = v;
        else if (t == "Tw") ts.wordSpace = v;
        else if (t == "TL") ts.leading = v;
        else if (t == "Ts") ts.rise = v;
        else if (t == "Tz") ts.horizScale = v / 100;
        else if (auto mode = base::FloatToInt<int>(v)) ts.renderMode = *mode;  // no mode is that large
      }
      writeCollected();
      write(t);
    } else if (t == "Tm") {
      if (n >= 6) ts.tm = ts.tlm = {arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)};
      writeCollected();
      write(t);
    } else if (t == "Td" || t == "TD") {
      if (n >= 2) {
        if (t == "TD") ts.leading = -arg(1);
        translateLine(arg(2), arg(1));
      }
      writeCollected();
      write(t);
    } else if (t == "T*") {
      translateLine(0, -ts.leading);
      writeCollected();
      write(t);
    } else if (t == "Tj" || t == "TJ" || t == "Do") {
      if (n >= 1) {
        writeCollectedAhead(1);
        std::string operand = collected_[n - 1];
        if (t == "Tj") showString(operand);
        else if (t == "TJ") showArray(operand);
        else drawXObject(operand);
      }
    } else if (t == "sh") {
      // A shading fills the whole clip, which is not followed: it is drawn
      // again clipped to what lies outside every rectangle.
      if (n >= 1) {
        writeCollectedAhead(1);
        if (w_.regions.empty()) {
          write(collected_[n - 1]);
          write(t);
        } else {
          ++w_.stats->paths;
          constexpr double kFar = 1e7;
          replayClipped({collected_[n - 1], "sh"}, "", subtractRegions(w_.regions, {-kFar, -kFar, kFar, kFar}));
        }
      }
    } else if (t == "'") {
      translateLine(0, -ts.leading);
      writeCollectedAhead(n >= 1 ? 1 : 0);
      write("T*");
      if (n >= 1) showString(collected_[n - 1]);
    } else if (t == "\"") {
      if (n >= 3) {
        writeCollectedAhead(3);
        ts.wordSpace = arg(3);
        ts.charSpace = arg(2);
        write(collected_[n - 3]);
        write("Tw");
        write(collected_[n - 2]);
        write("Tc");
      } else {
        writeCollectedAhead(n >= 1 ? 1 : 0);
      }
      translateLine(0, -ts.leading);
      write("T*");
      if (n >= 1) showString(collected_[n - 1]);
    }
    collected_.clear();
  }
  writeCollected();
  for (const MarkedContent& mc : marked_)
    if (mc.dictIndex >= 0 && removedCounter() > mc.removedBefore) dropReplacementText(mc);
  return join(out_);
}

}  // namespace

bool redactOverlaps(const PDFBox& b, const redactRect& r) {
  return b[0] < r.X1 - kSlack && b[2] - kSlack > r.X0 && b[1] < r.Y1 - kSlack && b[3] - kSlack > r.Y0;
}

bool redactInside(const PDFBox& b, const redactRect& r) {
  return b[0] >= r.X0 - kSlack && b[2] <= r.X1 + kSlack && b[1] >= r.Y0 - kSlack && b[3] <= r.Y1 + kSlack;
}

std::vector<redactRect> subtractRegions(const std::vector<redactRect>& rects, const redactRect& box) {
  std::vector<redactRect> pieces = {box};
  for (const redactRect& r : rects) {
    std::vector<redactRect> next;
    for (const redactRect& p : pieces) {
      if (!redactOverlaps(toBox(p), r)) {
        next.push_back(p);
        continue;
      }
      if (r.Y1 < p.Y1 - kSlack) next.push_back({p.X0, r.Y1, p.X1, p.Y1});
      if (r.Y0 > p.Y0 + kSlack) next.push_back({p.X0, p.Y0, p.X1, r.Y0});
      double bandLo = std::max(p.Y0, r.Y0), bandHi = std::min(p.Y1, r.Y1);
      if (r.X0 > p.X0 + kSlack) next.push_back({p.X0, bandLo, r.X0, bandHi});
      if (r.X1 < p.X1 - kSlack) next.push_back({r.X1, bandLo, p.X1, bandHi});
    }
    pieces = std::move(next);
    if (pieces.empty()) break;
  }
  std::vector<redactRect> valid;
  for (const redactRect& p : pieces)
    if (p.valid()) valid.push_back(p);
  return valid;
}

std::optional<redactCMap> parseRedactCMap(std::string_view program) {
  std::vector<std::string> t = tokenize(program);
  redactCMap cm;
  auto hexBytes = [](const std::string& tok) -> std::optional<std::string> {
    if (tok.size() < 2 || tok[0] != '<' || tok[1] == '<') return std::nullopt;
    std::string b = rawStringBytes(tok);
    if (b.empty() || b.size() > 4) return std::nullopt;
    return b;
  };
  auto value = [](const std::string& b) {
    uint32_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return v;
  };
  // A CID no 32-bit value holds: the CMap is not one whose widths can be
  // trusted.
  auto cidOf = [](std::string_view tok) { return base::FloatToInt<uint32_t>(std::max(0.0, num(tok))); };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "usecmap") return std::nullopt;
    // Vertical writing moves glyphs down, not along the line.
    if (t[i] == "/WMode" && i + 1 < t.size() && t[i + 1] == "1") return std::nullopt;
    if (t[i] == "begincodespacerange") {
      for (++i; i + 1 < t.size() && t[i] != "endcodespacerange"; i += 2) {
        auto lo = hexBytes(t[i]), hi = hexBytes(t[i + 1]);
        if (!lo || !hi || lo->size() != hi->size()) return std::nullopt;
        cm.spaces.emplace_back(*lo, *hi);
      }
    } else if (t[i] == "begincidrange") {
      for (++i; i + 2 < t.size() && t[i] != "endcidrange"; i += 3) {
        auto lo = hexBytes(t[i]), hi = hexBytes(t[i + 1]);
        const std::optional<uint32_t> cid = cidOf(t[i + 2]);
        if (!lo || !hi || lo->size() != hi->size() || !cid) return std::nullopt;
        cm.ranges.push_back({static_cast<int>(lo->size()), value(*lo), value(*hi), *cid});
      }
    } else if (t[i] == "begincidchar") {
      for (++i; i + 1 < t.size() && t[i] != "endcidchar"; i += 2) {
        auto code = hexBytes(t[i]);
        const std::optional<uint32_t> cid = cidOf(t[i + 1]);
        if (!code || !cid) return std::nullopt;
        cm.chars[(static_cast<uint64_t>(code->size()) << 32) | value(*code)] = *cid;
      }
    }
  }
  if (cm.spaces.empty()) return std::nullopt;
  return cm;
}

void redactStats::removeXObject(const std::string& name) {
  ++removedXObjects[name];
  ++images;
}

void redactStats::warn(std::string text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
}

std::optional<std::size_t> confirmInlineImageEnd(std::string_view d, std::size_t start,
                                                 const RedactInlineCheck& check) {
  const size_t n = d.size();
  auto ws = [](char c) { return isWhitespace(static_cast<unsigned char>(c)); };
  auto wsOrDelim = [](char c) {
    return isWhitespace(static_cast<unsigned char>(c)) || isDelimiter(static_cast<unsigned char>(c));
  };
  size_t p = start + 2;
  bool found = false;
  for (; p + 1 < n; ++p) {
    if (d[p] != 'I' || d[p + 1] != 'D') continue;
    if (!wsOrDelim(d[p - 1])) continue;
    if (p + 2 < n && !ws(d[p + 2])) continue;
    found = true;
    break;
  }
  if (!found) return std::nullopt;
  std::string_view dict = d.substr(start + 2, p - (start + 2));
  size_t dataStart = std::min(n, p + 3);
  int tried = 0;
  for (size_t q = dataStart; q + 1 < n; ++q) {
    if (d[q] != 'E' || d[q + 1] != 'I') continue;
    if (q == 0 || !ws(d[q - 1])) continue;
    if (q + 2 < n && !wsOrDelim(d[q + 2])) continue;
    if (!check) return q + 2;
    if (++tried > kMaxInlineImageCandidates) return std::nullopt;
    // The white space ahead of EI may belong to binary data.
    std::string_view withSpace = d.substr(dataStart, q - dataStart);
    std::string_view without = q > dataStart ? d.substr(dataStart, q - 1 - dataStart) : withSpace;
    if (check(dict, without) || check(dict, withSpace)) return q + 2;
  }
  return std::nullopt;
}

base::Result<std::string> redactContentStream(std::string_view content, const redactWalker& walker,
                                              const PDFMatrix& base) {
  redactStats local;
  redactWalker w = walker;
  if (!w.stats) w.stats = &local;
  Walk walk(content, w, base);
  return walk.run();
}

}  // namespace folivant::pdf
