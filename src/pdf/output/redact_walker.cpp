// The redaction walk of one content stream: its operator loop, by family
// of operators, with marked content followed; where an inline image ends;
// the counts it keeps; and the entry point.
#include "pdf/output/redact_walker.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/bytes.h"
#include "base/error.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/output/redact_walker_p.h"

namespace folivant::pdf::redact_internal {

// The whole token must be a number: "12" gives 12, while "12abc", an empty token or a value too
// large for a double gives 0, so a malformed operand never stops the walk.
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

// An operator missing from this set is not lost: run() gathers it like an operand and the next
// known operator writes it out ahead of itself. An operator has to be listed here before the walk
// can act on it.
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
// "n" is left out because it ends a path without painting, which pathOperator handles separately.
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

// The /MCID of a property dictionary token.
std::optional<int> mcidOf(const std::string& dict) {
  std::string_view inner(dict);
  // Guards the subtraction of the two bracket pairs below: a shorter token would make the length
  // wrap around.
  if (inner.size() < 4) return std::nullopt;
  std::vector<std::string> toks = tokenize(inner.substr(2, inner.size() - 4));
  for (size_t i = 0; i + 1 < toks.size(); ++i)
    if (toks[i] == "/MCID") return base::FloatToInt<int>(num(toks[i + 1]));  // none when no int holds it
  return std::nullopt;
}

// Drops /ActualText and /Alt from a property dictionary token.
std::string stripReplacementText(const std::string& dict) {
  // A token that is no dictionary comes back as it is. "<</MCID 3 /Alt (x)>>" becomes "<< /MCID 3
  // >>".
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

// Tokens gather in collected_ until a known operator arrives, which acts on them and writes what
// survives to out_. Operands are therefore read from the back: in "1 0 0 rg 5 6 m" the colour
// tokens still sit ahead of the point when "m" is handled.
base::Result<std::string> Walk::run() {
  std::vector<Token> tokens = tokenizeWithRanges(content_);
  if (tokens.empty()) return std::string(content_);
  const auto& known = knownOperators();
  size_t skipBefore = 0;  // tokens starting before this lie inside an inline image
  for (const Token& tok : tokens) {
    // The tokenizer also splits the bytes inside an inline image, and those tokens must not be
    // taken for operators.
    if (tok.Start < skipBefore) continue;
    const std::string& t = tok.Text;
    if (isInlineImageToken(t)) {
      std::optional<size_t> end = confirmInlineImageEnd(content_, tok.Start, w_.checkInline);
      // Without a confirmed end there is no telling where operators resume, so the walk fails
      // rather than guess.
      if (!end) return base::Unexpected(base::Error("an inline image has no end that matches its data"));
      skipBefore = *end;
      writeCollected();
      drawInlineImage(std::string(content_.substr(tok.Start, *end - tok.Start)));
      continue;
    }
    // Marked content is followed so that replacement texts of content that
    // lost something can be dropped.
    if ((t == "BDC" || t == "BMC" || t == "EMC") && pending_.empty()) {
      // Reached only while no path is pending. During path construction these operators are
      // gathered with the operands and stay among the path's tokens.
      markedContent(t);
      continue;
    }
    if (!known.count(t)) {
      collected_.push_back(t);
      continue;
    }
    applyOperator(t);
    collected_.clear();
  }
  // Trailing tokens with no known operator behind them are still written.
  writeCollected();
  // Sequences still open at the end of the stream get the check that EMC would have made.
  for (const MarkedContent& mc : marked_)
    if (mc.dictIndex >= 0 && removedCounter() > mc.removedBefore) dropReplacementText(mc);
  return join(out_);
}

// The removal counter is noted when a sequence opens and compared when it closes: 3 at BDC and 5
// at EMC means something inside was lost. The counter only needs to have grown, so a loss in a
// nested sequence counts for the enclosing ones too.
void Walk::markedContent(const std::string& t) {
  if (t == "EMC") {
    writeCollected();
    write(t);
    // An EMC with nothing open is written but changes no state.
    if (!marked_.empty()) {
      MarkedContent mc = marked_.back();
      marked_.pop_back();
      if (mc.dictIndex >= 0 && removedCounter() > mc.removedBefore) dropReplacementText(mc);
    }
    return;
  }
  MarkedContent mc;
  mc.removedBefore = removedCounter();
  // Both tests must come before writeCollected(), while the property operand is still the last
  // collected token.
  bool dict = t == "BDC" && !collected_.empty() && collected_.back().rfind("<<", 0) == 0;
  bool named = t == "BDC" && collected_.size() >= 2 && collected_.back().rfind("/", 0) == 0;
  writeCollected();
  // The operand was written last, so it is the final entry of out_. The index is used again at
  // EMC, so entries already in out_ must keep their positions until then.
  if (dict || named) mc.dictIndex = static_cast<long>(out_.size()) - 1;
  mc.named = named;
  if (dict) mc.mcid = mcidOf(out_.back());
  write(t);
  marked_.push_back(mc);
}

// One of the known operators, with its operands collected.
void Walk::applyOperator(const std::string& t) {
  // Each family returns false, having written nothing, when the operator is not its own, so the
  // next one can try.
  if (graphicsStateOperator(t) || pathOperator(t) || textStateOperator(t)) return;
  showOperator(t);
}

bool Walk::graphicsStateOperator(const std::string& t) {
  const size_t n = collected_.size();
  if (t == "q") {
    // The saved state holds the text state along with the CTM, so Q also brings back the font and
    // spacing.
    stack_.push_back(gs_);
  } else if (t == "Q") {
    if (!stack_.empty()) {
      gs_ = stack_.back();
      stack_.pop_back();
    }
  } else if (t == "cm") {
    // The new matrix applies first, then the old one: under a CTM that scales by 2, a translation
    // by 10 moves the origin by 20. With too few operands the state stays, yet the tokens are
    // still written.
    if (n >= 6) gs_.ctm = multiplyMatrix({arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)}, gs_.ctm);
  } else {
    return false;
  }
  writeCollected();
  write(t);
  return true;
}

// Path construction gathers the path until it is painted, clipped or
// ended, keeping the bounds of its points in device space.
bool Walk::pathOperator(const std::string& t) {
  const size_t n = collected_.size();
  if (t == "m" || t == "l") {
    if (n >= 2) addPoint(arg(2), arg(1));
    pending_.insert(pending_.end(), collected_.begin(), collected_.end());
    pending_.push_back(t);
  } else if (t == "c" || t == "v" || t == "y") {
    // Control points count as well: a Bézier curve lies within the hull of its points, so the
    // bounds may be too large but never too small. The start point was added by the operator
    // before.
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
    // Nothing is painted here, so the path is written whole without looking at the regions.
    writeAll(pending_);
    write(t);
    pending_.clear();
    clipPath_.clear();
    resetBox();
  } else if (t == "W" || t == "W*") {
    pending_.insert(pending_.end(), collected_.begin(), collected_.end());
    writeAll(pending_);
    write(t);
    // The path has already been written for the clip, but a paint operator may follow, as in "0 0
    // 10 10 re W f". Its tokens are kept here and the bounds are not reset, so that paintPath
    // still knows the shape.
    clipPath_ = pending_;
    pending_.clear();
  } else {
    return false;
  }
  return true;
}

// These operators are written unchanged, and the state is only tracked so that shown glyphs can be
// placed. Letting it drift from what is written would measure text in the wrong spot.
bool Walk::textStateOperator(const std::string& t) {
  const size_t n = collected_.size();
  TextState& ts = gs_.ts;
  if (t == "BT") {
    ts.tm = ts.tlm = kIdentity;
  } else if (t == "ET") {
  } else if (t == "Tf") {
    if (n >= 2) {
      std::string f = collected_[n - 2];
      // The font is kept by its name without the slash.
      if (!f.empty() && f[0] == '/') f.erase(0, 1);
      ts.fontName = f;
      ts.fontSize = arg(1);
    }
  } else if (t == "Tc" || t == "Tw" || t == "TL" || t == "Ts" || t == "Tz" || t == "Tr") {
    if (n >= 1) {
      // Tz comes in percent, so 80 is kept as 0.8.
      double v = arg(1);
      if (t == "Tc") ts.charSpace = v;
      else if (t == "Tw") ts.wordSpace = v;
      else if (t == "TL") ts.leading = v;
      else if (t == "Ts") ts.rise = v;
      else if (t == "Tz") ts.horizScale = v / 100;
      else if (auto mode = base::FloatToInt<int>(v)) ts.renderMode = *mode;  // no mode is that large
    }
  } else if (t == "Tm") {
    if (n >= 6) ts.tm = ts.tlm = {arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)};
  } else if (t == "Td" || t == "TD") {
    if (n >= 2) {
      // "0 -14 TD" sets the leading to 14, so a later T* moves down by another 14.
      if (t == "TD") ts.leading = -arg(1);
      translateLine(arg(2), arg(1));
    }
  } else if (t == "T*") {
    translateLine(0, -ts.leading);
  } else {
    return false;
  }
  writeCollected();
  write(t);
  return true;
}

// The operators that show text or draw: what lies under a region goes.
bool Walk::showOperator(const std::string& t) {
  const size_t n = collected_.size();
  TextState& ts = gs_.ts;
  if (t == "Tj" || t == "TJ" || t == "Do") {
    if (n >= 1) {
      // Everything ahead of the last operand is written, such as a pending colour change, while
      // the operand itself is left to the show or draw method. It is read from collected_ after
      // this call, which must therefore leave the tokens in place.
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
        // A shading clipped this way counts as a path even if no region really touches it, as its
        // extent is unknown.
        ++w_.stats->paths;
        constexpr double kFar = 1e7;
        replayClipped({collected_[n - 1], "sh"}, "", subtractRegions(w_.regions, {-kFar, -kFar, kFar, kFar}));
      }
    }
  } else if (t == "'") {
    // The operator is split into T* and a plain show, so that the line still moves when the string
    // is shortened or dropped. The tracked line must move before showString measures the glyphs.
    translateLine(0, -ts.leading);
    writeCollectedAhead(n >= 1 ? 1 : 0);
    write("T*");
    if (n >= 1) showString(collected_[n - 1]);
  } else if (t == "\"") {
    if (n >= 3) {
      writeCollectedAhead(3);
      // The operands are word spacing, character spacing and string: 2 1 (Hi) " is written as "2
      // Tw 1 Tc T*" followed by the shown string. Both spacings must be set before the string is
      // measured.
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
  } else {
    return false;
  }
  return true;
}

}  // namespace folivant::pdf::redact_internal

namespace folivant::pdf {

// Counts the removal under the resource name and in the image total, whatever kind of XObject it
// was.
void redactStats::removeXObject(const std::string& name) {
  ++removedXObjects[name];
  ++images;
}

void redactStats::warn(std::string text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
}

// In "BI /W 1 ID x EI" with start 0, ID is at 8, the data begins at 11 and EI is at 13, so the
// result is 15. The check is offered "x" first and then "x " with its space.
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
    // Keeps an "ID" inside a longer word, such as "/GRID", from ending the dictionary.
    if (!wsOrDelim(d[p - 1])) continue;
    if (p + 2 < n && !ws(d[p + 2])) continue;
    found = true;
    break;
  }
  if (!found) return std::nullopt;
  std::string_view dict = d.substr(start + 2, p - (start + 2));
  // Skips "ID" and the single white space behind it, capped for content that stops right there.
  size_t dataStart = std::min(n, p + 3);
  int tried = 0;
  for (size_t q = dataStart; q + 1 < n; ++q) {
    if (d[q] != 'E' || d[q + 1] != 'I') continue;
    if (q == 0 || !ws(d[q - 1])) continue;
    if (q + 2 < n && !wsOrDelim(d[q + 2])) continue;
    if (!check) return q + 2;
    // Binary data can hold many chance "EI"s, and each may cost a full decode, so the search gives
    // up at the 257th.
    if (++tried > kMaxInlineImageCandidates) return std::nullopt;
    // The white space ahead of EI may belong to binary data.
    std::string_view withSpace = d.substr(dataStart, q - dataStart);
    // With no data at all, q equals dataStart and there is no space to take off; subtracting one
    // would wrap around.
    std::string_view without = q > dataStart ? d.substr(dataStart, q - 1 - dataStart) : withSpace;
    if (check(dict, without) || check(dict, withSpace)) return q + 2;
  }
  return std::nullopt;
}

base::Result<std::string> redactContentStream(std::string_view content, const redactWalker& walker,
                                              const PDFMatrix& base) {
  // Stands in when the caller wants no counts, so the walk can use stats without a null check. The
  // walker is copied, which leaves the caller's own pointer untouched.
  redactStats local;
  redactWalker w = walker;
  if (!w.stats) w.stats = &local;
  redact_internal::Walk walk(content, w, base);
  return walk.run();
}

}  // namespace folivant::pdf
