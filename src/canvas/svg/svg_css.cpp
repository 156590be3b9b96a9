/*
 * Turns CSS text into rules and properties and decides whether a selector fits an SVG element.
 * CSSTokenizer cuts the text into tokens, CSSParser pulls them one at a time and hands out grammar
 * items, and ParseStyleSheet and ParseStyleAttribute collect those items. The parser keeps the
 * name and tokens of the current item in shared fields, so callers must copy them before asking
 * for the next one. BuildSelector turns prelude tokens into nodes, which AppliesTo later tests
 * against the stack of open elements. Selector forms it does not know are flagged as unsupported
 * and match nothing.
 */
#include "canvas/svg/svg_css.h"

#include <algorithm>

namespace folivant::canvas {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWS(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// Bytes from 0x80 up count as name characters, so UTF-8 names pass through whole without being
// decoded. The cast is needed because plain char may be signed, and such bytes would then be
// negative.
bool isNameStartChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStartChar(c) || isDigit(c) || c == '-'; }

// Changes only A to Z, whatever the locale, and leaves other bytes as they are.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Matches only characters without a token kind of their own; a comma or a colon has its own kind
// and is never a Delim.
bool isDelim(const CSSToken& t, char c) {
  return t.kind == CSSTokenKind::Delim && t.text.size() == 1 && t.text[0] == c;
}

// Token texts are views, so the space the parser inserts must come from storage that outlives
// every token.
constexpr std::string_view kSpace = " ";

}  // namespace

// ---- tokenizer --------------------------------------------------------------------

bool CSSTokenizer::identStartsAt(size_t i) const {
  // After a leading "-" a name needs a second "-", a name start or an escape, so "-x" and "--x"
  // are names while "-5" is not.
  if (i >= in_.size()) return false;
  if (in_[i] == '-') {
    ++i;
    if (i < in_.size() && (in_[i] == '-' || isNameStartChar(in_[i]))) return true;
  }
  if (i >= in_.size()) return false;
  if (isNameStartChar(in_[i])) return true;
  // A backslash before a newline, or at the very end, does not start an escape. skipName applies
  // the same test, so the two agree on what a name is.
  return in_[i] == '\\' && i + 1 < in_.size() && in_[i + 1] != '\n';
}

// Looks past one sign and needs a digit, or a point followed by a digit: "+.5" starts a number,
// while "+" or "." alone does not.
bool CSSTokenizer::numberStartsAt(size_t i) const {
  if (i < in_.size() && (in_[i] == '+' || in_[i] == '-')) ++i;
  if (i < in_.size() && isDigit(in_[i])) return true;
  return i + 1 < in_.size() && in_[i] == '.' && isDigit(in_[i + 1]);
}

size_t CSSTokenizer::skipEscape(size_t i) const {
  // i is at the backslash.
  ++i;
  if (i >= in_.size()) return i;
  // A hex escape takes up to six digits and one white space that ends it, so in "\41 b" the scan
  // stops at "b". The escape is only stepped over; the token text keeps it as written.
  if (isHex(in_[i])) {
    size_t n = 0;
    while (i < in_.size() && isHex(in_[i]) && n < 6) ++i, ++n;
    if (i < in_.size() && isWS(in_[i])) ++i;
    return i;
  }
  // Steps over one byte. If that byte begins a longer UTF-8 character, the bytes that follow are
  // name characters and skipName takes them.
  return i + 1;
}

// Does not check that a name may start at i; callers do that where it matters. A hash needs no
// such start, so "#1a" is taken whole.
size_t CSSTokenizer::skipName(size_t i) const {
  while (i < in_.size()) {
    if (isNameChar(in_[i])) {
      ++i;
    } else if (in_[i] == '\\' && i + 1 < in_.size() && in_[i + 1] != '\n') {
      i = skipEscape(i);
    } else {
      break;
    }
  }
  return i;
}

// The caller must have seen a number start at i, since the first character is read without a
// bounds check.
size_t CSSTokenizer::skipNumber(size_t i) const {
  if (in_[i] == '+' || in_[i] == '-') ++i;
  while (i < in_.size() && isDigit(in_[i])) ++i;
  // The point belongs to the number only when a digit follows, so "1." gives the number 1 and
  // leaves the point for the next token.
  if (i + 1 < in_.size() && in_[i] == '.' && isDigit(in_[i + 1])) {
    ++i;
    while (i < in_.size() && isDigit(in_[i])) ++i;
  }
  if (i < in_.size() && (in_[i] == 'e' || in_[i] == 'E')) {
    // The exponent is tried with a second index and kept only if it has a digit. In "2em" the "e"
    // is therefore left to become part of the unit, while "2e3" is one number.
    size_t j = i + 1;
    if (j < in_.size() && (in_[j] == '+' || in_[j] == '-')) ++j;
    if (j < in_.size() && isDigit(in_[j])) {
      while (j < in_.size() && isDigit(in_[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Tokens cover the input without gaps, each starting where the last one ended and taking at least
// one byte, so repeated calls reach the end. From then on each call gives EOF_.
CSSToken CSSTokenizer::Next() {
  if (pos_ >= in_.size()) return {CSSTokenKind::EOF_, {}};
  const size_t start = pos_;
  auto make = [&](CSSTokenKind k, size_t end) {
    pos_ = end;
    return CSSToken{k, in_.substr(start, end - start)};
  };
  const char c = in_[pos_];
  if (isWS(c)) {
    size_t i = pos_;
    while (i < in_.size() && isWS(in_[i])) ++i;
    return make(CSSTokenKind::Whitespace, i);
  }
  if (c == '/' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '*') {
    const size_t close = in_.find("*/", pos_ + 2);
    return make(CSSTokenKind::Comment, close == std::string_view::npos ? in_.size() : close + 2);
  }
  if (c == '"' || c == '\'') {
    size_t i = pos_ + 1;
    while (i < in_.size()) {
      if (in_[i] == c) return make(CSSTokenKind::String, i + 1);
      // The newline that breaks a string is not consumed and begins the next token.
      if (in_[i] == '\n') return make(CSSTokenKind::BadString, i);
      // Steps over an escaped character, so an escaped quote does not end the string. The index
      // may pass the end here, which is why the unclosed case returns in_.size() and not i.
      i += in_[i] == '\\' ? 2 : 1;
    }
    return make(CSSTokenKind::String, in_.size());
  }
  // Numbers are tested before names, so that "-5" and "+.5" are not split at their sign.
  if (isDigit(c) || ((c == '+' || c == '-' || c == '.') && numberStartsAt(pos_))) {
    size_t i = skipNumber(pos_);
    if (i < in_.size() && in_[i] == '%') return make(CSSTokenKind::Percentage, i + 1);
    if (identStartsAt(i)) return make(CSSTokenKind::Dimension, skipName(i));
    return make(CSSTokenKind::Number, i);
  }
  if (c == '<' && in_.substr(pos_).starts_with("<!--")) return make(CSSTokenKind::CDO, pos_ + 4);
  // Must come before the name test, because "--" also starts a name and would swallow the first
  // two characters of "-->".
  if (c == '-' && in_.substr(pos_).starts_with("-->")) return make(CSSTokenKind::CDC, pos_ + 3);
  if (identStartsAt(pos_)) {
    size_t i = skipName(pos_);
    if (i < in_.size() && in_[i] == '(') {
      if (lowerASCII(in_.substr(start, i - start)) == "url") {
        size_t j = i + 1;
        while (j < in_.size() && isWS(in_[j])) ++j;
        // An unquoted address is taken up to the first ")" as one token, so that a ";" or ":"
        // inside it does not end the declaration. With a quote the token is an ordinary Function
        // and the string follows as a token of its own.
        if (j >= in_.size() || (in_[j] != '"' && in_[j] != '\'')) {
          const size_t close = in_.find(')', j);
          if (close == std::string_view::npos) return make(CSSTokenKind::BadURL, in_.size());
          return make(CSSTokenKind::URL, close + 1);
        }
      }
      return make(CSSTokenKind::Function, i + 1);
    }
    return make(CSSTokenKind::Ident, i);
  }
  switch (c) {
    case '#':
      if (pos_ + 1 < in_.size() && (isNameChar(in_[pos_ + 1]) || in_[pos_ + 1] == '\\')) {
        return make(CSSTokenKind::Hash, skipName(pos_ + 1));
      }
      break;
    case '@':
      if (identStartsAt(pos_ + 1)) return make(CSSTokenKind::AtKeyword, skipName(pos_ + 1));
      break;
    case '(': return make(CSSTokenKind::LeftParen, pos_ + 1);
    case ')': return make(CSSTokenKind::RightParen, pos_ + 1);
    case '[': return make(CSSTokenKind::LeftBracket, pos_ + 1);
    case ']': return make(CSSTokenKind::RightBracket, pos_ + 1);
    case '{': return make(CSSTokenKind::LeftBrace, pos_ + 1);
    case '}': return make(CSSTokenKind::RightBrace, pos_ + 1);
    case ',': return make(CSSTokenKind::Comma, pos_ + 1);
    case ':': return make(CSSTokenKind::Colon, pos_ + 1);
    case ';': return make(CSSTokenKind::Semicolon, pos_ + 1);
    default: break;
  }
  return make(CSSTokenKind::Delim, pos_ + 1);
}

// ---- grammar ----------------------------------------------------------------------

CSSParser::CSSParser(std::string_view in, bool isInline) : tok_(in), inline_(isInline) {
  // blocks_ holds a letter for each open block: 'r' for a ruleset, 'a' for an at-rule that holds
  // rules and 'd' for any other at-rule. A style attribute has no braces, so it starts as if
  // already inside a ruleset.
  if (inline_) blocks_.push_back('r');
}

CSSToken CSSParser::take() {
  if (havePeek_) {
    havePeek_ = false;
    return peeked_;
  }
  CSSToken t = tok_.Next();
  // A comment becomes a space, so the grammar code never meets a Comment token.
  if (t.kind == CSSTokenKind::Comment) t = {CSSTokenKind::Whitespace, kSpace};
  return t;
}

CSSToken CSSParser::peek() {
  if (!havePeek_) {
    // havePeek_ must be set after the call, since take would otherwise hand back the old peeked_
    // token.
    peeked_ = take();
    havePeek_ = true;
  }
  return peeked_;
}

// Collects a value into tokens_ with its white space normalised: none at the ends or beside the
// characters in kTight, a single space elsewhere. "1px  solid , red" becomes "1px solid,red".
void CSSParser::readValue() {
  static constexpr std::string_view kTight = "!,/:=";
  auto tight = [](const CSSToken& t) {
    return t.kind == CSSTokenKind::Comma || t.kind == CSSTokenKind::Colon ||
           (t.kind == CSSTokenKind::Delim && t.text.size() == 1 &&
            kTight.find(t.text[0]) != std::string_view::npos);
  };
  int depth = 0;
  bool pendingWS = false;
  while (true) {
    const CSSToken t = peek();
    if (t.kind == CSSTokenKind::EOF_) return;
    // Only a ";" or "}" outside all brackets ends the value. The ";" is consumed, but the "}" is
    // left for Next, which needs it to close the block.
    if (depth == 0 && (t.kind == CSSTokenKind::Semicolon || t.kind == CSSTokenKind::RightBrace)) {
      if (t.kind == CSSTokenKind::Semicolon) take();
      return;
    }
    take();
    if (t.kind == CSSTokenKind::Whitespace) {
      pendingWS = true;
      continue;
    }
    if (t.kind == CSSTokenKind::Function || t.kind == CSSTokenKind::LeftParen ||
        t.kind == CSSTokenKind::LeftBracket || t.kind == CSSTokenKind::LeftBrace) {
      ++depth;
    } else if (t.kind == CSSTokenKind::RightParen || t.kind == CSSTokenKind::RightBracket ||
               t.kind == CSSTokenKind::RightBrace) {
      // A stray closing bracket must not push the depth below 0, or the test for ";" at depth 0
      // would miss the end of this value.
      depth = std::max(0, depth - 1);
    }
    if (pendingWS && !tokens_.empty() && !tight(t) && !tight(tokens_.back())) {
      tokens_.push_back({CSSTokenKind::Whitespace, kSpace});
    }
    pendingWS = false;
    tokens_.push_back(t);
  }
}

void CSSParser::skipBlock() {
  // Past the rest of a bad declaration: to its ";" or before the "}" that
  // closes the block it stands in.
  int depth = 0;
  while (true) {
    const CSSToken t = peek();
    if (t.kind == CSSTokenKind::EOF_) return;
    // The "}" stays unread, as in readValue, so that Next can pop the block.
    if (depth == 0 && t.kind == CSSTokenKind::RightBrace) return;
    take();
    if (depth == 0 && t.kind == CSSTokenKind::Semicolon) return;
    if (t.kind == CSSTokenKind::LeftBrace || t.kind == CSSTokenKind::LeftParen ||
        t.kind == CSSTokenKind::LeftBracket || t.kind == CSSTokenKind::Function) {
      ++depth;
    } else if (t.kind == CSSTokenKind::RightBrace || t.kind == CSSTokenKind::RightParen ||
               t.kind == CSSTokenKind::RightBracket) {
      depth = std::max(0, depth - 1);
    }
  }
}

CSSItem CSSParser::declaration(CSSToken first) {
  while (peek().kind == CSSTokenKind::Whitespace) take();
  if (peek().kind != CSSTokenKind::Colon) {
    // A name without a colon is dropped up to its end, and the declarations after it are still
    // read.
    skipBlock();
    return CSSItem::Error;  // the caller goes on to the next declaration
  }
  take();
  name_ = lowerASCII(first.text);
  // readValue only appends, so the tokens of the item before must go first.
  tokens_.clear();
  readValue();
  return CSSItem::Declaration;
}

// Reads one selector, not the whole list: "a, b {" gives QualifiedRule for "a" and BeginRuleset
// for "b". White space stays only where it separates two compounds, so "g > rect" yields three
// tokens and "g rect" yields a Whitespace token in the middle.
CSSItem CSSParser::prelude(CSSToken first) {
  tokens_.clear();
  bool pendingWS = false;
  auto combinator = [](const CSSToken& t) {
    return isDelim(t, '>') || isDelim(t, '+') || isDelim(t, '~');
  };
  CSSToken t = first;
  while (true) {
    switch (t.kind) {
      case CSSTokenKind::EOF_:
      case CSSTokenKind::RightBrace:
        // A prelude that ends without "{" stops the parse; after this Error, Next only returns
        // End.
        done_ = true;
        return CSSItem::Error;
      case CSSTokenKind::Comma:
        return CSSItem::QualifiedRule;
      case CSSTokenKind::LeftBrace:
        blocks_.push_back('r');
        return CSSItem::BeginRuleset;
      case CSSTokenKind::Whitespace:
        pendingWS = true;
        break;
      default:
        if (pendingWS && !tokens_.empty() && !combinator(t) && !combinator(tokens_.back())) {
          tokens_.push_back({CSSTokenKind::Whitespace, kSpace});
        }
        pendingWS = false;
        tokens_.push_back(t);
        break;
    }
    t = take();
  }
}

CSSItem CSSParser::Next() {
  if (done_) return CSSItem::End;
  while (true) {
    const CSSToken t = take();
    const char top = blocks_.empty() ? 0 : blocks_.back();
    if (t.kind == CSSTokenKind::EOF_) {
      // Blocks still open at the end of the input are closed one per call, innermost first, so an
      // unclosed last ruleset still gets its EndRuleset. A style attribute's block was never
      // opened by its text, so it goes straight to End.
      if (blocks_.empty() || inline_) {
        done_ = true;
        return CSSItem::End;
      }
      blocks_.pop_back();
      return top == 'r' ? CSSItem::EndRuleset : CSSItem::EndAtRule;
    }
    if (t.kind == CSSTokenKind::Whitespace || t.kind == CSSTokenKind::Semicolon ||
        t.kind == CSSTokenKind::CDO || t.kind == CSSTokenKind::CDC) {
      continue;
    }
    if (top == 'r' || top == 'd') {
      if (t.kind == CSSTokenKind::RightBrace) {
        // A style attribute has no block for "}" to close. Popping here would remove the 'r' that
        // the constructor put there, and the rest would be read as rules.
        if (inline_) continue;
        blocks_.pop_back();
        return top == 'r' ? CSSItem::EndRuleset : CSSItem::EndAtRule;
      }
      if (t.kind != CSSTokenKind::Ident) {
        skipBlock();
        continue;
      }
      const CSSItem item = declaration(t);
      // Declarations in a 'd' block, such as @font-face, are read to get past them but not
      // reported. A failed declaration is passed over in the same way.
      if (item != CSSItem::Declaration || top == 'd') continue;
      return item;
    }
    // Rule level: the sheet itself or an at-rule block holding rules.
    if (t.kind == CSSTokenKind::RightBrace) {
      if (top == 'a') {
        blocks_.pop_back();
        return CSSItem::EndAtRule;
      }
      // No block is open at this point, so a "}" here ends the parse.
      done_ = true;
      return CSSItem::Error;
    }
    if (t.kind == CSSTokenKind::AtKeyword) {
      name_ = lowerASCII(t.text.substr(1));
      tokens_.clear();
      while (true) {
        const CSSToken u = take();
        // An at-rule without a block, such as @import, ends at its ";" or with the input.
        if (u.kind == CSSTokenKind::Semicolon || u.kind == CSSTokenKind::EOF_) return CSSItem::AtRule;
        if (u.kind == CSSTokenKind::LeftBrace) {
          // Blocks of these at-rules contain rulesets, so Next goes on at rule level inside them.
          // Any at-rule not listed is read as a block of declarations.
          static constexpr std::string_view kRuleHolders[] = {
              "media", "supports", "document", "-moz-document", "layer", "container", "scope",
              "starting-style"};
          const bool holdsRules =
              std::find(std::begin(kRuleHolders), std::end(kRuleHolders), name_) !=
              std::end(kRuleHolders);
          blocks_.push_back(holdsRules ? 'a' : 'd');
          return CSSItem::BeginAtRule;
        }
        tokens_.push_back(u);
      }
    }
    return prelude(t);
  }
}

// Joins the texts with nothing between them, so the spacing is what readValue left in the tokens.
std::string TokensText(const std::vector<CSSToken>& tokens) {
  std::string out;
  for (const CSSToken& t : tokens) out += t.text;
  return out;
}

// ---- selectors --------------------------------------------------------------------

cssSelector BuildSelector(const std::vector<CSSToken>& tokens) {
  // Nodes stand in source order with the element to be matched last, and a node's op tells how it
  // hangs on the node before it. "g > rect.hot" gives a node for g, then one with op '>', type
  // rect and a class test for hot.
  cssSelector sel;
  cssSelectorNode cur;
  auto finish = [&](char op) {
    sel.nodes.push_back(std::move(cur));
    cur = cssSelectorNode{};
    cur.op = op;
  };
  if (tokens.empty()) sel.unsupported = true;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const CSSToken& t = tokens[i];
    auto at = [&](size_t j) -> const CSSToken* { return j < tokens.size() ? &tokens[j] : nullptr; };
    if (t.kind == CSSTokenKind::Whitespace) {
      // prelude has already removed the spaces around ">", so a space left here means a
      // descendant.
      finish(' ');
    } else if (isDelim(t, '>')) {
      finish('>');
    } else if (t.kind == CSSTokenKind::Ident) {
      cur.typ = std::string(t.text);
    } else if (isDelim(t, '*')) {
      cur.typ.assign(1, '*');  // (not = "*": a false -Wrestrict of g++ 12)
    } else if (isDelim(t, '.') && at(i + 1) && at(i + 1)->kind == CSSTokenKind::Ident) {
      // A class is stored as a word test on the "class" attribute, and an id below as an equality
      // test on "id", so nodeMatches needs no special case for either.
      cur.attrs.push_back({'~', "class", std::string(tokens[i + 1].text)});
      ++i;
    } else if (t.kind == CSSTokenKind::Hash) {
      cur.attrs.push_back({'=', "id", std::string(t.text.substr(1))});
    } else if (t.kind == CSSTokenKind::LeftBracket && at(i + 1) &&
               at(i + 1)->kind == CSSTokenKind::Ident) {
      const std::string attr(tokens[i + 1].text);
      if (at(i + 2) && at(i + 2)->kind == CSSTokenKind::RightBracket) {
        // An op of 0 asks only that the attribute exists.
        cur.attrs.push_back({0, attr, ""});
        i += 2;
        continue;
      }
      char op = 0;
      size_t j = i + 2;
      if (at(j) && isDelim(*at(j), '=')) {
        op = '=';
        j += 1;
      } else if (at(j) && at(j + 1) && isDelim(*at(j + 1), '=') &&
                 (isDelim(*at(j), '~') || isDelim(*at(j), '|'))) {
        op = at(j)->text[0];
        j += 2;
      }
      // The value must be a bare identifier followed at once by "]"; other forms make the selector
      // unsupported.
      if (op != 0 && at(j) && at(j)->kind == CSSTokenKind::Ident && at(j + 1) &&
          at(j + 1)->kind == CSSTokenKind::RightBracket) {
        cur.attrs.push_back({op, attr, std::string(at(j)->text)});
        // Leaves i on the "]", and the loop's own step moves past it.
        i = j + 1;
      } else {
        sel.unsupported = true;
      }
    } else {
      sel.unsupported = true;
    }
  }
  // The last compound has no combinator behind it to trigger finish, so it is added here.
  sel.nodes.push_back(std::move(cur));
  return sel;
}

namespace {

bool nodeMatches(const cssSelectorNode& n, const svgElem& e) {
  if (!n.typ.empty() && n.typ != "*" && n.typ != e.tag) return false;
  for (const cssAttrSelector& a : n.attrs) {
    const auto it = e.attrs.find(a.attr);
    // A missing attribute is read as an empty value, so only the presence test has to look at the
    // iterator.
    const std::string_view v = it == e.attrs.end() ? std::string_view{} : std::string_view(it->second);
    switch (a.op) {
      case 0:
        if (it == e.attrs.end()) return false;
        break;
      case '=':
        if (v != a.val) return false;
        break;
      case '~': {
        bool found = false;
        size_t start = 0;
        // Splits the value at spaces and compares whole words: "big hot" holds "hot" but not "ho".
        // Empty words from doubled spaces never match.
        while (!found && start <= v.size()) {
          size_t sp = v.find(' ', start);
          if (sp == std::string_view::npos) sp = v.size();
          const std::string_view word = v.substr(start, sp - start);
          found = !word.empty() && word == a.val;
          start = sp + 1;
        }
        if (!found) return false;
        break;
      }
      case '|':
        // Accepts the value itself or the value followed by "-": "en" fits "en" and "en-US" but
        // not "english". The size is compared first so that the index stays inside v.
        if (!(v == a.val || (v.size() > a.val.size() && v.starts_with(a.val) && v[a.val.size()] == '-'))) {
          return false;
        }
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool AppliesTo(const cssSelector& sel, const std::vector<svgElem>& stack, uint64_t* work) {
  uint64_t tests = 0;
  // Hides the function of the same name in order to count its calls, which is why the body has to
  // name the namespace.
  auto nodeMatches = [&](const cssSelectorNode& n, const svgElem& e) {
    ++tests;
    return canvas::nodeMatches(n, e);
  };
  // The matching runs inside a lambda called on the spot, so that all its early returns still pass
  // the line that adds to the work count.
  const bool applies = [&] {
  if (sel.unsupported || sel.nodes.empty() || stack.empty()) return false;
  const size_t m = stack.size();
  if (!nodeMatches(sel.nodes.back(), stack[m - 1])) return false;
  if (sel.nodes.size() == 1) return true;
  // reach[p]: the node being placed can stand at stack position p.
  std::vector<char> reach(m, 0);
  reach[m - 1] = 1;
  // Places the nodes from right to left, keeping all positions a node can take and not just the
  // nearest. For "a > b c" on the stack a, b, b, c the node b can stand at 1 or 2, and only
  // position 1 has a as its parent. Each node tests each stack element at most once, so there is
  // no backtracking.
  for (size_t i = sel.nodes.size() - 1; i-- > 0;) {
    const char op = sel.nodes[i + 1].op;
    std::vector<char> next(m, 0);
    bool any = false;
    if (op == '>') {
      for (size_t p = 1; p < m; ++p) {
        if (reach[p] && nodeMatches(sel.nodes[i], stack[p - 1])) next[p - 1] = 1, any = true;
      }
    } else {
      // For a descendant the deepest reachable position is enough, since every element above it on
      // the stack is its ancestor, including those above the shallower positions.
      size_t hi = 0;
      for (size_t p = 0; p < m; ++p)
        if (reach[p]) hi = p;
      for (size_t q = 0; q < hi; ++q) {
        if (nodeMatches(sel.nodes[i], stack[q])) next[q] = 1, any = true;
      }
    }
    if (!any) return false;
    reach.swap(next);
  }
  return true;
  }();
  // Adds to the caller's count, so one counter can run over many calls; a null pointer means no
  // counting.
  if (work) *work += tests;
  return applies;
}

bool AppliesTo(const cssRule& rule, const std::vector<svgElem>& stack, uint64_t* work) {
  // Stops at the first selector that applies, so work counts only the tests made up to there.
  return std::any_of(rule.selectors.begin(), rule.selectors.end(),
                     [&](const cssSelector& s) { return AppliesTo(s, stack, work); });
}

// Appends to rules in sheet order and leaves what is already there. Rulesets inside a block such
// as @media are added like those at the top level.
void ParseStyleSheet(std::string_view sheet, std::vector<cssRule>& rules) {
  CSSParser p(sheet, false);
  std::vector<cssSelector> selectors;
  std::vector<cssProperty> props;
  bool inRuleset = false;
  while (true) {
    switch (p.Next()) {
      case CSSItem::QualifiedRule:
        selectors.push_back(BuildSelector(p.Tokens()));
        break;
      case CSSItem::BeginRuleset:
        // The last selector of a list arrives with the "{", after the earlier ones came as
        // QualifiedRule items.
        selectors.push_back(BuildSelector(p.Tokens()));
        inRuleset = true;
        break;
      case CSSItem::Declaration:
        if (inRuleset) props.push_back({p.Name(), TokensText(p.Tokens())});
        break;
      case CSSItem::EndRuleset:
        rules.push_back({std::move(selectors), std::move(props)});
        // A moved-from vector has no specified content, so both are cleared before the next
        // ruleset fills them.
        selectors.clear();
        props.clear();
        inRuleset = false;
        break;
      case CSSItem::BeginAtRule:
      case CSSItem::EndAtRule:
      case CSSItem::AtRule:
        break;
      case CSSItem::Error:
      case CSSItem::End:
        // Rules completed before an error stay in the list; selectors still waiting for their
        // block are dropped.
        return;
    }
  }
}

// Keeps the declarations in the order written, repeated names included: "fill:red;fill:blue" gives
// two entries.
std::vector<cssProperty> ParseStyleAttribute(std::string_view decls) {
  CSSParser p(decls, true);
  std::vector<cssProperty> out;
  while (true) {
    const CSSItem item = p.Next();
    if (item == CSSItem::End || item == CSSItem::Error) break;
    if (item == CSSItem::Declaration) out.push_back({p.Name(), TokensText(p.Tokens())});
  }
  return out;
}

}  // namespace folivant::canvas
