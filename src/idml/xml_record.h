// The one set of rules by which every IDML part is decoded.
//
// A part is first read into a small element tree (`parseXML`, on expat,
// namespace-aware, no DTD processing, no entity expansion), then a record is
// filled from the tree by element and attribute names with the readers below.
// The rules:
//   - elements and attributes match by local name; a namespace matters only
//     where a record names one (the IDML packaging namespace `kPackagingNS`
//     for the roots Graphic, Styles and Story and for the designmap's part
//     lists); everything a record does not name is skipped;
//   - text attributes keep their value exactly (entities decoded);
//   - number attributes: absent or empty is 0; otherwise the value with
//     surrounding white space removed must be a decimal number (integers
//     base-10); anything else fails the whole part. Infinities and NaN are
//     refused as well, since no IDML length or size is one and the
//     document's JSON could not carry them;
//   - boolean attributes: absent or empty is false; exactly "1", "t", "T",
//     "TRUE", "true", "True" are true and "0", "f", "F", "FALSE", "false",
//     "False" false; anything else fails the whole part;
//   - only UTF-8: a part that declares another encoding fails, and so does a
//     DOCTYPE that declares entities or a reference to an undeclared entity.
// A failure is one error for the whole part; the stage turns it into one
// warning and skips the part.
// A processing instruction inside an element is kept as a child element
// named "?" plus its target ("?ACE"), its data as text and an attribute
// "offset" giving how many bytes of the parent's text came before it.
//
// A record may also say which elements it reads at all (`xmlKeepFor`): the
// others are skipped while parsing, with their subtrees, so a part full of
// elements no record names costs no memory for them.
//
//   struct myRecord { std::string self; double size = 0; };
//   base::Status decodeXMLRecord(const xmlElement& root, myRecord* out) {
//     FV_TRY(expectRoot(root, "Thing", kPackagingNS));
//     return attrReader(root).text("Self", &out->self).number("PointSize", &out->size).status();
//   }
//   xmlKeep xmlKeepFor(myRecord*) {   // optional
//     return [](std::span<const std::string> path) { return path.size() <= 2; };
//   }
//   FV_TRY(decodeXML(bytes, &record));
//
// Thread safety: pure functions; a tree is a plain value.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::idml {

// The namespace the IDML format defines for its package parts.
inline constexpr std::string_view kPackagingNS = "http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging";
// Deepest element nesting parseXML follows; deeper parts fail with
// "xml: exceeded max depth" (the text import reports have always given).
inline constexpr int kMaxXMLDepth = 10000;

struct xmlAttr {
  std::string space;  // namespace URI; empty when none
  std::string local;
  std::string value;
};

struct xmlElement {
  std::string space;  // namespace URI; empty when none
  std::string local;
  std::vector<xmlAttr> attrs;         // in document order
  std::vector<xmlElement> children;   // in document order
  std::string text;                   // character data directly inside, CDATA included

  xmlElement() = default;
  xmlElement(const xmlElement&) = default;
  xmlElement(xmlElement&&) noexcept = default;
  xmlElement& operator=(const xmlElement&) = default;
  xmlElement& operator=(xmlElement&&) noexcept = default;
  // Takes the subtree apart from a work list: trees may nest kMaxXMLDepth
  // deep, too deep for one stack frame chain per level.
  ~xmlElement();

  // True when the local name is `local` (and, when `space` is given, the
  // namespace is exactly `space`).
  bool is(std::string_view local, std::string_view space = {}) const;
  // The value of the last attribute with this local name, or nullptr.
  const xmlAttr* attr(std::string_view local) const;
  // Child elements with this local name, in order (any namespace unless
  // `space` is given).
  std::vector<const xmlElement*> childrenNamed(std::string_view local, std::string_view space = {}) const;
  // The `B` elements directly inside `A` children: path("A", "B") is the
  // record path A>B.
  std::vector<const xmlElement*> path(std::string_view a, std::string_view b) const;
};

// Visits the elements below `root` in document order from a work list (trees
// may nest kMaxXMLDepth deep): enter(c) answers whether the walk goes into
// c's own children.
template <class F>
void walkXMLElements(const xmlElement& root, F&& enter) {
  struct frame {
    const xmlElement* e;
    std::size_t next;
  };
  std::vector<frame> work{{&root, 0}};
  while (!work.empty()) {
    frame& f = work.back();
    if (f.next == f.e->children.size()) {
      work.pop_back();
      continue;
    }
    const xmlElement& c = f.e->children[f.next++];
    if (enter(c)) work.push_back({&c, 0});
  }
}

// Says whether an element about to be opened is kept: `path` holds the local
// names from the root down to that element (so the root's path has one name).
// A skipped element's attributes, text and subtree are dropped; the root is
// always kept.
using xmlKeep = std::function<bool(std::span<const std::string> path)>;

// The root element of a part, keeping what `keep` accepts (everything when
// it is empty). Errors: "XML syntax error on line %d: %s",
// "xml: encoding %q declared but only UTF-8 is read", "xml: entity
// declarations are not allowed", "xml: undefined entity", "xml: exceeded max
// depth".
[[nodiscard]] base::Result<xmlElement> parseXML(std::string_view bytes, const xmlKeep& keep = {});

// Fails unless the root has this local name (and, when `space` is not empty,
// that namespace): "expected element <Styles> in name space NS but have <X>".
[[nodiscard]] base::Status expectRoot(const xmlElement& root, std::string_view local, std::string_view space);

// Number and boolean rules for one attribute value (the value as written).
[[nodiscard]] base::Result<double> parseXMLNumber(std::string_view value);
[[nodiscard]] base::Result<int64_t> parseXMLInteger(std::string_view value);
[[nodiscard]] base::Result<bool> parseXMLBool(std::string_view value);

// Fills record fields from one element's attributes, keeping the first
// failure. Every attribute with the local name is read in order (the last
// wins), so a malformed duplicate fails too; absent attributes leave the
// default.
class attrReader {
 public:
  explicit attrReader(const xmlElement& element) : element_(element) {}
  attrReader& text(std::string_view name, std::string* out);
  attrReader& number(std::string_view name, double* out);
  attrReader& integer(std::string_view name, int64_t* out);
  attrReader& boolean(std::string_view name, bool* out);
  // The first failure: "attribute NAME of <ELEMENT>: <reason>".
  [[nodiscard]] base::Status status() const;

 private:
  const xmlElement& element_;
  base::Status status_ = base::Ok();
};

// parseXML (with the record's `xmlKeepFor(record)` when it has one), then
// the record's own `decodeXMLRecord(root, record)`.
template <class Record>
[[nodiscard]] base::Status decodeXML(std::string_view bytes, Record* record) {
  xmlKeep keep;
  if constexpr (requires { xmlKeepFor(record); }) keep = xmlKeepFor(record);
  FV_ASSIGN_OR_RETURN(xmlElement root, parseXML(bytes, keep));
  return decodeXMLRecord(root, record);
}

}  // namespace folivant::idml
