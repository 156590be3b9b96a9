/*
 * Walks a PDF content stream token by token and collects what it draws as content records.
 * parseContentStreamCTM sets up the starting graphics state and runs an Interpreter, whose loop
 * looks each operator up in a table and hands it to step together with its token index. Operands
 * come before their operator, so step reads them by counting back from that index, which is why
 * TokenWindow keeps recent tokens while dropping older ones. Graphics state, current path, pending
 * clip and marked-content depth live in the Interpreter and carry over from one operator to the
 * next. A budget shared through the resources can end the walk early, and the records gathered so
 * far are still returned.
 */
#include "pdf/import/interpreter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "base/float_parse.h"
#include "base/utf8.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/content/tokens.h"
#include "pdf/import/acroform_nodes.h"
#include "pdf/import/interpreter_p.h"

namespace folivant::pdf {

namespace interpreter_internal {

namespace {

// The map is built on the first call and then shared. Its string_view keys are valid for the whole
// run because they point at string literals. F maps to the same operation as f, and the operators
// marked ignored reach step but change nothing.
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
  // The empty check has to come first, since t[0] is read next. Only that first character decides,
  // so an unknown operator spends budget too, even though the table lookup later skips it.
  if (t.empty()) return false;
  const char c = t[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"';
}

// Text in logical order as the glyphs it stands for are drawn: a
// right-to-left run (with no left-to-right letters or digits) backwards.
// Pieces of a line come in visual order and the line is turned to logical
// order as a whole, which puts such a run right again.
std::string visualOrder(const std::string& text) {
  // Reversal works on code points, not bytes, so multi-byte UTF-8 characters stay whole.
  const std::u32string chars = base::DecodeUTF8(text);
  bool rtl = false;
  for (char32_t c : chars) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFEFF)) rtl = true;
    // Latin, Greek and Cyrillic letters fall in the range from 0xC0 up to 0x0590; the
    // multiplication and division signs inside it (0xD7, 0xF7) are neutral. One such letter or
    // digit anywhere leaves the whole text as it was.
    const bool ltr = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                     (c >= 0xC0 && c < 0x0590 && c != 0xD7 && c != 0xF7);
    if (ltr) return text;
  }
  // Text of neutral characters alone, such as punctuation, has no direction and keeps its order.
  if (!rtl) return text;
  return base::EncodeUTF8(std::u32string(chars.rbegin(), chars.rend()));
}

// The /ActualText of a marked-content property list written in line
// ("<< /ActualText (...) >>"), as UTF-8 (control characters replaced);
// none when the operand holds none.
std::optional<std::string> actualTextOf(std::string_view dict) {
  // A BDC operand may also be a name that points to the resources; that form does not start with
  // << and yields nothing here.
  if (!dict.starts_with("<<")) return std::nullopt;
  constexpr std::string_view kKey = "/ActualText";
  size_t at = dict.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  // Step past the key to its value. In "<< /ActualText(Hi) >>" the key is found at 3 and is 11
  // long, so this lands on 14, the opening bracket, which as a delimiter passes the test below.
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
    // A closing bracket may be escaped or nested inside a literal string, so its end comes from
    // literalStringEnd and not from a search for the next bracket.
    token = dict.substr(at, literalStringEnd(dict, at) - at);
  } else if (dict[at] == '<' && (at + 1 >= dict.size() || dict[at + 1] != '<')) {
    // A hex string holds no nested brackets, so the first > ends it. If there is none, the rest of
    // the operand is taken.
    const size_t end = dict.find('>', at);
    token = dict.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at);
  } else {
    return std::nullopt;
  }
  std::string out;
  appendControlsReplaced(out, normalizePDFText(rawStringBytes(token)));
  return visualOrder(out);
}

}  // namespace

// Drops old tokens from the front of the window while token indexes stay absolute: base_ is the
// index of kept_[0], so every access subtracts it. The backward scan finds where the trailing run
// of numbers starts and stops at checkedTo_, so tokens examined by an earlier trim are not parsed
// again.
void TokenWindow::trim() {
  const size_t n = size();
  size_t j = n;
  while (j > checkedTo_ && parseNumber(kept_[j - 1 - base_])) --j;
  // If every new token was a number, j ends at checkedTo_ and the run began earlier, so the old
  // runFrom_ still holds.
  if (j > checkedTo_) runFrom_ = j;
  checkedTo_ = n;
  // Keep at least kKeptBehind tokens, and further back the whole run of numbers with the token
  // before it. With runFrom_ at 40, nothing from index 39 on is dropped.
  size_t keepFrom = std::min(n > kKeptBehind ? n - kKeptBehind : 0, runFrom_ > 0 ? runFrom_ - 1 : 0);
  // Tokens before base_ are already gone; a smaller keepFrom would make the unsigned subtraction
  // below wrap around.
  keepFrom = std::max(keepFrom, base_);
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keepFrom - base_));
  base_ = keepFrom;
  // A long run of numbers is kept whole: the next trim waits until the
  // window has doubled, so each token moves a bounded number of times.
  trimAt_ = std::max(kTrimAt, kept_.size() * 2);
}

void Interpreter::run(contentGState gs) {
  gs_ = std::move(gs);
  // From here on the text state lives in ts_ (saved beside gs_).
  static_cast<contentTextParams&>(ts_) = std::move(gs_.text);
  // Leaves no second, moved-from copy of the text state in gs_ that could be mistaken for the live
  // one.
  gs_.text = {};
  for (size_t i = 0; toks_.advance(); ++i) {
    const std::string_view t = toks_[i];
    // Without a budget the walk has no operator limit. Stopping here leaves the records already
    // made in place.
    if (isOperatorToken(t) && res_.budget && !res_.budget->spendOperators(1)) return;
    if (isInlineImageToken(t)) {
      inlineImage(t);
      continue;
    }
    auto it = opTable().find(t);
    if (it == opTable().end()) continue;
    step(it->second, i);
    // A step can use up the budget itself, so it is checked again before the next token is read.
    if (res_.budget && res_.budget->exhausted) return;
  }
}

// Operand k counts back from the operator at i: in "1 0 0 1 5 7 cm" numAt(i, 6) is the first 1 and
// numAt(i, 1) is the 7. An operator with too few tokens before it is skipped, leaving the state
// unchanged.
void Interpreter::step(Op op, size_t i) {
  switch (op) {
    case Op::q: save(); break;
    case Op::Q: restore(); break;
    case Op::cm:
      if (has(i, 6)) {
        PDFMatrix m;
        for (int k = 0; k < 6; ++k) m[k] = numAt(i, 6 - k);
        // The new matrix goes on the left, so it applies to a point before the existing one does.
        // Swapping the factors would misplace everything under nested transforms.
        gs_.ctm = multiplyMatrix(m, gs_.ctm);
      }
      break;
    case Op::w: if (has(i, 1)) gs_.lineWidth = numAt(i, 1); break;
    case Op::J:
      if (has(i, 1)) {
        // A fractional value is cut to a whole one, so 1.9 counts as 1 and gives round; anything
        // but 1 or 2 falls back to butt.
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
        path_.push_back("M", {x, y});
        cur_ = start_ = {x, y};
        notOnlyRects_ = true;
      }
      break;
    case Op::l:
      if (has(i, 2)) {
        auto [x, y] = user(numAt(i, 2), numAt(i, 1));
        path_.push_back("L", {x, y});
        cur_ = {x, y};
        notOnlyRects_ = true;
      }
      break;
    case Op::c:
      if (has(i, 6)) {
        auto [x1, y1] = user(numAt(i, 6), numAt(i, 5));
        auto [x2, y2] = user(numAt(i, 4), numAt(i, 3));
        auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
        path_.push_back("C", {x1, y1, x2, y2, x3, y3});
        cur_ = {x3, y3};
        notOnlyRects_ = true;
      }
      break;
    case Op::v:
      if (has(i, 4)) {
        auto [x2, y2] = user(numAt(i, 4), numAt(i, 3));
        auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
        // v has no first control point of its own and uses the current point. cur_ was stored
        // after conversion by user(), so it must not be converted again.
        path_.push_back("C", {cur_.first, cur_.second, x2, y2, x3, y3});
        cur_ = {x3, y3};
        notOnlyRects_ = true;
      }
      break;
    case Op::y:
      if (has(i, 4)) {
        auto [x1, y1] = user(numAt(i, 4), numAt(i, 3));
        auto [x3, y3] = user(numAt(i, 2), numAt(i, 1));
        // y gives no second control point; the end point serves as both.
        path_.push_back("C", {x1, y1, x3, y3, x3, y3});
        cur_ = {x3, y3};
        notOnlyRects_ = true;
      }
      break;
    case Op::h: closePath(); break;
    case Op::re: if (has(i, 4)) rect(numAt(i, 4), numAt(i, 3), numAt(i, 2), numAt(i, 1)); break;
    case Op::n: endPath(); break;
    // The flags are, in order: fill, stroke, even-odd rule, and close the path first. So b* sets
    // all four, while S sets only stroke.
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
      // Takes a copy of the path as it stands, so later path operators cannot alter the clip. It
      // is only pending here, because in PDF a clip takes effect after the painting operator that
      // ends the path.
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
        // Plain CMYK to RGB: each channel is its ink's complement dimmed by black. "0 1 1 0 k"
        // gives 1, 0, 0, which is red, and any colour with k at 1 gives black.
        setColor(op == Op::k, {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)});
      }
      break;
    case Op::cs:
    case Op::CS:
      if (has(i, 1)) {
        // A name absent from the resources stores null, which clears the space set before. The
        // stored pointer refers into the resources' map, so that map must outlive the graphics
        // state.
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
        // Only the outermost hidden section is recorded; ones nested inside it change nothing,
        // since the marker is already set.
        if (!hiddenMarker_ && toks_[i - 2] == "/OC" && res_.oc && res_.oc->hiddenProperty(nameAt(i, 1))) {
          hiddenMarker_ = mcDepth_;
          offLayer_ = res_.oc->propertyLayer(nameAt(i, 1));
        }
        // While one replacement text is open, an inner one is ignored.
        if (!actual_) {
          if (auto text = actualTextOf(toks_[i - 1])) actual_ = ActualSpan{std::move(*text), mcDepth_, false};
        }
      }
      break;
    case Op::EMC:
      // Compare before lowering the depth, because BDC stored the depth after raising it. A hidden
      // BDC at depth 0 stores 1; an inner BMC raises the depth to 2, its EMC does not match, and
      // the next EMC at 1 ends the hiding.
      if (hiddenMarker_ && *hiddenMarker_ == mcDepth_) {
        hiddenMarker_.reset();
        offLayer_.clear();
      }
      if (actual_ && actual_->depth == mcDepth_) actual_.reset();
      // A stray EMC with nothing open leaves the depth at 0.
      if (mcDepth_ > 0) --mcDepth_;
      break;
    case Op::ignored: break;
    default: textOperator(op, i); break;
  }
}

}  // namespace interpreter_internal

using interpreter_internal::clamp01;
using interpreter_internal::colorFromOperandsCSOf;
using interpreter_internal::colorFromOperandsOf;
using interpreter_internal::Interpreter;
using interpreter_internal::numericOperandsOf;

// The soft mask scales the constant alpha: 0.5 under a mask of 0.5 gives 0.25. The product is
// clamped, as the factors are not limited here.
double contentGState::effectiveFillAlpha() const { return clamp01(fillAlpha * softMaskAlpha); }
double contentGState::effectiveStrokeAlpha() const { return clamp01(strokeAlpha * softMaskAlpha); }

// Never fails: a token that is no number counts as 0, so callers that must tell the two apart have
// to check beforehand.
double num(std::string_view token) {
  auto v = base::ParseFloat(token);
  if (v) return *v;
  // Too large for a double: an infinity of its sign.
  if (const base::NumError* e = base::As<base::NumError>(v.error()); e != nullptr && e->range) return e->value;
  return 0;
}

// Treats the point as a row vector, with m[4] and m[5] as the shift. {2, 0, 0, 2, 10, 20} takes
// (3, 4) to (16, 28).
std::pair<double, double> applyMatrix(const PDFMatrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// Returns two unit vectors, the direction of the text and the one a quarter turn counterclockwise
// from it. At 90 degrees they are (0, 1) and (-1, 0), up to rounding.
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
  // Bounds the nesting of forms, so one that draws itself ends with empty records instead of
  // endless recursion.
  if (depth > kMaxFormDepth) return {};
  if (resources.budget && resources.budget->exhausted) return {};
  // The tokens are views into the content, which outlives the walk.
  contentGState gs = initial ? *initial : contentGState{};
  // The matrix passed in replaces whatever ctm the initial state carried; the rest of that state
  // is kept.
  gs.ctm = matrix;
  Interpreter in(content, order, depth, resources, matrix);
  in.run(std::move(gs));
  // The explicit move is needed: out is a member of a local object, so a plain return would copy
  // it.
  return std::move(in.out);
}

}  // namespace folivant::pdf
