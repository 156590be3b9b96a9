#include "pdf/content/tokenizer.h"

namespace folivant::pdf {

bool isWhitespace(unsigned char c) {
  return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

bool isDelimiter(unsigned char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

namespace {

bool isRegular(unsigned char c) { return !isWhitespace(c) && !isDelimiter(c); }
bool wsOrDelim(unsigned char c) { return isWhitespace(c) || isDelimiter(c); }

// A dictionary from "<<" at pos. The scan looks at pairs, so it stops while
// one byte is left when the dictionary is not closed.
std::size_t dictionaryEnd(std::string_view d, std::size_t pos) {
  const std::size_t n = d.size();
  int depth = 1;
  std::size_t i = pos + 2;
  while (i + 1 < n && depth > 0) {
    if (d[i] == '<' && d[i + 1] == '<') {
      ++depth;
      i += 2;
    } else if (d[i] == '>' && d[i + 1] == '>') {
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return i;
}

std::size_t hexEnd(std::string_view d, std::size_t pos) {
  const std::size_t close = d.find('>', pos + 1);
  return close == std::string_view::npos ? d.size() : close + 1;
}

// An array from "[" at pos. Strings inside are skipped whole, so a "]"
// inside one never ends the array.
std::size_t arrayEnd(std::string_view d, std::size_t pos) {
  const std::size_t n = d.size();
  int depth = 1;
  std::size_t i = pos + 1;
  while (i < n) {
    const char c = d[i];
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (--depth == 0) return i + 1;
    } else if (c == '(') {
      i = literalStringEnd(d, i);
      continue;
    }
    ++i;
  }
  return n;
}

}  // namespace

std::size_t literalStringEnd(std::string_view d, std::size_t pos) {
  const std::size_t n = d.size();
  int depth = 1;
  std::size_t i = pos + 1;
  while (i < n) {
    const char c = d[i];
    if (c == '\\') {
      i = i + 2 <= n ? i + 2 : n;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return n;
}

std::size_t findInlineImageEnd(std::string_view d, std::size_t start) {
  const std::size_t n = d.size();
  std::size_t p = start;
  bool found = false;
  for (; p + 1 < n; ++p) {
    if (d[p] != 'I' || d[p + 1] != 'D') continue;
    if (p == 0 || !wsOrDelim(static_cast<unsigned char>(d[p - 1]))) continue;
    if (p + 2 < n && !isWhitespace(static_cast<unsigned char>(d[p + 2]))) continue;
    found = true;
    break;
  }
  if (!found) return n;
  std::size_t q = p + 2;
  if (q < n && isWhitespace(static_cast<unsigned char>(d[q]))) ++q;
  for (; q + 1 < n; ++q) {
    if (d[q] != 'E' || d[q + 1] != 'I') continue;
    if (q == 0 || !isWhitespace(static_cast<unsigned char>(d[q - 1]))) continue;
    if (q + 2 < n && !wsOrDelim(static_cast<unsigned char>(d[q + 2]))) continue;
    return q + 2;
  }
  return n;
}

namespace {

// The token at or after position i: its byte range in [start, end), i
// moved behind it; false (i at the end) when only white space, comments and
// stray closers are left. Every form of the tokens is this one pass.
bool nextToken(std::string_view d, std::size_t& i, std::size_t& start, std::size_t& end) {
  const std::size_t n = d.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(d[i]);
    start = i;
    if (isWhitespace(c)) {
      ++i;
      continue;
    } else if (c == '%') {
      while (i < n && d[i] != '\r' && d[i] != '\n') ++i;
      continue;
    } else if (c == '(') {
      end = literalStringEnd(d, i);
    } else if (c == '<') {
      end = i + 1 < n && d[i + 1] == '<' ? dictionaryEnd(d, i) : hexEnd(d, i);
    } else if (c == '[') {
      end = arrayEnd(d, i);
    } else if (c == '/') {
      std::size_t j = i + 1;
      while (j < n && isRegular(static_cast<unsigned char>(d[j]))) ++j;
      end = j;
    } else if (isDelimiter(c)) {
      ++i;  // a stray ")", ">", "]" or a brace
      continue;
    } else {
      std::size_t j = i;
      while (j < n && isRegular(static_cast<unsigned char>(d[j]))) ++j;
      if (j - i == 2 && d[i] == 'B' && d[i + 1] == 'I') j = findInlineImageEnd(d, j);
      end = j;
    }
    i = end;
    return true;
  }
  return false;
}

// `emit(start, end)` for each token's byte range, in input order.
template <class Emit>
void scanTokens(std::string_view d, Emit&& emit) {
  std::size_t i = 0, start = 0, end = 0;
  while (nextToken(d, i, start, end)) emit(start, end);
}

}  // namespace

std::vector<Token> tokenizeWithRanges(std::string_view d) {
  std::vector<Token> out;
  scanTokens(d, [&](std::size_t start, std::size_t end) {
    out.push_back(Token{std::string(d.substr(start, end - start)), start, end});
  });
  return out;
}

std::vector<std::string> tokenize(std::string_view d) {
  std::vector<std::string> out;
  scanTokens(d, [&](std::size_t start, std::size_t end) { out.emplace_back(d.substr(start, end - start)); });
  return out;
}

bool TokenCursor::next(std::string_view& token) {
  std::size_t start = 0, end = 0;
  if (!nextToken(data_, pos_, start, end)) return false;
  token = data_.substr(start, end - start);
  return true;
}

bool isInlineImageToken(std::string_view t) {
  if (t.size() < 2 || t[0] != 'B' || t[1] != 'I') return false;
  return t.size() == 2 || wsOrDelim(static_cast<unsigned char>(t[2]));
}

}  // namespace folivant::pdf
