// The SVG reader's CSS: a tokenizer, a grammar parser that hands out rule
// items one at a time, and the simple selectors the reader understands.
//
// Tokens follow the CSS syntax's kinds (identifier, function, at-keyword,
// hash, string, number, percentage, dimension, url, delimiter, whitespace,
// the brackets, colon, semicolon, comma, CDO, CDC, comment); each carries its
// raw source text.
//
// The grammar parser gives, for a style sheet: a qualified rule (one
// selector ended by ","), the start of a rule set (the last selector, ended
// by "{"), each declaration (property name lower-cased in ASCII, value
// tokens), the end of a rule set, the start and end of an at-rule block and
// a statement at-rule, and at last End or Error. Selector tokens keep one
// whitespace token between compound parts and none beside ">", "+" and "~";
// value tokens keep one whitespace token where white space or a comment
// separated two tokens, except beside "!", ",", "/", ":" and "=". Started on
// a declaration list (a `style` attribute) it gives only declarations.
// A declaration it cannot read is skipped to its ";" (CSS error recovery);
// a "}" with no block open and the end of input inside a selector give Error.
//
// Selectors: type, "*", ".class", "#id", [attr], [attr=v], [attr~=v],
// [attr|=v], joined by descendant (" ") and child (">") combinators. Any
// other form (sibling combinators, pseudo-classes, quoted values, ...)
// makes the selector match nothing, as a browser drops a selector it
// cannot read.
//
// Thread safety: one thread at a time per parser; selectors are values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::canvas {

enum class CSSTokenKind {
  Ident, Function, AtKeyword, Hash, String, BadString, URL, BadURL, Delim, Number, Percentage,
  Dimension, Whitespace, CDO, CDC, Colon, Semicolon, Comma, LeftBracket, RightBracket,
  LeftParen, RightParen, LeftBrace, RightBrace, Comment, EOF_,
};

struct CSSToken {
  CSSTokenKind kind = CSSTokenKind::EOF_;
  std::string_view text;
};

// Splits CSS text into tokens; the text must outlive the tokenizer.
class CSSTokenizer {
 public:
  explicit CSSTokenizer(std::string_view in) : in_(in) {}
  // The next token; EOF_ (empty text) at the end, again and again.
  CSSToken Next();

 private:
  bool identStartsAt(size_t i) const;
  bool numberStartsAt(size_t i) const;
  size_t skipEscape(size_t i) const;
  size_t skipName(size_t i) const;
  size_t skipNumber(size_t i) const;

  std::string_view in_;
  size_t pos_ = 0;
};

enum class CSSItem {
  QualifiedRule,   // Tokens(): one selector, ended by ","
  BeginRuleset,    // Tokens(): the last selector, ended by "{"
  Declaration,     // Name(), Tokens(): the value
  EndRuleset,
  BeginAtRule,     // Name(): the at-keyword; Tokens(): its prelude
  EndAtRule,
  AtRule,          // a statement at-rule ended by ";"
  Error,
  End,
};

class CSSParser {
 public:
  // A parser over a style sheet, or over a declaration list (inline = true).
  CSSParser(std::string_view in, bool isInline);

  CSSItem Next();
  const std::string& Name() const { return name_; }
  const std::vector<CSSToken>& Tokens() const { return tokens_; }

 private:
  // The next token that is not a comment (comments count as white space).
  CSSToken take();
  CSSToken peek();
  // Value tokens up to ";" or the block's "}" (not taken), nesting kept.
  void readValue();
  CSSItem declaration(CSSToken first);
  CSSItem prelude(CSSToken first);
  void skipBlock();

  CSSTokenizer tok_;
  bool inline_;
  bool havePeek_ = false;
  CSSToken peeked_;
  // Open blocks: 'r' a rule set, 'a' an at-rule holding rules, 'd' an
  // at-rule holding declarations.
  std::vector<char> blocks_;
  bool done_ = false;
  std::string name_;
  std::vector<CSSToken> tokens_;
};

// The concatenated text of tokens.
std::string TokensText(const std::vector<CSSToken>& tokens);

struct cssAttrSelector {
  char op = 0;  // 0 presence, '=', '~', '|'
  std::string attr;
  std::string val;
};

struct cssSelectorNode {
  char op = ' ';  // combinator to the node before: ' ' descendant, '>' child
  std::string typ;  // element name, "*", or empty for any element
  std::vector<cssAttrSelector> attrs;
};

struct cssSelector {
  std::vector<cssSelectorNode> nodes;
  bool unsupported = false;  // a form this reader does not understand: matches nothing
};

struct cssProperty {
  std::string key;
  std::string val;
};

struct cssRule {
  std::vector<cssSelector> selectors;
  std::vector<cssProperty> props;
};

// One open element as selectors see it.
struct svgElem {
  std::string tag;
  std::string id;
  std::map<std::string, std::string, std::less<>> attrs;
};

// A selector from its tokens (a QualifiedRule or BeginRuleset item's).
cssSelector BuildSelector(const std::vector<CSSToken>& tokens);

// Whether the selector applies to the last element of the stack (outermost
// element first), each node before the last matched to an ancestor.
// When work is given, every node test adds one to it (a budget for callers).
bool AppliesTo(const cssSelector& sel, const std::vector<svgElem>& stack, uint64_t* work = nullptr);
bool AppliesTo(const cssRule& rule, const std::vector<svgElem>& stack, uint64_t* work = nullptr);

// Every rule set of a style sheet, appended to rules in document order
// (at-rules skipped, the rule sets inside at-rule blocks kept). Reading
// stops at an error item; what came before it stays.
void ParseStyleSheet(std::string_view sheet, std::vector<cssRule>& rules);
// The declarations of a `style` attribute, in order.
std::vector<cssProperty> ParseStyleAttribute(std::string_view decls);

}  // namespace folivant::canvas
