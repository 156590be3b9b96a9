#include "pdf/import/interpreter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "base/bytes.h"
#include "base/gotext.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/content/tokens.h"
#include "pdf/import/acroform_nodes.h"
#include "pdf/import/inline_image.h"

namespace folivant::pdf {

using document::PathCommand;

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

std::string_view stripSlash(std::string_view s) {
  if (!s.empty() && s[0] == '/') s.remove_prefix(1);
  return s;
}

// A token that parses as a number (the interpreter's numbers are what
// base::ParseFloat accepts); a value beyond a double does not count here.
std::optional<double> parseNumber(std::string_view t) {
  auto v = base::ParseFloat(t);
  if (!v) return std::nullopt;
  return *v;
}

enum class Op {
  q, Q, cm, w, J, j, M, m, l, c, v, y, h, re, n, f, fstar, S, s, B, Bstar, b, bstar, W, Wstar,
  g, G, rg, RG, k, K, cs, CS, sc, scn, SC, SCN, gs, sh, Do, BMC, BDC, EMC,
  BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, Tstar, Tj, TJ, quote, dquote, ignored
};

const std::unordered_map<std::string_view, Op>& opTable() {
  static const std::unordered_map<std::string_view, Op> t = {
      {"q", Op::q},     {"Q", Op::Q},       {"cm", Op::cm},   {"w", Op::w},       {"J", Op::J},
      {"j", Op::j},     {"M", Op::M},       {"m", Op::m},     {"l", Op::l},       {"c", Op::c},
      {"v", Op::v},     {"y", Op::y},       {"h", Op::h},     {"re", Op::re},     {"n", Op::n},
      {"f", Op::f},     {"F", Op::f},       {"f*", Op::fstar}, {"S", Op::S},      {"s", Op::s},
      {"B", Op::B},     {"B*", Op::Bstar},  {"b", Op::b},     {"b*", Op::bstar},  {"W", Op::W},
      {"W*", Op::Wstar}, {"g", Op::g},      {"G", Op::G},     {"rg", Op::rg},     {"RG", Op::RG},
      {"k", Op::k},     {"K", Op::K},       {"cs", Op::cs},   {"CS", Op::CS},     {"sc", Op::sc},
      {"scn", Op::scn}, {"SC", Op::SC},     {"SCN", Op::SCN}, {"gs", Op::gs},     {"sh", Op::sh},
      {"Do", Op::Do},   {"BMC", Op::BMC},   {"BDC", Op::BDC}, {"EMC", Op::EMC},   {"BT", Op::BT},
      {"ET", Op::ET},   {"Tc", Op::Tc},     {"Tw", Op::Tw},   {"Tz", Op::Tz},     {"TL", Op::TL},
      {"Tf", Op::Tf},   {"Tr", Op::Tr},     {"Ts", Op::Ts},   {"Td", Op::Td},     {"TD", Op::TD},
      {"Tm", Op::Tm},   {"T*", Op::Tstar},  {"Tj", Op::Tj},   {"TJ", Op::TJ},     {"'", Op::quote},
      {"\"", Op::dquote}, {"d", Op::ignored}, {"i", Op::ignored}, {"ri", Op::ignored}, {"d0", Op::ignored},
      {"d1", Op::ignored}, {"MP", Op::ignored}, {"DP", Op::ignored}, {"BX", Op::ignored}, {"EX", Op::ignored},
  };
  return t;
}

// Operator tokens spend the page budget: anything that is not an operand.
bool isOperatorToken(std::string_view t) {
  if (t.empty()) return false;
  const char c = t[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"';
}

// The operand readers over any list of tokens (copies or views).
template <class Tokens>
std::vector<double> numericOperandsOf(const Tokens& tokens, size_t i, size_t n) {
  std::vector<double> out;
  for (size_t k = i; k > 0 && out.size() < n; --k) {
    auto v = parseNumber(tokens[k - 1]);
    if (!v) break;
    out.push_back(*v);
  }
  return out;
}

template <class Tokens>
std::optional<RGBColor> colorFromOperandsOf(const Tokens& tokens, size_t i) {
  const std::vector<double> v = numericOperandsOf(tokens, i, 4);
  switch (v.size()) {
    case 1: return RGBColor{v[0], v[0], v[0]};
    case 3: return RGBColor{v[2], v[1], v[0]};
    case 4: {
      const double c = v[3], m = v[2], y = v[1], k = v[0];
      return RGBColor{(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    }
    default: return std::nullopt;
  }
}

template <class Tokens>
std::optional<RGBColor> colorFromOperandsCSOf(const Tokens& tokens, size_t i, const colorSpaceInfo* cs) {
  if (cs == nullptr) return colorFromOperandsOf(tokens, i);
  if (!cs->ToRGB) return std::nullopt;
  if (cs->Components > 0) {
    std::vector<double> v = numericOperandsOf(tokens, i, static_cast<size_t>(cs->Components));
    if (v.size() == static_cast<size_t>(cs->Components)) {
      std::reverse(v.begin(), v.end());
      if (auto c = cs->ToRGB(v)) return c;
    }
  }
  return colorFromOperandsOf(tokens, i);
}

// The characters of `text` that are not white space.
int64_t visibleCharacterCount(std::string_view text) {
  int64_t n = 0;
  for (char32_t c : base::DecodeUTF8(text)) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0xA0 && c != 0x3000) ++n;
  }
  return n;
}

// The text matrices are not part of the graphics state: they last from BT
// to ET whatever "q" and "Q" do.
struct TextState : contentTextParams {
  bool inText = false;
  PDFMatrix Tm = kIdentityMatrix, Tlm = kIdentityMatrix;
};

PDFMatrix translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }

// Text in logical order as the glyphs it stands for are drawn: a
// right-to-left run (with no left-to-right letters or digits) backwards.
// Pieces of a line come in visual order and the line is turned to logical
// order as a whole, which puts such a run right again.
std::string visualOrder(const std::string& text) {
  const std::u32string chars = base::DecodeUTF8(text);
  bool rtl = false;
  for (char32_t c : chars) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF)) rtl = true;
    const bool ltr = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c >= 0xC0 && c < 0x0590 && c != 0xD7 && c != 0xF7);
    if (ltr) return text;
  }
  if (!rtl) return text;
  return base::EncodeUTF8(std::u32string(chars.rbegin(), chars.rend()));
}

// The /ActualText of a marked-content property list written in line
// ("<< /ActualText (...) >>"), as UTF-8 (control characters replaced);
// none when the operand holds none.
std::optional<std::string> actualTextOf(std::string_view dict) {
  if (!dict.starts_with("<<")) return std::nullopt;
  constexpr std::string_view kKey = "/ActualText";
  size_t at = dict.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  at += kKey.size();
  // The key must end there ("/ActualTextX" is another key).
  if (at < dict.size() && !isWhitespace(static_cast<unsigned char>(dict[at])) &&
      !isDelimiter(static_cast<unsigned char>(dict[at]))) {
    return std::nullopt;
  }
  while (at < dict.size() && isWhitespace(static_cast<unsigned char>(dict[at]))) ++at;
  if (at >= dict.size()) return std::nullopt;
  std::string_view token;
  if (dict[at] == '(') {
    token = dict.substr(at, literalStringEnd(dict, at) - at);
  } else if (dict[at] == '<' && (at + 1 >= dict.size() || dict[at + 1] != '<')) {
    const size_t end = dict.find('>', at);
    token = dict.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at);
  } else {
    return std::nullopt;
  }
  std::string out;
  appendControlsReplaced(out, normalizePDFText(rawStringBytes(token)));
  return visualOrder(out);
}

constexpr double kUnmeasured = std::numeric_limits<double>::quiet_NaN();
// A TJ adjustment beyond this many ems either way places the strings after
// it as a run of their own.
constexpr double kJumpEm = 0.5;

class Interpreter {
 public:
  Interpreter(const std::vector<std::string_view>& tokens, int64_t& order, int depth, const contentResources& res,
              const PDFMatrix& base)
      : toks_(tokens), order_(order), depth_(depth), res_(res), base_(base) {}

  void run(contentGState gs) {
    gs_ = std::move(gs);
    // From here on the text state lives in ts_ (saved beside gs_).
    static_cast<contentTextParams&>(ts_) = std::move(gs_.text);
    gs_.text = {};
    for (size_t i = 0; i < toks_.size(); ++i) {
      const std::string_view t = toks_[i];
      if (isOperatorToken(t) && res_.budget && !res_.budget->spendOperators(1)) return;
      if (isInlineImageToken(t)) {
        inlineImage(t);
        continue;
      }
      auto it = opTable().find(t);
      if (it == opTable().end()) continue;
      step(it->second, i);
      if (res_.budget && res_.budget->exhausted) return;
    }
  }

  ContentRecords out;

 private:
  // The token k places before i, or null when fewer precede it.
  bool has(size_t i, size_t k) const { return i >= k; }
  double numAt(size_t i, size_t back) const { return num(toks_[i - back]); }
  std::string_view nameAt(size_t i, size_t back) const { return stripSlash(toks_[i - back]); }

  std::pair<double, double> user(double x, double y) const { return applyMatrix(gs_.ctm, x, y); }

  bool hidden() const { return hiddenMarker_.has_value(); }

  void step(Op op, size_t i) {
    switch (op) {
      case Op::q: save(); break;
      case Op::Q: restore(); break;
      case Op::cm:
        if (has(i, 6)) {
          PDFMatrix m;
          for (int k = 0; k < 6; ++k) m[k] = numAt(i, 6 - k);
          gs_.ctm = multiplyMatrix(m, gs_.ctm);
        }
        break;
      case Op::w: if (has(i, 1)) gs_.lineWidth = numAt(i, 1); break;
      case Op::J:
        if (has(i, 1)) {
          const double v = std::trunc(numAt(i, 1));
          gs_.lineCap = v == 1 ? "round" : v == 2 ? "square" : "butt";
        }
        break;
      case Op::j:
        if (has(i, 1)) {
          const double v = std::trunc(numAt(i, 1));
          gs_.lineJoin = v == 1 ? "round" : v == 2 ? "bevel" : "miter";
        }
        break;
      case Op::M: if (has(i, 1)) gs_.miterLimit = numAt(i, 1); break;
      case Op::m:
        if (has(i, 2)) {
          auto [x, y] = user(numAt(i, 2), numAt(i, 1));
          path_.push_back({"M", {x, y}});
          cur_ = start_ = {x, y};
          notOnlyRects_ = true;
        }
        break;
      case Op::l:
        if (has(i, 2)) {
          auto [x, y] = user(numAt(i, 2), numAt(i, 1));
          path_.push_back({"L", {x, y}});
          cur_ = {x, y};
          notOnlyRects_ = true;
        }
        break;
      case Op::c:
        if (has(i, 6)) {
          auto [x1, y1] = user(numAt(i, 6), numAt(i, 5));
          auto [x2, y2] = user(numAt(i, 4), numAt(i, 3));
          auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
          path_.push_back({"C", {x1, y1, x2, y2, x3, y3}});
          cur_ = {x3, y3};
          notOnlyRects_ = true;
        }
        break;
      case Op::v:
        if (has(i, 4)) {
          auto [x2, y2] = user(numAt(i, 4), numAt(i, 3));
          auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
          path_.push_back({"C", {cur_.first, cur_.second, x2, y2, x3, y3}});
          cur_ = {x3, y3};
          notOnlyRects_ = true;
        }
        break;
      case Op::y:
        if (has(i, 4)) {
          auto [x1, y1] = user(numAt(i, 4), numAt(i, 3));
          auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
          path_.push_back({"C", {x1, y1, x3, y3, x3, y3}});
          cur_ = {x3, y3};
          notOnlyRects_ = true;
        }
        break;
      case Op::h: closePath(); break;
      case Op::re: if (has(i, 4)) rect(numAt(i, 4), numAt(i, 3), numAt(i, 2), numAt(i, 1)); break;
      case Op::n: endPath(); break;
      case Op::f: paint(true, false, false, false); break;
      case Op::fstar: paint(true, false, true, false); break;
      case Op::S: paint(false, true, false, false); break;
      case Op::s: paint(false, true, false, true); break;
      case Op::B: paint(true, true, false, false); break;
      case Op::Bstar: paint(true, true, true, false); break;
      case Op::b: paint(true, true, false, true); break;
      case Op::bstar: paint(true, true, true, true); break;
      case Op::W:
      case Op::Wstar:
        pendingClip_ = std::make_shared<const PathCommands>(path_);
        pendingEvenOdd_ = op == Op::Wstar;
        break;
      case Op::g:
      case Op::G:
        if (has(i, 1)) {
          const double v = numAt(i, 1);
          setColor(op == Op::g, {v, v, v});
        }
        break;
      case Op::rg:
      case Op::RG:
        if (has(i, 3)) setColor(op == Op::rg, {numAt(i, 3), numAt(i, 2), numAt(i, 1)});
        break;
      case Op::k:
      case Op::K:
        if (has(i, 4)) {
          const double c = numAt(i, 4), m = numAt(i, 3), y = numAt(i, 2), k = numAt(i, 1);
          setColor(op == Op::k, {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)});
        }
        break;
      case Op::cs:
      case Op::CS:
        if (has(i, 1)) {
          const colorSpaceInfo* cs = nullptr;
          if (res_.colorSpaces) {
            auto it = res_.colorSpaces->find(nameAt(i, 1));
            if (it != res_.colorSpaces->end()) cs = &it->second;
          }
          (op == Op::cs ? gs_.fillCS : gs_.strokeCS) = cs;
        }
        break;
      case Op::sc:
      case Op::scn:
      case Op::SC:
      case Op::SCN: colorOperator(op == Op::sc || op == Op::scn, i); break;
      case Op::gs: if (has(i, 1)) applyExtGState(nameAt(i, 1)); break;
      case Op::sh: if (has(i, 1)) shading(nameAt(i, 1)); break;
      case Op::Do: if (has(i, 1)) drawXObject(std::string(nameAt(i, 1))); break;
      case Op::BMC: ++mcDepth_; break;
      case Op::BDC:
        if (has(i, 2)) {
          ++mcDepth_;
          if (!hiddenMarker_ && toks_[i - 2] == "/OC" && res_.oc && res_.oc->hiddenProperty(nameAt(i, 1))) {
            hiddenMarker_ = mcDepth_;
          }
          if (!actual_) {
            if (auto text = actualTextOf(toks_[i - 1])) actual_ = ActualSpan{std::move(*text), mcDepth_, false};
          }
        }
        break;
      case Op::EMC:
        if (hiddenMarker_ && *hiddenMarker_ == mcDepth_) hiddenMarker_.reset();
        if (actual_ && actual_->depth == mcDepth_) actual_.reset();
        if (mcDepth_ > 0) --mcDepth_;
        break;
      case Op::ignored: break;
      default: textOperator(op, i); break;
    }
  }

  // --- graphics state ---

  void save() {
    if (saved_.size() >= static_cast<size_t>(kMaxSavedStates)) {
      ++overflow_;
      return;
    }
    saved_.push_back(gs_);
    savedText_.push_back(static_cast<const contentTextParams&>(ts_));
  }

  void restore() {
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (saved_.empty()) return;
    gs_ = std::move(saved_.back());
    saved_.pop_back();
    static_cast<contentTextParams&>(ts_) = std::move(savedText_.back());
    savedText_.pop_back();
  }

  void setColor(bool fill, RGBColor c) {
    if (fill) {
      gs_.fillR = c[0], gs_.fillG = c[1], gs_.fillB = c[2];
      gs_.hasFillColor = true;
      gs_.fillCS = nullptr;
      gs_.fillPattern = nullptr;
    } else {
      gs_.strokeR = c[0], gs_.strokeG = c[1], gs_.strokeB = c[2];
      gs_.hasStrokeColor = true;
      gs_.strokeCS = nullptr;
    }
  }

  void colorOperator(bool fill, size_t i) {
    if (fill) gs_.fillPattern = nullptr;
    if (res_.patterns && !res_.patterns->empty() && i >= 1) {
      const std::string_view t = toks_[i - 1];
      if (t.size() > 1 && t[0] == '/') {
        auto it = res_.patterns->find(t.substr(1));
        if (it != res_.patterns->end()) {
          const patternInfo& p = it->second;
          if (fill) {
            gs_.fillPattern = &p;
            if (p.HasColor) {
              gs_.fillR = p.Color[0], gs_.fillG = p.Color[1], gs_.fillB = p.Color[2];
              gs_.hasFillColor = true;
            }
          } else if (p.HasColor) {
            gs_.strokeR = p.Color[0], gs_.strokeG = p.Color[1], gs_.strokeB = p.Color[2];
            gs_.hasStrokeColor = true;
          }
          return;
        }
      }
    }
    auto c = colorFromOperandsCSOf(toks_, i, fill ? gs_.fillCS : gs_.strokeCS);
    if (!c) return;
    if (fill) {
      gs_.fillR = (*c)[0], gs_.fillG = (*c)[1], gs_.fillB = (*c)[2];
      gs_.hasFillColor = true;
    } else {
      gs_.strokeR = (*c)[0], gs_.strokeG = (*c)[1], gs_.strokeB = (*c)[2];
      gs_.hasStrokeColor = true;
    }
  }

  void applyExtGState(std::string_view name) {
    if (!res_.extGStates) return;
    auto it = res_.extGStates->find(name);
    if (it == res_.extGStates->end()) return;
    const extGStateInfo& e = it->second;
    if (e.HasFillAlpha) gs_.fillAlpha = e.FillAlpha;
    if (e.HasStrokeAlpha) gs_.strokeAlpha = e.StrokeAlpha;
    if (e.HasBlendMode) gs_.blendMode = e.BlendMode;
    if (e.HasSoftMask) gs_.softMaskAlpha = clamp01(e.SoftMaskAlpha);
    if (e.HasSoftMaskEntry) {
      gs_.softMaskImageObj = e.SoftMaskImageObj;
      gs_.softMaskGradient =
          e.SoftMaskGradient ? std::make_shared<const VectorGradient>(transformGradient(*e.SoftMaskGradient, gs_.ctm))
                             : nullptr;
      gs_.softMaskLost = e.SoftMaskLost;
      gs_.softMaskUncounted = true;
    } else if (e.SoftMaskLost) {
      gs_.softMaskLost = true;
      gs_.softMaskUncounted = true;
    }
  }

  // Counts the current soft mask as discarded, once per "gs", when what is
  // being painted cannot carry it.
  void softMaskUse(bool carried) {
    if (carried || !gs_.softMaskUncounted) return;
    ++out.DroppedSoftMasks;
    gs_.softMaskUncounted = false;
  }
  // A mask that paint of any kind carries exactly: none, or one constant.
  bool plainSoftMask() const { return !gs_.softMaskLost && !gs_.softMaskGradient && gs_.softMaskImageObj == 0; }

  // A fill under a gradient soft mask: the fill's gradient (or its one
  // colour) with the mask's values in the stops' alpha, and the opacity
  // without the mask's average; false when the two cannot be combined.
  bool carryGradientMask(std::optional<VectorGradient>& fill, double& opacity) {
    auto g = maskedGradient(*gs_.softMaskGradient, fill, gs_.fillR, gs_.fillG, gs_.fillB);
    if (!g) return false;
    fill = std::move(*g);
    opacity = clamp01(gs_.fillAlpha);
    return true;
  }

  // --- paths ---

  void closePath() {
    if (path_.empty()) return;
    path_.push_back({"Z", {}});
    cur_ = start_;
  }

  void rect(double x, double y, double w, double h) {
    rects_.push_back({x, y, w, h});
    auto [x0, y0] = user(x, y);
    auto [x1, y1] = user(x + w, y);
    auto [x2, y2] = user(x + w, y + h);
    auto [x3, y3] = user(x, y + h);
    path_.push_back({"M", {x0, y0}});
    path_.push_back({"L", {x1, y1}});
    path_.push_back({"L", {x2, y2}});
    path_.push_back({"L", {x3, y3}});
    path_.push_back({"Z", {}});
    cur_ = start_ = {x0, y0};
    const auto& m = gs_.ctm;
    // Only a matrix that keeps rectangles axis-aligned leaves a simple rectangle.
    const bool aligned = (std::abs(m[1]) < 1e-9 && std::abs(m[2]) < 1e-9) ||
                         (std::abs(m[0]) < 1e-9 && std::abs(m[3]) < 1e-9);
    if (!aligned) notOnlyRects_ = true;
  }

  void applyPendingClip() {
    if (pendingClip_ && !pendingClip_->empty()) {
      gs_.clipCommands = pendingClip_;
      gs_.clipEvenOdd = pendingEvenOdd_;
      if (auto b = pathBounds(*pendingClip_)) gs_.clipRect = intersectBounds(gs_.clipRect, *b);
    }
    pendingClip_.reset();
  }

  void endPath() {
    applyPendingClip();
    path_.clear();
    rects_.clear();
    notOnlyRects_ = false;
  }

  double strokeScale() const {
    const auto& m = gs_.ctm;
    const double s = std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2]));
    return s < 1e-9 ? 1 : s;
  }

  static bool clipAllows(const PDFBox& c, double x0, double y0, double x1, double y1) {
    return x0 <= c[2] + 1 && x1 >= c[0] - 1 && y0 <= c[3] + 1 && y1 >= c[1] - 1;
  }

  template <class R>
  void fillStrokeFields(R& r, bool fill, bool stroke) {
    if (fill) {
      r.HasFill = true;
      r.FillR = gs_.fillR, r.FillG = gs_.fillG, r.FillB = gs_.fillB;
    }
    if (stroke) {
      r.HasStroke = true;
      r.StrokeR = gs_.strokeR, r.StrokeG = gs_.strokeG, r.StrokeB = gs_.strokeB;
      r.StrokeWidth = strokeScale() * gs_.lineWidth;
      r.StrokeCap = gs_.lineCap;
      r.StrokeJoin = gs_.lineJoin;
      r.MiterLimit = gs_.miterLimit;
    }
    r.Opacity = fill ? gs_.effectiveFillAlpha() : gs_.effectiveStrokeAlpha();
    r.BlendMode = gs_.blendMode;
  }

  void paint(bool fill, bool stroke, bool evenOdd, bool closeFirst) {
    if (closeFirst) closePath();
    // A rectangle under a gradient mask is drawn as a path, which can take
    // the mask as its gradient's opacity.
    const bool general = notOnlyRects_ || rects_.size() > 1 || (fill && gs_.fillPattern && gs_.fillPattern->Shading) ||
                         (fill && gs_.softMaskGradient);
    if (!general) {
      if (rects_.size() == 1 && !hidden()) paintRect(rects_[0], fill, stroke);
    } else {
      paintPath(fill, stroke, evenOdd);
    }
    endPath();
  }

  void paintRect(const std::array<double, 4>& r, bool fill, bool stroke) {
    const auto [x, y, w, h] = r;
    const std::pair<double, double> c[4] = {user(x, y), user(x + w, y), user(x + w, y + h), user(x, y + h)};
    double x0 = c[0].first, x1 = x0, y0 = c[0].second, y1 = y0;
    for (const auto& [px, py] : c) {
      x0 = std::min(x0, px), x1 = std::max(x1, px);
      y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    const ClippedBox b = clipBox(gs_.clipRect, x0, y0, x1 - x0, y1 - y0);
    if (!b.Visible) return;
    FilledRect fr;
    fr.Order = order_++;
    fr.X = b.X, fr.Y = b.Y, fr.W = b.W, fr.H = b.H;
    fillStrokeFields(fr, fill, stroke);
    softMaskUse(plainSoftMask());
    out.Rects.push_back(std::move(fr));
  }

  void paintPath(bool fill, bool stroke, bool evenOdd) {
    if (path_.empty() || hidden()) return;
    if (gs_.clipRect) {
      auto pb = pathBounds(path_);
      if (!pb || !clipAllows(*gs_.clipRect, (*pb)[0], (*pb)[1], (*pb)[2], (*pb)[3])) return;
    }
    VectorPath vp;
    vp.Order = order_++;
    if (gs_.clipRect) {
      const PDFBox& c = *gs_.clipRect;
      vp.Commands = clipVectorPathToBox(path_, fill, stroke, c[0], c[1], c[2], c[3]);
      if (vp.Commands.empty()) return;
    } else {
      // Taken at its size; the path under construction keeps its room for
      // the next one, so a page of many paths grows it only a few times.
      vp.Commands.reserve(path_.size());
      std::move(path_.begin(), path_.end(), std::back_inserter(vp.Commands));
      path_.clear();
    }
    fillStrokeFields(vp, fill, stroke);
    if (fill && gs_.fillPattern && gs_.fillPattern->Shading) {
      const shadingInfo& s = *gs_.fillPattern->Shading;
      vp.Gradient =
          transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, multiplyMatrix(gs_.fillPattern->Matrix, base_));
    }
    bool carried = plainSoftMask();
    if (gs_.softMaskGradient && !gs_.softMaskLost && gs_.softMaskImageObj == 0 && fill && !stroke) {
      carried = carryGradientMask(vp.Gradient, vp.Opacity);
    }
    softMaskUse(carried);
    vp.EvenOdd = evenOdd;
    out.Paths.push_back(std::move(vp));
  }

  void shading(std::string_view name) {
    if (!res_.shadings || hidden()) return;
    auto it = res_.shadings->find(name);
    if (it == res_.shadings->end()) return;
    const shadingInfo& s = it->second;
    VectorPath vp;
    if (gs_.clipCommands && !gs_.clipCommands->empty()) {
      vp.Commands = *gs_.clipCommands;
      vp.EvenOdd = gs_.clipEvenOdd;
    } else {
      auto area = intersectBounds(gs_.clipRect, res_.defaultClip);
      if (s.Bounds) area = intersectBounds(area, transformBox(*s.Bounds, gs_.ctm));
      if (!area || !((*area)[0] < (*area)[2]) || !((*area)[1] < (*area)[3])) return;
      const auto [x0, y0, x1, y1] = *area;
      vp.Commands = {{"M", {x0, y0}}, {"L", {x1, y0}}, {"L", {x1, y1}}, {"L", {x0, y1}}, {"Z", {}}};
    }
    vp.Order = order_++;
    vp.HasFill = true;
    vp.Gradient = transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, gs_.ctm);
    vp.Opacity = clamp01(gs_.softMaskAlpha * gs_.fillAlpha);
    vp.BlendMode = gs_.blendMode;
    bool carried = plainSoftMask();
    if (gs_.softMaskGradient && !gs_.softMaskLost && gs_.softMaskImageObj == 0) {
      carried = carryGradientMask(vp.Gradient, vp.Opacity);
    }
    softMaskUse(carried);
    out.Paths.push_back(std::move(vp));
  }

  // --- images and forms ---

  const PathCommands& clipPath() const {
    static const PathCommands kNone;
    return gs_.clipCommands ? *gs_.clipCommands : kNone;
  }

  void inlineImage(std::string_view token) {
    if (hidden()) return;
    auto read = readInlineImage(token, gs_.ctm);
    if (!read) return;
    ImagePlacement& p = read->Placement;
    p.Order = order_++;
    p.Opacity = gs_.effectiveFillAlpha();
    p.BlendMode = gs_.blendMode;
    p.FillR = gs_.fillR, p.FillG = gs_.fillG, p.FillB = gs_.fillB;
    p.HasFillColor = gs_.hasFillColor;
    softMaskUse(plainSoftMask());
    const size_t before = out.Images.size();
    placeImage(out.Images, gs_.clipRect, clipPath(), gs_.clipEvenOdd, res_.pageBox, std::move(p), gs_.ctm);
    // The picture is encoded once, with the steps its placement needs.
    if (out.Images.size() > before && !finishInlineImage(out.Images.back(), read->Picture, true)) out.Images.pop_back();
  }

  void drawXObject(const std::string& name) {
    if (res_.oc && res_.oc->hiddenXObject(name)) return;
    if (hidden()) return;
    std::optional<XObjectInfo> form;
    if (res_.resolver) form = res_.resolver(name);
    if (form) {
      drawForm(name, *form);
      return;
    }
    if (res_.budget && res_.budget->exhausted) return;
    const ImageGeometry g = imageUnitSquareGeometry(gs_.ctm);
    ImagePlacement p;
    p.X = g.X, p.Y = g.Y, p.Width = g.Width, p.Height = g.Height;
    p.Rotation = g.Rotation;
    p.Mirrored = g.Mirrored;
    p.Order = order_++;
    p.Name = name;
    p.Opacity = gs_.effectiveFillAlpha();
    p.BlendMode = gs_.blendMode;
    p.SoftMaskObj = gs_.softMaskImageObj;
    p.FillR = gs_.fillR, p.FillG = gs_.fillG, p.FillB = gs_.fillB;
    p.HasFillColor = gs_.hasFillColor;
    softMaskUse(!gs_.softMaskLost && !gs_.softMaskGradient);
    placeImage(out.Images, gs_.clipRect, clipPath(), gs_.clipEvenOdd, res_.pageBox, std::move(p), gs_.ctm);
  }

  void drawForm(const std::string& name, const XObjectInfo& form) {
    const PDFMatrix N = multiplyMatrix(form.Matrix, gs_.ctm);
    contentGState initial = gs_;
    initial.text = static_cast<const contentTextParams&>(ts_);
    double fa = 1, sa = 1;
    if (form.TransparencyGroup) {
      fa = gs_.effectiveFillAlpha();
      sa = gs_.effectiveStrokeAlpha();
      initial.fillAlpha = initial.strokeAlpha = initial.softMaskAlpha = 1;
      // The group takes the mask as a whole: only a constant one carries.
      softMaskUse(!gs_.softMaskLost && !gs_.softMaskGradient);
      initial.softMaskGradient = nullptr;
      initial.softMaskLost = initial.softMaskUncounted = false;
    }
    contentResources r = form.Resources;
    r.inherit(res_);
    if (!r.budget) r.budget = res_.budget;
    if (form.BBox) r.defaultClip = intersectBounds(res_.defaultClip, transformBox(*form.BBox, N));
    static const std::string kEmpty;
    ContentRecords sub =
        parseContentStreamCTM(form.Content ? *form.Content : kEmpty, &initial, order_, depth_ + 1, r, N);
    if (fa < 1 || sa < 1) {
      for (TextBlock& t : sub.Texts) t.Opacity *= fa;
      for (ImagePlacement& p : sub.Images) p.Opacity *= fa;
      for (FilledRect& fr : sub.Rects) fr.Opacity *= fr.HasFill ? fa : sa;
      for (VectorPath& vp : sub.Paths) vp.Opacity *= vp.HasFill ? fa : sa;
    }
    for (TextBlock& t : sub.Texts) {
      // Fonts the form set are named by its resources; its caller's keep
      // their names.
      if (t.FontDepth > depth_) t.FontName = name + "." + t.FontName;
      out.Texts.push_back(std::move(t));
    }
    for (ImagePlacement& p : sub.Images) {
      p.Name = name + "." + p.Name;
      out.Images.push_back(std::move(p));
    }
    for (FilledRect& fr : sub.Rects) out.Rects.push_back(std::move(fr));
    for (VectorPath& vp : sub.Paths) out.Paths.push_back(std::move(vp));
    out.DroppedSoftMasks += sub.DroppedSoftMasks;
    out.InvisibleCharacters += sub.InvisibleCharacters;
    for (std::string& f : sub.UndecodedFonts) noteUndecoded(std::move(f));
    for (auto& [f, n] : sub.LostGlyphs) noteLost(std::move(f), n);
    for (std::string& f : sub.VerticalFonts) noteOnce(out.VerticalFonts, std::move(f));
  }

  // --- text ---

  void nextLine() {
    const double ty = ts_.TL != 0 ? -ts_.TL : -1.2 * ts_.size;
    ts_.Tlm = ts_.Tm = multiplyMatrix(translate(0, ty), ts_.Tlm);
  }

  TextSpacing spacing(double sx) const {
    return TextSpacing{.Size = ts_.size, .Scale = sx, .Tc = ts_.Tc, .Tw = ts_.Tw, .Th = ts_.Th};
  }

  double currentSx() const {
    const PDFMatrix trm = multiplyMatrix(ts_.Tm, gs_.ctm);
    return std::sqrt(trm[0] * trm[0] + trm[1] * trm[1]);
  }

  // For a font whose ToUnicode map empties some codes: the string or
  // array as an array of one code a string, so that an emptied code's glyph
  // moves the next one on as an adjustment would (a gap the line may read
  // as a word space, where it is one). Empty for other fonts.
  std::string codeByCode(std::string_view token) const {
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

  void showArray(std::string_view token) {
    ShownArray a = decodeTJArrayWithSpacing(token, ts_.font, ts_.fonts.get(), ts_.metrics.get(),
                                            spacing(currentSx()));
    if (a.Text.empty()) checkUndecoded(token);
    if (ts_.lossy != nullptr) countLost(token);
    if (!showJumps(a)) emit(a.Text, a.Move, a.Extra, a.Lead, a.Extent, a.Estimated, std::move(a.Gaps), a.Trailing);
  }

  void showString(std::string_view token) {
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
  bool showJumps(ShownArray& a) {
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
  void checkUndecoded(std::string_view token) {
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
  void countLost(std::string_view token) {
    if (actual_ || hidden()) return;
    int64_t glyphs = 0;
    forEachShownString(token, [&](const std::string& bytes) {
      for (char c : bytes) glyphs += ts_.lossy->lostCodes.test(static_cast<unsigned char>(c)) ? 1 : 0;
    });
    if (glyphs > 0) noteLost(ts_.lossy->baseFont.empty() ? ts_.font : ts_.lossy->baseFont, glyphs);
  }

  // Calls f with the bytes of each string of a string token or TJ array.
  template <class F>
  static void forEachShownString(std::string_view token, F&& f) {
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

  void noteUndecoded(std::string name) { noteOnce(out.UndecodedFonts, std::move(name)); }

  void noteLost(std::string name, int64_t glyphs) {
    if (glyphs <= 0) return;
    for (auto& [f, n] : out.LostGlyphs) {
      if (f == name) {
        n += glyphs;
        return;
      }
    }
    out.LostGlyphs.emplace_back(std::move(name), glyphs);
  }

  static void noteOnce(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }

  // The current font's BaseFont name, else its resource name.
  std::string currentFontName() const {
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
  void emit(const std::string& shown, double advance, double extra, double lead = 0, double extent = -1,
            bool estimated = false, std::vector<TextGap> gaps = {}, double trailing = 0) {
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
    if (!text.empty() && !hidden()) {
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
        if (tb.Rotation == 0 && std::abs(trm[3]) > 0.001) {
          const double shear = trm[2] / trm[3];
          tb.ShearX = std::abs(shear) > 0.5 ? 0 : shear;
        }
        tb.Text = text;
        // Character spacing in page units, as the measure adds it.
        tb.LetterGap = ts_.Tc * (sx < 0.01 ? 1 : sx) * ts_.Th;
        tb.Gaps = std::move(gaps);
        tb.Trailing = tb.LetterGap + trailing;
        if (gs_.hasFillColor) {
          tb.FillR = gs_.fillR, tb.FillG = gs_.fillG, tb.FillB = gs_.fillB;
          tb.HasColor = true;
        }
        tb.Opacity = gs_.effectiveFillAlpha();
        tb.BlendMode = gs_.blendMode;
        tb.Invisible = invisible;
        if (!invisible) softMaskUse(plainSoftMask());
        out.Texts.push_back(std::move(tb));
      }
    }
    ts_.Tm = multiplyMatrix(translate(advance * toUnits, 0), ts_.Tm);
  }

  // --- vertical writing ---

  // The CMap of the current font when it writes vertically (WMode 1: a
  // vertical CMap such as Identity-V or 90ms-RKSJ-V); null otherwise.
  const CMap* verticalCMap() const {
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
  double verticalAdvance(std::string_view bytes, const CMap& cm) const {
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
  void showVertical(std::string_view token, bool array, const CMap& cm) {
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

  void textOperator(Op op, size_t i) {
    switch (op) {
      case Op::BT:
        ts_.Tm = ts_.Tlm = kIdentityMatrix;
        ts_.inText = true;
        return;
      case Op::ET: ts_.inText = false; return;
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

  static int64_t truncToInt(double d) {
    if (std::isnan(d)) return 0;
    return base::FloatToInt<int64_t>(d).value_or(d > 0 ? INT64_MAX : INT64_MIN);
  }

  const std::vector<std::string_view>& toks_;
  int64_t& order_;
  int depth_;
  const contentResources& res_;
  PDFMatrix base_;

  contentGState gs_;
  std::vector<contentGState> saved_;
  std::vector<contentTextParams> savedText_;
  int64_t overflow_ = 0;
  PathCommands path_;
  std::vector<std::array<double, 4>> rects_;
  bool notOnlyRects_ = false;
  std::pair<double, double> cur_{0, 0}, start_{0, 0};
  std::shared_ptr<const PathCommands> pendingClip_;
  bool pendingEvenOdd_ = false;
  int64_t mcDepth_ = 0;
  std::optional<int64_t> hiddenMarker_;
  // The marked-content span whose /ActualText replaces its glyphs' text
  // (the outermost, where spans nest), opened at depth `depth`.
  struct ActualSpan {
    std::string text;
    int64_t depth = 0;
    bool shown = false;
  };
  std::optional<ActualSpan> actual_;
  TextState ts_;
};

}  // namespace

double contentGState::effectiveFillAlpha() const { return clamp01(fillAlpha * softMaskAlpha); }
double contentGState::effectiveStrokeAlpha() const { return clamp01(strokeAlpha * softMaskAlpha); }

double num(std::string_view token) {
  auto v = base::ParseFloat(token);
  if (v) return *v;
  // Too large for a double: an infinity of its sign.
  if (const base::NumError* e = base::As<base::NumError>(v.error()); e != nullptr && e->range) return e->value;
  return 0;
}

std::pair<double, double> applyMatrix(const PDFMatrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

std::array<double, 4> textAxes(double degrees) {
  const double t = degrees * std::numbers::pi / 180;
  return {std::cos(t), std::sin(t), -std::sin(t), std::cos(t)};
}

std::vector<double> numericOperands(const std::vector<std::string>& tokens, size_t i, size_t n) {
  return numericOperandsOf(tokens, i, n);
}

std::optional<RGBColor> colorFromOperands(const std::vector<std::string>& tokens, size_t i) {
  return colorFromOperandsOf(tokens, i);
}

std::optional<RGBColor> colorFromOperandsCS(const std::vector<std::string>& tokens, size_t i,
                                            const colorSpaceInfo* cs) {
  return colorFromOperandsCSOf(tokens, i, cs);
}

ContentRecords parseContentStreamCTM(std::string_view content, const contentGState* initial, int64_t& order,
                                     int depth, const contentResources& resources, const PDFMatrix& matrix) {
  if (depth > kMaxFormDepth) return {};
  if (resources.budget && resources.budget->exhausted) return {};
  // The tokens are views into the content, which outlives the walk.
  const std::vector<std::string_view> tokens = tokenizeViews(content);
  if (tokens.empty()) return {};
  contentGState gs = initial ? *initial : contentGState{};
  gs.ctm = matrix;
  Interpreter in(tokens, order, depth, resources, matrix);
  in.run(std::move(gs));
  return std::move(in.out);
}

}  // namespace folivant::pdf
