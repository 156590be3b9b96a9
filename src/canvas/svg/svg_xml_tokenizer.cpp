/*
 * Cuts markup into tokens without copying or building a tree, then turns byte offsets into
 * readable positions. Next() picks the construct from the characters at pos_; a start tag sets
 * inTag_, which sends later calls to startTagBody() for attributes until the tag closes. Input
 * counts only up to the first NUL, and every path that reaches that cut goes through end(), which
 * latches the error. Locate() is independent of the tokenizer state and rescans the input from the
 * start on each call.
 */
#include "canvas/svg/svg_xml_tokenizer.h"

#include <algorithm>

#include "base/error.h"
#include "base/fmt.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace folivant::canvas {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every byte from 0x80 up is accepted, so names beginning with a non-ASCII UTF-8 character work
// without decoding.
bool isNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

}  // namespace

XMLTokenizer::XMLTokenizer(std::string_view input) : in_(input) {
  // Without a NUL, find gives npos, the largest size_t, and min falls back to the full size.
  end_ = std::min(input.find('\0'), input.size());
}

size_t XMLTokenizer::find(std::string_view what, size_t from) const {
  // Searching the shortened view keeps a delimiter beyond the NUL from being found, and clamping
  // from avoids looking past the end.
  const size_t at = in_.substr(0, end_).find(what, std::min(from, end_));
  return at;
}

XMLToken XMLTokenizer::end() {
  // Once set, done_ makes Next() return at once, so err_ and the offset stay as they are here.
  // Moving pos_ to end_ makes Offset() point at the NUL after a fault.
  done_ = true;
  inTag_ = false;
  text_ = {};
  attrVal_ = {};
  pos_ = end_;
  if (end_ < in_.size()) err_ = "unexpected NULL character";
  return XMLToken::Error;
}

XMLToken XMLTokenizer::Next() {
  if (done_) return XMLToken::Error;
  if (inTag_) return startTagBody();
  if (pos_ >= end_) return end();

  const size_t start = pos_;
  const std::string_view rest = in_.substr(pos_, end_ - pos_);
  // A construct that runs into the cut made by a NUL is the fault.
  const bool cut = end_ < in_.size();
  // Handles constructs that end in a fixed string: text_ gets the inside without delimiters, and
  // pos_ moves past the closer. Without a closer, the token runs to the end of the input.
  auto delimited = [&](size_t open, std::string_view close, XMLToken kind) {
    const size_t at = find(close, start + open);
    if (at == std::string_view::npos) {
      if (cut) return end();
      text_ = in_.substr(start + open, end_ - start - open);
      pos_ = end_;
      return kind;
    }
    text_ = in_.substr(start + open, at - start - open);
    pos_ = at + close.size();
    return kind;
  };

  if (rest.front() == '<' && rest.size() > 1) {
    // Comments and CDATA must be tested before the general "<!" case, which would otherwise take
    // them for declarations.
    if (rest.starts_with("<!--")) return delimited(4, "-->", XMLToken::Comment);
    if (rest.starts_with("<![CDATA[")) return delimited(9, "]]>", XMLToken::CDATA);
    if (rest.starts_with("<?")) {
      const XMLToken t = delimited(2, "?>", XMLToken::ProcInst);
      // The token is the whole instruction, so text_ is widened back to the opening "<?". After an
      // error it must stay empty, as end() left it.
      if (t != XMLToken::Error) text_ = in_.substr(start, pos_ - start);
      return t;
    }
    if (rest.starts_with("<!")) {
      // A declaration: up to the ">" outside brackets and quotes, so an
      // internal subset is swallowed whole and never interpreted.
      int depth = 0;
      char quote = 0;
      size_t i = start + 2;
      for (; i < end_; ++i) {
        const char c = in_[i];
        // Inside quotes only the matching quote matters, so the "]>" in an entity value such as
        // "]>" neither closes the subset nor ends the declaration.
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++depth;
        } else if (c == ']') {
          // Clamped at 0 so that a stray "]" cannot make the depth negative and hide the closing
          // ">".
          depth = std::max(0, depth - 1);
        } else if (c == '>' && depth == 0) {
          break;
        }
      }
      if (i >= end_) {
        if (cut) return end();
        text_ = in_.substr(start, end_ - start);
        pos_ = end_;
        return XMLToken::DOCTYPE;
      }
      pos_ = i + 1;
      text_ = in_.substr(start, pos_ - start);
      return XMLToken::DOCTYPE;
    }
    if (rest[1] == '/') {
      const size_t gt = find(">", start + 2);
      if (gt == std::string_view::npos && cut) return end();
      // An end tag without ">" takes the rest of the input as its name, and surrounding space is
      // trimmed, so "</ g >" gives "g".
      const size_t stop = gt == std::string_view::npos ? end_ : gt;
      std::string_view name = in_.substr(start + 2, stop - start - 2);
      while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
      while (!name.empty() && isSpace(name.front())) name.remove_prefix(1);
      text_ = name;
      pos_ = gt == std::string_view::npos ? end_ : gt + 1;
      return XMLToken::EndTag;
    }
    if (isNameStart(rest[1])) {
      size_t i = start + 1;
      while (i < end_ && !isSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '<') ++i;
      text_ = in_.substr(start + 1, i - start - 1);
      pos_ = i;
      // Only the name is consumed here. The rest of the tag, even a bare ">", is reported by later
      // calls.
      inTag_ = true;
      return XMLToken::StartTag;
    }
  }
  // Text: up to the next "<" (a "<" that opens nothing is text too).
  size_t lt = find("<", start + 1);
  // The search begins one past start, so a "<" that opens nothing is consumed and progress is
  // certain: "a < b" gives "a " and "< b". Text that runs into a NUL is not handed out; the error
  // takes its place.
  if (lt == std::string_view::npos) {
    if (cut) return end();
    lt = end_;
  }
  text_ = in_.substr(start, lt - start);
  pos_ = lt;
  return XMLToken::Text;
}

// Returns one attribute or the close of the tag per call. Stray slashes and equals signs are
// skipped inside the loop, and input that ends within the tag gives an Error token.
XMLToken XMLTokenizer::startTagBody() {
  attrVal_ = {};
  while (true) {
    while (pos_ < end_ && isSpace(in_[pos_])) ++pos_;
    if (pos_ >= end_) return end();
    const char c = in_[pos_];
    if (c == '>') {
      ++pos_;
      inTag_ = false;
      text_ = {};
      return XMLToken::StartTagClose;
    }
    if (c == '/') {
      if (pos_ + 1 < end_ && in_[pos_ + 1] == '>') {
        pos_ += 2;
        inTag_ = false;
        text_ = {};
        return XMLToken::StartTagCloseVoid;
      }
      ++pos_;
      continue;
    }
    if (c == '<') {
      // A tag left open: end it here and let the "<" start the next token.
      inTag_ = false;
      text_ = {};
      return XMLToken::StartTagClose;
    }
    const size_t nameStart = pos_;
    while (pos_ < end_ && !isSpace(in_[pos_]) && in_[pos_] != '=' && in_[pos_] != '>' &&
           in_[pos_] != '/' && in_[pos_] != '<') {
      ++pos_;
    }
    // The other stop characters were handled above, so only "=" can leave the name empty. Without
    // this step the loop would never advance.
    if (pos_ == nameStart) {  // a stray "="
      ++pos_;
      continue;
    }
    text_ = in_.substr(nameStart, pos_ - nameStart);
    size_t i = pos_;
    while (i < end_ && isSpace(in_[i])) ++i;
    // i looks ahead for "=" while pos_ stays at the end of the name, so a bare attribute such as
    // "flag" gets an empty value and what follows is read by the next call.
    if (i >= end_ || in_[i] != '=') return XMLToken::Attribute;
    ++i;
    while (i < end_ && isSpace(in_[i])) ++i;
    if (i >= end_) {
      pos_ = i;
      return XMLToken::Attribute;
    }
    const size_t valStart = i;
    if (in_[i] == '"' || in_[i] == '\'') {
      const size_t close = find(std::string_view(&in_[i], 1), i + 1);
      if (close == std::string_view::npos) {
        if (end_ < in_.size()) return end();
        i = end_;
      } else {
        i = close + 1;
      }
    } else {
      // An unquoted value stops at "/" only when ">" follows, so "x=a/b" keeps its slash while
      // "x=1/>" still closes the tag.
      while (i < end_ && !isSpace(in_[i]) && in_[i] != '>' &&
             !(in_[i] == '/' && i + 1 < end_ && in_[i + 1] == '>')) {
        ++i;
      }
    }
    attrVal_ = in_.substr(valStart, i - valStart);
    pos_ = i;
    return XMLToken::Attribute;
  }
}

// ---- positions -------------------------------------------------------------------

namespace {

// Graphic characters: the printable categories plus the space separators (Zs).
bool isGraphic(char32_t r) {
  if (base::IsPrint(r)) return true;
  return r == 0x00A0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

// The length of the line break at s[i], 0 when there is none.
size_t lineBreak(std::string_view s, size_t i) {
  if (s[i] == '\n') return 1;
  // CR LF counts as a single break of two bytes; taken separately, each such line end would add
  // two lines.
  if (s[i] == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  if (static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() &&
      static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
    // These three bytes are the UTF-8 forms of U+2028 and U+2029, the line and paragraph
    // separators.
    return 3;
  }
  return 0;
}

}  // namespace

SourcePosition Locate(std::string_view input, size_t off) {
  // An offset past the end is treated as the end, which gives a column one past the last
  // character.
  off = std::min(off, input.size());
  SourcePosition pos;
  size_t lineStart = 0;
  for (size_t i = 0; i < off;) {
    const size_t n = lineBreak(input, i);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i + n > off) break;  // the offset sits inside a CR LF pair
    i += n;
    lineStart = i;
    ++pos.line;
  }
  size_t lineEnd = lineStart;
  while (lineEnd < input.size() && lineBreak(input, lineEnd) == 0) ++lineEnd;

  std::u32string line;
  int column = 1;
  for (size_t i = lineStart; i < lineEnd;) {
    const base::DecodedRune d = base::DecodeRune(input, i);
    // Counts the code points that begin before off, so two-byte characters add one column each:
    // offset 4 in "ééx" is column 3.
    if (i < off) ++column;
    line.push_back(d.rune);
    i += d.size;
  }
  pos.column = column;

  // Long lines are cut around the column so the caret stays in view.
  const int len = static_cast<int>(line.size());
  std::u32string shown = line;
  std::string prefix, suffix;
  int caret = column;
  if (len > 60) {
    if (column <= 40) {
      shown = line.substr(0, 57);
      suffix = "...";
    } else if (column < len - 23) {
      // Shows 20 code points before the column, the column itself and 20 after. The caret is then
      // fixed at 24: three dots, 20 characters and one.
      shown = line.substr(column - 20 - 1, 41);
      prefix = suffix = "...";
      caret = 3 + 20 + 1;
    } else {
      shown = line.substr(len - 44);
      prefix = "...";
      // Shifts the column by the part cut off and adds the dots: in a line of 100, column 91 lands
      // at 91 - 56 + 3 = 38.
      caret = column - (len - 44) + 3;
    }
  }
  std::string text;
  // Each replacement is one code point for one, so a tab shown as a middle dot does not shift the
  // caret count.
  for (char32_t r : shown) base::AppendRune(text, isGraphic(r) ? r : U'\u00B7');
  pos.context = base::Sprintf("%5d: %s%s%s\n", pos.line, prefix, text, suffix);
  // The number prefix takes 7 characters and the caret position counts from 1, hence caret - 1 + 7
  // spaces.
  pos.context.append(static_cast<size_t>(caret) + 6, ' ');
  pos.context += "^";
  return pos;
}

}  // namespace folivant::canvas
