// The content-stream tokenizer: decoded page (or form, or inline-image)
// content cut into tokens in one linear pass.
//
//   for (const std::string& t : tokenize(content)) { ... }
//
// A token is always a verbatim copy of one contiguous byte range of the
// input; comments and the white space between tokens are dropped, and
// whatever lies inside a string, dictionary, array or inline image stays
// byte for byte. Tokens are not classified (operand or operator) and
// nothing fails: a construct that is not closed runs to the end of the data
// (a dictionary stops one byte short), and stray closers are dropped.
//
// The boundaries are a contract shared by import and by the content
// rewriters (redaction, colour conversion), which write a stream back as its
// tokens joined by single spaces. They are deliberately naive: image data
// that holds "EI" between white space and a white space or delimiter ends
// an inline image early. Rewriters that must keep an inline image whole use
// `tokenizeWithRanges` and copy the input bytes from the token's start to
// the end they compute from the image dictionary.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::pdf {

// NUL, HT, LF, FF, CR and space. VT is not white space.
bool isWhitespace(unsigned char c);
// ( ) < > [ ] { } / %
bool isDelimiter(unsigned char c);

// One token and the input range [Start, End) it was copied from.
struct Token {
  std::string Text;
  std::size_t Start = 0;
  std::size_t End = 0;
};

// Given the position of a "(" that opens a literal string: the position just
// behind the ")" that closes it, or data.size() when it is not closed.
// Parentheses nest; a backslash takes the next byte along, so "\\)" is an
// escaped backslash followed by a closing parenthesis. Every reader of
// literal strings (token boundaries, TJ arrays, array items) uses this one
// rule.
std::size_t literalStringEnd(std::string_view data, std::size_t pos);

// The tokens of `data` in input order; an empty input gives an empty list.
std::vector<std::string> tokenize(std::string_view data);
// The same pass, with each token's byte range.
std::vector<Token> tokenizeWithRanges(std::string_view data);
// The same pass one token at a time, for a reader that walks the tokens
// once and keeps only the few it looks back at: a page of large content
// never holds its whole token list. Each token is a view into `data`,
// which must outlive the cursor and its tokens.
//
//   TokenCursor cur(data);
//   for (std::string_view t; cur.next(t);) use(t);
class TokenCursor {
 public:
  explicit TokenCursor(std::string_view data) : data_(data) {}
  // The next token; false at the end of the data.
  bool next(std::string_view& token);

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Given the position just behind a "BI" keyword: the position just behind
// the "EI" that ends the inline image, or data.size() when there is none.
std::size_t findInlineImageEnd(std::string_view data, std::size_t start);

// True for a token that is an inline image: it begins with "BI" and is
// either exactly "BI" or its third byte is white space or a delimiter.
bool isInlineImageToken(std::string_view token);

}  // namespace folivant::pdf
