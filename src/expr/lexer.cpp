// The byte lexer. Bytes from 0x80 up outside string literals are classified
// one by one as the Latin-1 character of that code (see expr.h).
#include <cmath>
#include <cstdint>
#include <string>

#include "base/float_parse.h"
#include "base/utf8.h"
#include "expr/syntax_p.h"

namespace folivant::expr::internal {
namespace {

// Turns expression text into a token list in one left-to-right pass, where the byte at the current
// position picks the branch and each branch moves past what it took. The first lexical error ends
// the pass. Most tokens are views into the source text, so that text must outlive them; string
// literals view unescaped copies stored beside the list.
bool isSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isLetter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c < 0x80) return false;
  // The gaps leave out 0xD7 and 0xF7, the multiplication and division signs, so neither can be
  // part of an identifier.
  return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
         c >= 0xF8;
}

bool isIdentStart(unsigned char c) { return isLetter(c) || c == '_' || c == '$'; }
// With the dot included, a path such as a.b2 is one identifier token.
bool isIdentPart(unsigned char c) { return isIdentStart(c) || isDigit(c) || c == '.'; }

// The operator at text[i], or an empty view.
std::string_view matchOp(std::string_view text, std::size_t i) {
  // Tried before the single bytes, or "<=" would split into "<" and a lone "=", which is no
  // operator.
  static constexpr std::string_view kTwo[] = {"==", "!=", "<=", ">=", "&&", "||", "??"};
  static constexpr std::string_view kOne = "!%*+-/<>";
  for (std::string_view op : kTwo) {
    if (text.substr(i, 2) == op) return text.substr(i, 2);
  }
  if (kOne.find(text[i]) != std::string_view::npos) return text.substr(i, 1);
  return {};
}

// Reads the literal whose opening quote is at text[start]; on success sets
// `end` to the position after the closing quote.
base::Result<std::string> lexString(std::string_view text, std::size_t start, std::size_t& end) {
  char quote = text[start];
  std::string out;
  std::size_t i = start + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) break;
      // The escaped byte is taken as it stands: \' adds a quote without closing the literal, and
      // \n adds the letter n.
      out.push_back(text[i + 1]);
      i += 2;
      continue;
    }
    if (c == quote) {
      end = i + 1;
      return out;
    }
    out.push_back(c);
    ++i;
  }
  return base::Error("unterminated string literal");
}

}  // namespace

std::string quoteRune(char32_t r) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  bool printable = (r >= 0x20 && r < 0x7F) || (r >= 0xA1 && r <= 0xFF && r != 0xAD) || r > 0xFF;
  if (r == '\'' || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
  } else if (printable) {
    base::AppendRune(out, r);
  } else {
    switch (r) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          out += kHex[(r >> 4) & 0xF];
          out += kHex[r & 0xF];
        } else {
          out += "\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
        }
    }
  }
  out += '\'';
  return out;
}

base::Result<tokens> lex(std::string_view text) {
  tokens out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Plain char may be signed, and a negative value would fail the range tests for bytes from
    // 0x80 up.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isSpace(c)) {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == ',') {
      tokKind k = c == '(' ? tokKind::lparen : c == ')' ? tokKind::rparen : tokKind::comma;
      out.list.push_back(token{k, text.substr(i, 1), 0, i});
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t end = 0;
      FV_ASSIGN_OR_RETURN(std::string content, lexString(text, i, end));
      out.strings.push_back(std::move(content));
      // The view points into out.strings, so its elements must stay in place as more literals are
      // added.
      out.list.push_back(token{tokKind::string, out.strings.back(), 0, i});
      i = end;
      continue;
    }
    if (isDigit(c)) {
      std::size_t j = i;
      int points = 0;
      // Takes dots freely so that 1.2.3 is rejected whole. Signs and exponents are not part of the
      // run: 1e5 becomes the number 1 and the identifier e5.
      while (j < n && (isDigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) {
        if (text[j] == '.') ++points;
        ++j;
      }
      std::string_view run = text.substr(i, j - i);
      auto num = points > 1 ? base::Result<double>(base::Error("")) : base::ParseFloat(run);
      // A digit run too large for a double is refused here as well. Positions count bytes from
      // zero.
      if (!num || std::isinf(*num)) return base::Errorf("invalid number %q at position %d", run, i);
      out.list.push_back(token{tokKind::number, run, *num, i});
      i = j;
      continue;
    }
    if (isIdentStart(c)) {
      std::size_t j = i + 1;
      while (j < n && isIdentPart(static_cast<unsigned char>(text[j]))) ++j;
      out.list.push_back(token{tokKind::identifier, text.substr(i, j - i), 0, i});
      i = j;
      continue;
    }
    std::string_view op = matchOp(text, i);
    if (!op.empty()) {
      out.list.push_back(token{tokKind::op, op, 0, i});
      i += op.size();
      continue;
    }
    return base::Errorf("unexpected character %s at position %d", quoteRune(c), i);
  }
  // Added even for blank text: the parser stops on this last token instead of running off the
  // list.
  out.list.push_back(token{tokKind::end, {}, 0, n});
  return out;
}

}  // namespace folivant::expr::internal
