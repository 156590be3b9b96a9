// The SVG reader's XML pull tokenizer.
//
// It walks a document held whole in memory and hands out one token at a
// time: a start tag (its name), each attribute (name and raw value, quotes
// included, no entity decoding), the end of the start tag (plain or
// self-closing), an end tag, text, a comment, a CDATA section, a document
// type declaration or a processing instruction, and at the end an error
// token: either the end of input or a fault ("unexpected NULL character").
//
// It is deliberately not an XML processor: there is no DTD, no entity
// expansion and no external reference. A DOCTYPE (internal subset and all)
// is one token; the reader takes the internal entities from it and expands
// them itself, within a budget, so "billion laughs" documents cost little. Malformed markup never stops it; it makes the most plausible
// token and moves on. Every token is a view into the input, which must
// outlive the tokenizer.
//
// Thread safety: one thread at a time; separate tokenizers are independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folivant::canvas {

enum class XMLToken {
  Error,             // end of input or a fault: see Err()
  StartTag,          // Text(): the element name
  Attribute,         // Text(): the name; AttrVal(): the raw value (quotes kept)
  StartTagClose,     // ">"
  StartTagCloseVoid, // "/>"
  EndTag,            // Text(): the name
  Text,              // Text(): the raw text
  Comment,           // Text(): the inside of <!-- -->
  CDATA,             // Text(): the inside of <![CDATA[ ]]>
  DOCTYPE,           // Text(): the whole declaration
  ProcInst,          // Text(): the whole <? ?>
};

class XMLTokenizer {
 public:
  explicit XMLTokenizer(std::string_view input);

  // The next token. After an Error token every call gives Error again.
  XMLToken Next();

  std::string_view Text() const { return text_; }
  std::string_view AttrVal() const { return attrVal_; }
  // Empty at the end of input; otherwise the fault's message.
  const std::string& Err() const { return err_; }
  bool AtEOF() const { return done_ && err_.empty(); }
  // The byte offset where the tokenizer stands (past the last token, or at
  // the faulty byte after a fault).
  size_t Offset() const { return pos_; }
  std::string_view Input() const { return in_; }

 private:
  // The end of input, or the fault when a NUL byte cut it short.
  XMLToken end();
  XMLToken startTagBody();
  // The offset of `what` at or after from within the usable input, or npos.
  size_t find(std::string_view what, size_t from) const;

  std::string_view in_;
  size_t end_ = 0;  // the usable input ends at the first NUL byte
  size_t pos_ = 0;
  bool inTag_ = false;  // between a start tag's name and its ">"
  bool done_ = false;
  std::string_view text_, attrVal_;
  std::string err_;
};

// Where byte offset off lies in the input: the line (from 1), the column in
// code points (from 1) and the two-line context that positioned errors end
// with: the line, shortened around the column when longer than 60 code
// points, after its number ("%5d: "), then a caret under the column.
struct SourcePosition {
  int line = 1;
  int column = 1;
  std::string context;
};
SourcePosition Locate(std::string_view input, size_t off);

}  // namespace folivant::canvas
