// Preflight: the gate in front of the conversion. One streaming pass over
// the document's tokens refuses everything outside the accepted subset with
// a sentence naming the problem and, mostly, the fix; counts shapes, path
// commands and text characters against their limits; and writes the root
// viewBox as four numbers separated by single spaces, the one form the
// drawing engine's reader takes.
#include "svgimport/svgimport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/fault.h"
#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/utf8.h"
#include "canvas/svg/svg_reader.h"
#include "svgimport/svgimport_p.h"
#include "svgimport/xml_tokens.h"

namespace folivant::svgimport {

namespace {

base::Error refuse(std::string message) { return base::Error(std::move(message)); }

const char* const kNoRoot = "file does not contain an SVG root element";
// Attribute checks and stylesheet checks share this sentence and the next, so the user reads the
// same words whichever way the property was set.
const char* const kGradient = "SVG gradient or pattern paint is not editable as a flat-color path";
const char* const kFillRule = "SVG fill-rule is unsupported for editable import; outline the path first";
const char* const kBadPaint = "SVG paint is unsupported; use a hex, rgb, or supported named color";

bool isViewBoxSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Callers pass the name from the property table, so the message shows the table's spelling and not
// the document's.
std::string unsupportedProperty(std::string_view p) {
  return "SVG " + std::string(p) + " is not editable as a path; remove or flatten it first";
}

// Splits at every ";" and yields (property, value) of each piece holding a
// ":"; the property is the text before the first ":", trimmed, and when it
// holds "{" or a line feed only the text after the last of them, trimmed.
template <class F>
bool eachDeclaration(std::string_view css, F&& f) {
  // For "a{fill:red;stroke:blue}" the callback gets ("fill", "red") and then ("stroke", "blue}"):
  // a closing brace stays in the value and is the callback's to remove. A callback that returns
  // true ends the walk, and that true is passed on to the caller.
  size_t start = 0;
  for (;;) {
    const size_t semi = css.find(';', start);
    std::string_view piece = css.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      // Trimming comes before the cut: in "fill\n:red" the line feed after the name would
      // otherwise count as the last one and leave an empty property.
      std::string_view prop = base::TrimSpace(piece.substr(0, colon));
      const size_t cut = prop.find_last_of("{\n");
      if (cut != std::string_view::npos) prop = base::TrimSpace(prop.substr(cut + 1));
      if (f(prop, piece.substr(colon + 1))) return true;
    }
    // Tested after the piece is handled, so a last declaration without ";" is still seen.
    if (semi == std::string_view::npos) return false;
    start = semi + 1;
  }
}

}  // namespace

// Built at the first call and shared from then on, so the patterns are compiled once.
// Initialization of a local static is thread-safe in C++.
const svgTables& tables() {
  static const svgTables t;
  return t;
}

// NaN fails the first comparison, so NaN, infinity, zero and negative numbers are all turned down.
bool positiveFinite(double x) { return x > 0 && std::isfinite(x); }

// Compares character by character, each side advancing by its own byte length, so letters encoded
// in different lengths can still match. Both strings must end together; a prefix is not equal.
bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const base::DecodedRune ra = base::DecodeRune(a, i), rb = base::DecodeRune(b, j);
    if (ra.rune != rb.rune && base::ToLowerRune(ra.rune) != base::ToLowerRune(rb.rune)) return false;
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

// Bytes outside A to Z are left alone, so the length stays the same and non-ASCII names are not
// folded.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Counts decoded characters, not bytes. The loop ends only because DecodeRune reports a size of at
// least one.
size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += base::DecodeRune(s, i).size) ++n;
  return n;
}

// Finds the first match of re that starts outside a quoted value and returns the whole match
// followed by its groups. The results are views into tag, so they live as long as its text, and
// callers may turn them into offsets.
std::optional<std::vector<std::string_view>> matchInTag(const RE2& re, std::string_view tag, int groups) {
  // Where quoted attribute values lie: a match starting inside one belongs to
  // another attribute's value and must not be taken for the attribute.
  std::vector<bool> quoted(tag.size() + 1, false);
  char q = 0;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (q != 0) {
      // Marks the value and its closing quote but not the opening one. The vector has one slot
      // beyond the tag because an empty match may start at the very end.
      quoted[i] = true;
      if (tag[i] == q) q = 0;
    } else if (tag[i] == '"' || tag[i] == '\'') {
      q = tag[i];
    }
  }
  std::vector<re2::StringPiece> m(static_cast<size_t>(groups) + 1);
  size_t pos = 0;
  while (pos <= tag.size()) {
    if (!re.Match(re2::StringPiece(tag.data(), tag.size()), pos, tag.size(), RE2::UNANCHORED, m.data(),
                  groups + 1)) {
      return std::nullopt;
    }
    const size_t at = static_cast<size_t>(m[0].data() - tag.data());
    if (!quoted[at]) {
      std::vector<std::string_view> out;
      // A group that took no part keeps a null pointer, which lets the caller tell it from a group
      // that matched an empty value.
      for (const auto& g : m) out.emplace_back(g.data() == nullptr ? std::string_view() : std::string_view(g.data(), g.size()));
      return out;
    }
    // Resumes one byte after the start of the rejected match, not after its end, because that
    // match may run on over the real attribute. In a tag like a=' viewBox="0"' viewBox="1 1 1 1"
    // the first hit is passed over and the second is returned.
    pos = at + 1;
  }
  return std::nullopt;
}

// ---- path data ------------------------------------------------------------------------

int svgPathCommandArity(char command) {
  // Gives how many numbers one repeat of the command takes. H and V take one and use the default,
  // as does any other letter, so the result is never zero and can be used as a divisor.
  switch (command) {
    case 'A': case 'a': return 7;
    case 'C': case 'c': return 6;
    case 'L': case 'M': case 'T': case 'l': case 'm': case 't': return 2;
    case 'Q': case 'S': case 'q': case 's': return 4;
    default: return 1;
  }
}

// Returns the end of the number that starts at pos, or pos itself when none does. Numbers may
// touch: "1.5.5" gives an end of 3, and the next call reads ".5".
size_t svgPathNumberEnd(std::string_view text, size_t pos) {
  size_t i = pos;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < n && isDigit(text[i])) { ++i; digits = true; }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) { ++i; digits = true; }
  }
  // A sign or a dot without a digit is not a number, so nothing is consumed.
  if (!digits) return pos;
  // The exponent belongs to the number only when a digit follows it. In "3e" or "2em" the number
  // ends before the "e".
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    size_t k = j;
    while (k < n && isDigit(text[k])) ++k;
    if (k > j) i = k;
  }
  return i;
}

// Bytes that start no number are stepped over one at a time, so separators need no parsing: "10,20
// 30-40" counts as four.
int64_t svgPathNumberCount(std::string_view text) {
  int64_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = svgPathNumberEnd(text, i);
    if (end > i) {
      ++count;
      i = end;
    } else {
      ++i;
    }
  }
  return count;
}

// Counts the commands the data expands to, since a letter may be followed by several sets of
// numbers. For "M0 0 10 10 20 20Z" six numbers at two each make three commands and Z adds one,
// giving four.
int64_t svgPathCommandCount(std::string_view text) {
  int arity = 1;
  int64_t pending = 0, total = 0;
  // Rounds up, so an incomplete last set still counts as a command, while no pending numbers add
  // nothing.
  auto settle = [&] { total += (pending + arity - 1) / arity; };
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = svgPathNumberEnd(text, i);
    if (end > i) {
      ++pending;
      i = end;
      continue;
    }
    const char c = text[i];
    if (isASCIILetter(c)) {
      // The pending numbers belong to the previous letter, so they are settled before arity
      // changes.
      settle();
      // Z takes no numbers and settle would count nothing for it, so it is added as soon as it is
      // seen.
      if (c == 'Z' || c == 'z') ++total;
      pending = 0;
      arity = (c == 'Z' || c == 'z') ? 1 : svgPathCommandArity(c);
    }
    ++i;
  }
  // The last command has no letter after it to settle its numbers.
  settle();
  return total;
}

// ---- style text and paints ---------------------------------------------------------------------

bool cssHasProperty(std::string_view css, std::string_view name) {
  // Any value counts here, even the initial one, unlike in cssSetsProperty.
  return eachDeclaration(css, [&](std::string_view prop, std::string_view) { return equalFold(prop, name); });
}

// Tells whether a value merely restates the property's default and so changes nothing in the
// drawing. A property that is not listed gives false, which callers treat as a real setting.
bool isInitialValue(std::string_view property, std::string_view value) {
  std::string v = base::ToLower(base::TrimSpace(value));
  // "none !important" is compared as "none". Anything but "important" after the "!" makes the
  // value count as not initial.
  if (const size_t bang = v.find('!'); bang != std::string::npos) {
    if (base::TrimSpace(std::string_view(v).substr(bang + 1)) != "important") return false;
    v = std::string(base::TrimSpace(std::string_view(v).substr(0, bang)));
  }
  const std::string p = base::ToLower(base::TrimSpace(property));
  // Compares by value, so "1", "1.0" and "100%" all equal 1. The percent sign is dropped and the
  // scale set in one statement, and "px" is accepted only where zero is wanted.
  auto number = [&](double want) {
    std::string_view n = v;
    double scale = 1;
    if (!n.empty() && n.back() == '%') n.remove_suffix(1), scale = 100;
    if (n.ends_with("px") && want == 0) n.remove_suffix(2);
    const auto x = base::ParseFloat(n);
    return x && *x / scale == want;
  };
  // The value must equal a listed keyword as a whole, after trimming and lower-casing.
  static const std::map<std::string, std::vector<std::string_view>, std::less<>> keywords{
      {"clip-path", {"none"}}, {"mask", {"none"}}, {"filter", {"none"}}, {"stroke-dasharray", {"none"}},
      {"marker-start", {"none"}}, {"marker-mid", {"none"}}, {"marker-end", {"none"}}, {"marker", {"none"}},
      {"vector-effect", {"none"}}, {"paint-order", {"normal"}}, {"display", {"inline"}},
      {"visibility", {"visible"}}, {"mix-blend-mode", {"normal"}}, {"overflow", {"visible"}},
      {"fill-rule", {"nonzero"}}, {"text-anchor", {"start"}}, {"font-style", {"normal"}},
      {"font-variant", {"normal"}}, {"font-weight", {"normal", "400"}}, {"font-stretch", {"normal"}},
      {"letter-spacing", {"normal"}}, {"word-spacing", {"normal"}}, {"text-decoration", {"none"}},
      {"baseline-shift", {"baseline"}}, {"dominant-baseline", {"auto"}}, {"alignment-baseline", {"auto"}},
      {"direction", {"ltr"}}, {"unicode-bidi", {"normal"}}, {"writing-mode", {"horizontal-tb", "lr-tb", "lr"}},
      {"text-transform", {"none"}}, {"white-space", {"normal"}}, {"isolation", {"auto"}}};
  if (p == "opacity" || p == "fill-opacity" || p == "stroke-opacity") return number(1);
  if (p == "stroke-dashoffset") return number(0);
  const auto it = keywords.find(p);
  return it != keywords.end() && std::find(it->second.begin(), it->second.end(), v) != it->second.end();
}

bool cssSetsProperty(std::string_view css, std::string_view name) {
  // Every declaration counts, in a style attribute or in any rule of a
  // sheet: one restating the initial value must not hide a later one that
  // does not.
  size_t start = 0;
  while (start <= css.size()) {
    // Splitting at "}" as well keeps rules apart when the last declaration has no semicolon. In
    // "a{mask:none}b{mask:url(#m)}" the first piece is initial and the second makes the result
    // true.
    size_t end = css.find_first_of(";}", start);
    // With no separator left the piece runs to the end, and start then moves past the size, which
    // ends the loop.
    if (end == std::string_view::npos) end = css.size();
    std::string_view piece = css.substr(start, end - start);
    // Drops the selector, and any at-rule opening before it, so that the piece begins at the
    // property.
    if (const size_t open = piece.find_last_of('{'); open != std::string_view::npos) piece = piece.substr(open + 1);
    if (const size_t colon = piece.find(':'); colon != std::string_view::npos) {
      if (equalFold(base::TrimSpace(piece.substr(0, colon)), name) && !isInitialValue(name, piece.substr(colon + 1))) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

// Checks the fill and stroke declarations in a style attribute or a stylesheet and reports the
// first bad one. The callback can only answer true or false, so the error is kept outside it.
base::Status validateCSSPaint(std::string_view css) {
  std::optional<base::Error> err;
  eachDeclaration(css, [&](std::string_view prop, std::string_view value) {
    if (!equalFold(prop, "fill") && !equalFold(prop, "stroke")) return false;
    // Declarations are split at ";" alone, so "g{fill:red}" arrives here as "red}" and the rest of
    // the rule must be cut off.
    const size_t brace = value.find('}');
    if (brace != std::string_view::npos) value = value.substr(0, brace);
    if (auto st = validatePaint(value); !st) {
      err = st.error();
      return true;
    }
    return false;
  });
  if (err) return base::Unexpected(*err);
  return base::Ok();
}

// Expects lower-case text that the caller has already found to start with "rgb(" or "rgba(".
bool validRGBPaint(std::string_view l) {
  if (l.empty() || l.back() != ')') return false;
  const bool rgba = l.starts_with("rgba(");
  const size_t prefix = rgba ? 5 : 4;
  if (l.size() < prefix + 1) return false;
  std::string_view inner = l.substr(prefix, l.size() - prefix - 1);
  std::vector<std::string_view> parts;
  // Empty parts are kept: "rgb(1,,2)" has three parts and fails on the empty one, while "rgb(1 2
  // 3)" has one part and fails on the count.
  for (size_t start = 0;;) {
    const size_t comma = inner.find(',', start);
    parts.push_back(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() != (rgba ? 4u : 3u)) return false;
  // The three components are judged separately, so percentages and integers may be mixed.
  for (size_t i = 0; i < 3; ++i) {
    std::string_view p = base::TrimSpace(parts[i]);
    if (!p.empty() && p.back() == '%') {
      auto v = base::ParseFloat(p.substr(0, p.size() - 1));
      // Written as a negated range so that NaN, which fails both comparisons, is refused too.
      if (!v || !(*v >= 0 && *v <= 100)) return false;
    } else {
      // An unsigned decimal integer of at most 8 bits.
      if (p.empty() || p.size() > 3) return false;
      // With at most three digits the value stays at or below 999, so it cannot overflow before
      // the check against 255.
      int v = 0;
      for (char c : p) {
        if (!isDigit(c)) return false;
        v = v * 10 + (c - '0');
      }
      if (v > 255) return false;
    }
  }
  if (rgba) {
    auto a = base::ParseFloat(base::TrimSpace(parts[3]));
    if (!a || std::isnan(*a) || *a < 0 || *a > 1) return false;
  }
  return true;
}

// Runs from the cheapest test to the dearest: fixed words and patterns first, and a trial drawing
// only for a color name.
base::Status validatePaint(std::string_view value) {
  const std::string_view v = base::TrimSpace(value);
  // Comes first so that a huge value is not matched, lower-cased or copied into the probe
  // document.
  if (v.size() > kMaxPaintValueBytes) return base::Unexpected(refuse("SVG paint value is too long"));
  if (v == "none") return base::Ok();
  const svgTables& t = tables();
  const re2::StringPiece av(v.data(), v.size());
  // The sizes include the "#", so three, six or eight digits are accepted.
  if (RE2::FullMatch(av, t.svgHexPaintPattern) && (v.size() == 4 || v.size() == 7 || v.size() == 9)) {
    return base::Ok();
  }
  const std::string l = base::ToLower(v);
  if ((l.starts_with("rgb(") || l.starts_with("rgba(")) && validRGBPaint(l)) return base::Ok();
  // The reader draws both as SVG says: nothing, and the `color` property's
  // value (black unless set).
  if (l == "transparent" || l == "currentcolor") return base::Ok();
  // The value is pasted into the probe markup unescaped, so it has to match the name pattern
  // first. "inherit" looks like a name but has no color of its own to probe.
  if (RE2::FullMatch(av, t.svgNamedPaintPattern) && l != "inherit") {
    // The name is judged by the reader that will draw it: it answers opaque
    // black for a name it does not know.
    const std::string probe = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1" fill=")" +
                              std::string(v) + R"("/></svg>)";
    canvas::SVGResult r = parseCanvas(probe);
    if (!r.err && r.canvas) {
      paintProbe p;
      r.canvas->RenderTo(p);
      // Opaque black may mean an unknown name, so it is accepted only when the value itself is
      // "black" in any letter case. If nothing was painted, the name is refused as well.
      if (p.seen && (p.color != canvas::RGBA{0, 0, 0, 255} || l == "black")) return base::Ok();
    }
  }
  return base::Unexpected(refuse(kBadPaint));
}

// A failure caught by the guard is turned into a result with an error and no canvas, so callers
// have one form of failure to test.
canvas::SVGResult parseCanvas(std::string_view document) {
  auto r = base::Guard("svg reader", [&] { return std::make_shared<canvas::SVGResult>(canvas::ParseSVG(document)); });
  if (!r) return canvas::SVGResult{std::nullopt, base::Error("SVG parser rejected the artwork")};
  return std::move(**r);
}

// ---- the pass -----------------------------------------------------------------------------------------

namespace {

// What the pass remembers between tokens. Depths are recorded after the start tag has been
// counted, so an end tag must be compared with them before depth goes down.
struct scan {
  int depth = 0;
  int skipDepth = 0;  // depth of the editor metadata being passed over, or 0
  // Depth of the outermost open text element, or 0 outside text. Nested tspans do not change it.
  int textDepth = 0;
  bool rootSeen = false;
  // Byte offset just past the root's start tag, from which normalizeViewBox searches back for the
  // tag.
  size_t rootEnd = 0;
  // Unset when the root has no viewBox, which is different from an empty one: the first is
  // accepted, the second refused.
  std::optional<std::string> viewBox;
  bool inDefs = false;
  // Includes text and tspan elements as well as drawn shapes.
  int shapes = 0;
  int64_t textChars = 0;
  int64_t pathCommands = 0;
};

// Namespaces of editor bookkeeping: page setup, layers, licence records.
bool editorNamespace(std::string_view ns) {
  static constexpr std::string_view kEditor[] = {
      "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd",
      "http://inkscape.sourceforge.net/DTD/sodipodi-0.dtd",
      "http://www.inkscape.org/namespaces/inkscape",
      "http://www.w3.org/1999/02/22-rdf-syntax-ns#",
      "http://creativecommons.org/ns#",
      "http://web.resource.org/cc/",
      "http://purl.org/dc/elements/1.1/",
      "http://purl.org/dc/terms/",
      "http://ns.adobe.com/AdobeIllustrator/10.0/",
      "http://ns.adobe.com/AdobeSVGViewerExtensions/3.0/",
      "http://ns.adobe.com/Extensibility/1.0/",
      "http://ns.adobe.com/Graphs/1.0/",
      "http://ns.adobe.com/SaveForWeb/1.0/",
      "http://ns.adobe.com/Variables/1.0/",
      "http://ns.adobe.com/ImageReplacement/1.0/",
      "http://ns.adobe.com/xap/1.0/"};
  return std::find(std::begin(kEditor), std::end(kEditor), ns) != std::end(kEditor);
}

// Editor metadata draws nothing: the metadata element, and elements in an
// editor's namespace, are passed over with everything inside them.
bool editorMetadata(const XMLToken& t) {
  if (t.Name.Local == "metadata" && (t.Name.Space.empty() || t.Name.Space == kSVGNamespace)) return true;
  return editorNamespace(t.Name.Space);
}

base::Status checkPaintAttr(std::string_view v) {
  // Tested before the general paint check so that a gradient reference gets its own sentence.
  if (lowerASCII(v).find("url(") != std::string::npos) return base::Unexpected(refuse(kGradient));
  return validatePaint(v);
}

// Checks one start tag. The order of the tests decides which sentence the user sees when several
// apply, and offset is the reader's position after the tag.
base::Status startElement(scan& s, const XMLToken& t, size_t offset) {
  const svgTables& tb = tables();
  const std::string& n = t.Name.Local;
  const std::string& ns = t.Name.Space;
  // Counted before any return, also for skipped elements, because each end tag takes one off.
  s.depth++;
  // Refused here, at the depth where the drawing's reader stops, before the
  // later passes spend time and memory on the rest of a deep document.
  if (s.depth > static_cast<int>(canvas::kMaxSVGDepth)) {
    return base::Unexpected(base::Errorf("SVG elements nested more than %d levels deep", canvas::kMaxSVGDepth));
  }
  // Inside editor metadata nothing but the depth is tracked, though the nesting limit above still
  // holds there.
  if (s.skipDepth > 0) return base::Ok();
  // Requires a root first, so a document whose outermost element is metadata is refused as having
  // no SVG root.
  if (s.rootSeen && editorMetadata(t)) {
    s.skipDepth = s.depth;
    return base::Ok();
  }
  if (n == "text" && s.textDepth == 0) s.textDepth = s.depth;
  if (!s.rootSeen) {
    s.rootEnd = offset;
    if (n != "svg" || (!ns.empty() && ns != kSVGNamespace)) return base::Unexpected(refuse(kNoRoot));
    s.rootSeen = true;
  } else if (n == "svg") {
    return base::Unexpected(refuse("nested SVG viewports must be flattened before import"));
  }
  if (!tb.svgAllowedElements.contains(n)) {
    return base::Unexpected(refuse("SVG <" + n + "> is not editable as a path; convert it to paths first"));
  }
  // Tested before the flag is set below, so the defs element itself passes while one nested inside
  // it is refused. That is why a plain flag is enough and no depth is needed.
  if (s.inDefs && n != "style") {
    return base::Unexpected(
        refuse("SVG <defs> may contain only inline <style> for editable import; flatten other definitions first"));
  }
  if (n == "defs") s.inDefs = true;
  if (!ns.empty() && ns != kSVGNamespace) return base::Unexpected(refuse("SVG contains an unsupported XML namespace"));
  if (tb.svgShapeElements.contains(n) || n == "text" || n == "tspan") {
    // Incremented before the comparison, so exactly kMaxShapes elements still pass.
    if (++s.shapes > kMaxShapes) return base::Unexpected(base::Errorf("SVG exceeds the %d shape limit", kMaxShapes));
  }
  if (n == "rect") {
    std::string_view rx, ry;
    for (const XMLAttr& a : t.Attr) {
      if (a.Name.Local == "rx") rx = base::TrimSpace(a.Value);
      if (a.Name.Local == "ry") ry = base::TrimSpace(a.Value);
    }
    // The radii are compared as trimmed text, so "5" and "5.0" count as unequal. Equal percentages
    // are refused too, because rx is taken from the width and ry from the height: 10% of a 200 by
    // 100 viewport gives 20 and 10.
    if (!rx.empty() && !ry.empty() && (rx != ry || rx.find('%') != std::string_view::npos)) {
      return base::Unexpected(refuse(
          "SVG rectangles with unequal rx and ry corner radii must be converted to paths before import"));
    }
  }
  for (const XMLAttr& attr : t.Attr) {
    if (editorNamespace(attr.Name.Space)) continue;
    // Uses the local name alone, so a prefixed attribute such as xlink:href is checked like a
    // plain href.
    const std::string a = lowerASCII(attr.Name.Local);
    const std::string& v = attr.Value;
    if (a == "d" && n == "path") s.pathCommands += svgPathCommandCount(v);
    if (a == "points" && (n == "polygon" || n == "polyline")) {
      // Two numbers make a point, rounded up, and a polygon adds its closing line: "0,0 10,0
      // 10,10" counts as 3 + 1 = 4 for a polygon and 3 for a polyline.
      s.pathCommands += (svgPathNumberCount(v) + 1) / 2 + (n == "polygon" ? 1 : 0);
    }
    if (s.pathCommands > kMaxPathCommands) {
      return base::Unexpected(base::Errorf("SVG exceeds the %d path-command limit", kMaxPathCommands));
    }
    const std::string lv = base::ToLower(v);
    // The length test lets an attribute named just "on" through; a longer name starting with "on"
    // is taken for an event handler.
    if (a == "href" || (a.size() > 2 && a.starts_with("on"))) {
      return base::Unexpected(refuse("SVG links and event handlers are unsupported; embed and outline artwork first"));
    }
    // The name is matched in any letter case and the first one is kept. It can only be the root's,
    // since a nested svg has been refused above.
    if (a == "viewbox" && n == "svg" && !s.viewBox) s.viewBox = v;
    if ((a == "fill-rule" && !isInitialValue(a, v)) || (a == "style" && cssSetsProperty(v, "fill-rule"))) {
      return base::Unexpected(refuse(kFillRule));
    }
    // Refused whatever the value, because mere presence is tested; the presentation attribute is
    // not stopped here.
    if (a == "style" && cssHasProperty(v, "stroke-miterlimit")) {
      return base::Unexpected(refuse("SVG inline stroke-miterlimit must use a presentation attribute for editable import"));
    }
    for (const std::string& p : tb.svgUnsupportedProperties) {
      if ((a == p && !isInitialValue(p, v)) || (a == "style" && cssSetsProperty(v, p))) {
        return base::Unexpected(refuse(unsupportedProperty(p)));
      }
    }
    if (a == "fill" || a == "stroke") {
      if (auto st = checkPaintAttr(v); !st) return st;
    }
    if (a == "style") {
      // Looks at the whole style text, so a reference in any property is refused, not just one in
      // fill or stroke.
      if (lv.find("url(") != std::string::npos) return base::Unexpected(refuse(kGradient));
      if (auto st = validateCSSPaint(v); !st) return st;
    }
  }
  return base::Ok();
}

// Runs on character data anywhere outside editor metadata, so drawn text passes through the same
// CSS checks as a stylesheet.
base::Status charData(scan& s, const std::string& text) {
  const svgTables& tb = tables();
  if (s.textDepth > 0) {
    // Counts characters as they stand in the document, before any white space is collapsed, and
    // adds them up over all text elements.
    s.textChars += static_cast<int64_t>(runeCount(text));
    if (s.textChars > kMaxTextCharacters) {
      return base::Unexpected(base::Errorf("SVG exceeds the %d text-character limit", kMaxTextCharacters));
    }
  }
  const std::string l = base::ToLower(text);
  if (l.find("@import") != std::string::npos) {
    return base::Unexpected(refuse("SVG external CSS imports are unsupported; inline the artwork styles first"));
  }
  for (const std::string& p : tb.svgUnsupportedProperties) {
    if (cssSetsProperty(text, p)) return base::Unexpected(refuse(unsupportedProperty(p)));
  }
  if (l.find("url(") != std::string::npos) return base::Unexpected(refuse(kGradient));
  if (auto st = validateCSSPaint(text); !st) return st;
  if (cssSetsProperty(text, "fill-rule")) return base::Unexpected(refuse(kFillRule));
  if (cssHasProperty(text, "stroke-miterlimit")) {
    return base::Unexpected(
        refuse("SVG stylesheet stroke-miterlimit must be flattened to presentation attributes before import"));
  }
  return base::Ok();
}

// The root viewBox written as "%g %g %g %g", every other byte kept.
base::Result<std::string> normalizeViewBox(std::string_view doc, const scan& s) {
  std::vector<std::string_view> fields;
  // The caller must have checked that viewBox is set.
  const std::string_view vb = *s.viewBox;
  size_t i = 0;
  // A run of separators counts as one, so "0,,0 10 10" still gives four fields.
  while (i < vb.size()) {
    while (i < vb.size() && isViewBoxSeparator(vb[i])) ++i;
    const size_t start = i;
    while (i < vb.size() && !isViewBoxSeparator(vb[i])) ++i;
    if (i > start) fields.push_back(vb.substr(start, i - start));
  }
  if (fields.size() != 4) return base::Unexpected(refuse("SVG viewBox must contain four numbers"));
  double nums[4];
  for (size_t k = 0; k < 4; ++k) {
    auto v = base::ParseFloat(fields[k]);
    // A number that parses to infinity or NaN is refused here, before the size check, which
    // infinity would pass.
    if (!v || !std::isfinite(*v)) return base::Unexpected(refuse("SVG viewBox contains an invalid number"));
    nums[k] = *v;
  }
  if (nums[2] <= 0 || nums[3] <= 0) return base::Unexpected(refuse("SVG viewBox width and height must be positive"));
  // XML does not allow a raw "<" inside an attribute value, so the last one before the end of the
  // tag is the one that opens it.
  const size_t lt = doc.substr(0, s.rootEnd).rfind('<');
  if (lt == std::string_view::npos) return base::Unexpected(refuse("invalid SVG root element"));
  const std::string_view tag = doc.substr(lt, s.rootEnd - lt);
  // The stored value has lost its place in the document, so the attribute is searched for again in
  // the raw tag to learn which bytes to replace.
  auto m = matchInTag(tables().svgViewBoxPattern, tag, 2);
  if (!m) return base::Unexpected(refuse("cannot read SVG viewBox"));
  // The group that took part in the match has a non-null pointer, even when its text is empty.
  const std::string_view value = (*m)[1].data() != nullptr ? (*m)[1] : (*m)[2];
  // Works because the tag and the match are views into doc, so the pointer difference is a byte
  // offset.
  const size_t at = static_cast<size_t>(value.data() - doc.data());
  std::string out;
  out.reserve(doc.size() + 32);
  out.append(doc.substr(0, at));
  // A value such as "0,0,24 24" becomes "0 0 24 24", with the quotes around it left in place.
  out += base::FormatFloatV(nums[0]) + " " + base::FormatFloatV(nums[1]) + " " + base::FormatFloatV(nums[2]) + " " +
         base::FormatFloatV(nums[3]);
  out.append(doc.substr(at + value.size()));
  return out;
}

}  // namespace

// Returns the document to convert, or the first refusal met. The text is unchanged unless the root
// has a viewBox.
base::Result<std::string> preflight(std::string_view document) {
  scan s;
  XMLTokenReader r(document);
  for (;;) {
    auto next = r.Next();
    if (!next) return base::Unexpected(base::Errorf("invalid SVG XML: %w", next.error()));
    // An empty token marks the end of the document, as opposed to an error.
    if (!*next) break;
    const XMLToken& t = **next;
    switch (t.Kind) {
      case XMLTokenKind::StartElement:
        // The offset has to be read now, while the reader still stands just after this tag.
        if (auto st = startElement(s, t, r.InputOffset()); !st) return base::Unexpected(st.error());
        break;
      case XMLTokenKind::EndElement:
        // The end tag at the recorded depth closes the skipped element and checking resumes after
        // it. Text and defs state is left alone, since skipped start tags did not touch it.
        if (s.skipDepth > 0) {
          if (s.depth == s.skipDepth) s.skipDepth = 0;
          s.depth--;
          break;
        }
        // Compared before the decrement, so the state ends at the tag that opened it and not at a
        // tspan inside.
        if (s.depth == s.textDepth) s.textDepth = 0;
        if (t.Name.Local == "defs") s.inDefs = false;
        s.depth--;
        break;
      case XMLTokenKind::CharData:
        if (s.skipDepth > 0) break;
        if (auto st = charData(s, t.Data); !st) return base::Unexpected(st.error());
        break;
      case XMLTokenKind::Declaration:
        // A document type that only names its external identifier, as
        // editors write it, declares nothing; an internal subset may
        // declare entities and stays refused.
        if (!t.InternalSubset) break;
        return base::Unexpected(refuse("SVG document declarations are unsupported"));
      case XMLTokenKind::ProcInst:
        // The XML declaration arrives as a processing instruction with the target "xml" and is
        // allowed. Others, such as xml-stylesheet, are refused.
        if (equalFold(t.Target, "xml")) break;
        return base::Unexpected(refuse("SVG processing instructions are unsupported; inline external styles first"));
      case XMLTokenKind::Comment:
        break;
    }
  }
  // Reached with no root when the input holds no element at all, for example when it is empty or
  // just a comment.
  if (!s.rootSeen) return base::Unexpected(refuse(kNoRoot));
  if (!s.viewBox) return std::string(document);
  // Done after the loop, so the rewrite happens only for a document that has passed every check to
  // its end.
  return normalizeViewBox(document, s);
}

}  // namespace folivant::svgimport
