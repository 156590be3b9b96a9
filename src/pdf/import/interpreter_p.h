// The content-stream interpreter's machine, private to pdf/import: one
// class whose operators are defined by family in
//   interpreter.cpp           the walk, the operator table and dispatch,
//                             marked content
//   interpreter_paint.cpp     graphics state, colour, paths and shadings
//   interpreter_xobjects.cpp  inline images, image and form XObjects
//   interpreter_text.cpp      text state, showing text, vertical writing
// The public calls are in interpreter.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/float_parse.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/import/interpreter.h"

namespace folivant::pdf::interpreter_internal {

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The characters of `text` that are not white space.
int64_t visibleCharacterCount(std::string_view text);

inline std::string_view stripSlash(std::string_view s) {
  if (!s.empty() && s[0] == '/') s.remove_prefix(1);
  return s;
}

// A token that parses as a number (the interpreter's numbers are what
// base::ParseFloat accepts); a value beyond a double does not count here.
inline std::optional<double> parseNumber(std::string_view t) {
  auto v = base::ParseFloat(t);
  if (!v) return std::nullopt;
  return *v;
}

enum class Op {
  q, Q, cm, w, J, j, M, m, l, c, v, y, h, re, n, f, fstar, S, s, B, Bstar, b, bstar, W, Wstar,
  g, G, rg, RG, k, K, cs, CS, sc, scn, SC, SCN, gs, sh, Do, BMC, BDC, EMC,
  BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, Tstar, Tj, TJ, quote, dquote, ignored
};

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

// The tokens of one content stream as the walk reaches them, each read
// from a cursor at its position (0, 1, ...) and kept only while an operator
// may still look back at it: the last kKeptBehind, and the whole run of
// numbers the newest token ends (the colour operators read such a run, as
// many numbers as their colour space has components). A page of large
// content never holds its whole token list.
class TokenWindow {
 public:
  explicit TokenWindow(std::string_view content) : cur_(content) {}
  // Reads the token at position size(); false at the end of the content.
  bool advance() {
    if (kept_.size() >= trimAt_) trim();
    std::string_view t;
    if (!cur_.next(t)) return false;
    kept_.push_back(t);
    return true;
  }
  size_t size() const { return base_ + kept_.size(); }
  // A token read and still kept (at most kKeptBehind places back, or in the
  // newest run of numbers).
  std::string_view operator[](size_t i) const { return kept_[i - base_]; }

 private:
  // Every fixed look back is within 6 tokens.
  static constexpr size_t kKeptBehind = 16;
  static constexpr size_t kTrimAt = 2048;
  void trim();

  TokenCursor cur_;
  std::vector<std::string_view> kept_;
  size_t base_ = 0;  // the position of kept_[0]
  size_t trimAt_ = kTrimAt;
  // The tokens [runFrom_, checkedTo_) are all numbers, and the one before
  // runFrom_ (if any) is not: checked once each, at a trim.
  size_t runFrom_ = 0, checkedTo_ = 0;
};

// The text matrices are not part of the graphics state: they last from BT
// to ET whatever "q" and "Q" do.
struct TextState : contentTextParams {
  bool inText = false;
  PDFMatrix Tm = kIdentityMatrix, Tlm = kIdentityMatrix;
  // The blocks this text object shows as a clip, and the box they cover
  // (page space), added to the clip at "ET".
  std::vector<size_t> clipTexts;
  std::optional<PDFBox> clipBox;
};

class Interpreter {
 public:
  Interpreter(std::string_view content, int64_t& order, int depth, const contentResources& res,
              const PDFMatrix& base)
      : toks_(content), order_(order), depth_(depth), res_(res), base_(base) {}

  void run(contentGState gs);

  ContentRecords out;

 private:
  // The token k places before i, or null when fewer precede it.
  bool has(size_t i, size_t k) const { return i >= k; }
  double numAt(size_t i, size_t back) const { return num(toks_[i - back]); }
  std::string_view nameAt(size_t i, size_t back) const { return stripSlash(toks_[i - back]); }

  std::pair<double, double> user(double x, double y) const { return applyMatrix(gs_.ctm, x, y); }

  bool hidden() const { return hiddenMarker_.has_value(); }

  void step(Op op, size_t i);

  // --- graphics state ---

  void save();
  void restore();
  void setColor(bool fill, RGBColor c);
  void colorOperator(bool fill, size_t i);
  void applyExtGState(std::string_view name);
  void softMaskUse(bool carried);

  // A mask that paint of any kind carries exactly: none, or one constant.
  bool plainSoftMask() const { return !gs_.softMaskLost && !gs_.softMaskGradient && gs_.softMaskImageObj == 0; }
  bool carryGradientMask(document::Boxed<VectorGradient>& fill, double& opacity);

  // --- paths ---

  void closePath();
  void rect(double x, double y, double w, double h);
  void applyPendingClip();
  void endPath();
  double strokeScale() const;
  static bool clipAllows(const PDFBox& c, double x0, double y0, double x1, double y1);
  template <class R>
  void fillStrokeFields(R& r, bool fill, bool stroke);
  void paint(bool fill, bool stroke, bool evenOdd, bool closeFirst);
  void paintRect(const std::array<double, 4>& r, bool fill, bool stroke);
  void paintPath(bool fill, bool stroke, bool evenOdd);
  void shading(std::string_view name);

  // --- images and forms ---

  const PathCommands& clipPath() const;
  void inlineImage(std::string_view token);
  void noteLostInline(std::string why, int64_t count = 1);
  void drawXObject(const std::string& name);
  void drawForm(const std::string& name, const XObjectInfo& form);
  void drawHiddenForm(const std::string& name, const std::string& layer);
  void endTextClip();
  bool fillThroughText(const RGBColor* flat, const VectorGradient* gradient, const std::optional<PDFBox>& area);
  bool pictureThroughText();
  void formThroughText(ContentRecords& sub);
  void noteOffLayer(const std::string& layer, int64_t characters);

  // --- text ---

  void nextLine();
  TextSpacing spacing(double sx) const;
  double currentSx() const;
  std::string codeByCode(std::string_view token) const;
  void showArray(std::string_view token);
  void showString(std::string_view token);
  bool showJumps(ShownArray& a);
  void checkUndecoded(std::string_view token);
  void countLost(std::string_view token);
  template <class F>
  static void forEachShownString(std::string_view token, F&& f);
  void noteUndecoded(std::string name) { noteOnce(out.UndecodedFonts, std::move(name)); }
  void noteLost(std::string name, int64_t glyphs);
  static void noteOnce(std::vector<std::string>& names, std::string name);
  std::string currentFontName() const;
  void emit(const std::string& shown, double advance, double extra, double lead = 0, double extent = -1,
            bool estimated = false, std::vector<TextGap> gaps = {}, double trailing = 0);

  // --- vertical writing ---

  const CMap* verticalCMap() const;
  double verticalAdvance(std::string_view bytes, const CMap& cm) const;
  void showVertical(std::string_view token, bool array, const CMap& cm);
  void textOperator(Op op, size_t i);
  static int64_t truncToInt(double d);

  TokenWindow toks_;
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
  // The layer the hidden section stands for: its text is kept there.
  std::string offLayer_;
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

}  // namespace folivant::pdf::interpreter_internal
