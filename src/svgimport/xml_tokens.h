// A strict pull reader of XML tokens with their byte offsets, on expat.
//
// The importer rewrites documents byte for byte (the root viewBox, text
// elements, start tags with a miter limit), so every token carries the
// offsets of the bytes it came from: `Begin` where the token starts and
// `End` just past it. Offsets come from expat's event positions, never from
// decoded texts, because expat decodes references and normalises white
// space in attribute values. The end token of an empty-element tag
// (`<g/>`) begins and ends where the tag ends. Offsets are exact for
// elements, character data, comments and processing instructions; a
// Declaration's are only where expat reports the declaration's end.
//
// Strict reading: well-formed XML 1.0 in UTF-8 only (a declared version
// other than 1.0 or a declared encoding other than UTF-8 is an error), the
// predefined entities and character references only; a document type is
// reported as a Declaration token and never processed: an entity
// declaration inside it is an error, external parts are never fetched.
//
// Character data arrives as one token per run between markup (expat's
// pieces, CDATA sections and references are joined), so a text is never
// judged in halves.
//
// Names are split into the namespace (the URL a prefix resolves to; the
// reserved prefix xml resolves to kXMLNamespace) and the local name.
// Namespace declarations (xmlns, xmlns:p) are consumed and are not
// reported as attributes.
//
// Thread safety: one reader per thread; readers share nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::svgimport {

inline constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";

struct XMLName {
  std::string Space;  // namespace URL, empty when none
  std::string Local;
};

struct XMLAttr {
  XMLName Name;
  std::string Value;  // decoded
};

enum class XMLTokenKind { StartElement, EndElement, CharData, Comment, ProcInst, Declaration };

struct XMLToken {
  XMLTokenKind Kind = XMLTokenKind::CharData;
  XMLName Name;                // elements
  std::vector<XMLAttr> Attr;   // start elements, in document order
  std::string Target;          // processing instructions
  std::string Data;            // character data (decoded), comments, PI data
  bool InternalSubset = false; // a document type with declarations inside "[...]"
  size_t Begin = 0;            // offset of the token's first byte
  size_t End = 0;              // offset just past the token
};

class XMLTokenReader {
 public:
  // Reads `doc`, which must outlive the reader.
  explicit XMLTokenReader(std::string_view doc);
  ~XMLTokenReader();
  XMLTokenReader(const XMLTokenReader&) = delete;
  XMLTokenReader& operator=(const XMLTokenReader&) = delete;

  // The next token, nothing at the end of the input, or the XML error
  // ("line L, column C: what"). After an error or the end, the same answer
  // again.
  [[nodiscard]] base::Result<std::optional<XMLToken>> Next();

  // The offset just past the last token returned.
  size_t InputOffset() const { return offset_; }

  struct State;

 private:
  void fill();
  std::unique_ptr<State> s_;
  size_t offset_ = 0;
};

}  // namespace folivant::svgimport
