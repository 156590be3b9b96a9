/*
 * Builds a tree of elements from the bytes of an XML part and then reads typed values out of its
 * attributes. `parseXML` hands the bytes to expat in one call, and the expat handlers share one
 * `treeBuilder`: start and end tags push and pop its stack, while text and processing instructions
 * go to the element on top. A handler that refuses the input records an error and stops the
 * parser, and that error takes the place of expat's own. The attribute readers work later, on the
 * finished tree.
 */
#include "idml/xml_record.h"

#include <expat.h>

#include <cmath>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "base/float_parse.h"
#include "base/utf8.h"

namespace folivant::idml {
namespace {

// Expat joins a namespace URI and a local name with this; a URI cannot hold
// a line feed once attribute values are normalised, and a name never does.
constexpr char kNSSep = '\n';

struct treeBuilder {
  XML_Parser parser = nullptr;
  const xmlKeep* keep = nullptr;
  std::optional<xmlElement> root;
  // The pointers survive growth of the `children` vectors: new children go only to the element on
  // top, so a reallocation moves siblings that are already closed and no longer on the stack.
  std::vector<xmlElement*> stack;  // the open kept elements
  std::vector<std::string> path;   // their local names, then the candidate's
  int depth = 0;                   // open elements, skipped ones included
  int skipping = 0;                // open elements inside (and including) a skipped one
  std::optional<base::Error> error;

  // Keeps the first error. With XML_FALSE the stop cannot be resumed, and expat may still deliver
  // a few callbacks afterwards, which is why handlers test `error`.
  void fail(base::Error e) {
    if (!error) error = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
};

// "urn:x\nSize" gives space "urn:x" and local "Size"; a name without the separator gets an empty
// space.
void splitName(const XML_Char* name, std::string* space, std::string* local) {
  std::string_view n(name);
  std::size_t sep = n.rfind(kNSSep);
  if (sep == std::string_view::npos) {
    space->clear();
    local->assign(n);
  } else {
    space->assign(n.substr(0, sep));
    local->assign(n.substr(sep + 1));
  }
}

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** attrs) {
  auto* b = static_cast<treeBuilder*>(ud);
  if (b->error) return;
  // Tested before counting, so 10000 open elements pass and the 10001st fails. It also comes
  // before the skip branch, so skipped nesting is limited too.
  if (b->depth >= kMaxXMLDepth) {
    b->fail(base::Error("xml: exceeded max depth"));
    return;
  }
  ++b->depth;
  if (b->skipping > 0) {
    ++b->skipping;
    return;
  }
  // An empty stack here means the root, which is kept without asking.
  if (!b->stack.empty() && b->keep != nullptr && *b->keep) {
    std::string space;
    // The candidate's name is on `path` only while the rule is asked; a kept element pushes it
    // again below, together with its stack entry.
    splitName(name, &space, &b->path.emplace_back());
    bool kept = (*b->keep)(std::span<const std::string>(b->path));
    b->path.pop_back();
    if (!kept) {
      // Counts the skipped element itself, so `<skip><deep/></skip>` runs 1, 2, 1, 0 and building
      // resumes right after its own end tag.
      b->skipping = 1;
      return;
    }
  }
  xmlElement* e;
  if (b->stack.empty()) {
    b->root.emplace();
    e = &*b->root;
  } else {
    e = &b->stack.back()->children.emplace_back();
  }
  splitName(name, &e->space, &e->local);
  // Expat passes names and values alternating, ended by a null pointer.
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    xmlAttr& a = e->attrs.emplace_back();
    splitName(attrs[i], &a.space, &a.local);
    a.value = attrs[i + 1];
  }
  b->stack.push_back(e);
  b->path.push_back(e->local);
}

void XMLCALL onEnd(void* ud, const XML_Char*) {
  auto* b = static_cast<treeBuilder*>(ud);
  --b->depth;
  // Skipped elements were never pushed, so their end tags must not pop a kept ancestor.
  if (b->skipping > 0) {
    --b->skipping;
    return;
  }
  if (!b->stack.empty()) {
    b->stack.pop_back();
    b->path.pop_back();
  }
}

// Expat may split one run of text over several calls, so the pieces are appended.
void XMLCALL onText(void* ud, const XML_Char* text, int len) {
  auto* b = static_cast<treeBuilder*>(ud);
  if (b->skipping == 0 && !b->stack.empty() && len > 0) b->stack.back()->text.append(text, static_cast<std::size_t>(len));
}

// A processing instruction inside a kept element becomes a child named "?"
// and its target (no element name can start so), its data as text and the
// byte length of the parent's text so far as "offset": IDML writes special
// characters of the text (page numbers, note numbers) this way, in the
// middle of a Content element's text.
void XMLCALL onPI(void* ud, const XML_Char* target, const XML_Char* data) {
  auto* b = static_cast<treeBuilder*>(ud);
  // An empty stack means the instruction stands outside the root; it is dropped. Instructions have
  // no end event, so they never touch `depth` or the stack.
  if (b->error || b->skipping > 0 || b->stack.empty()) return;
  std::string name = std::string("?") + target;
  if (b->keep != nullptr && *b->keep) {
    b->path.push_back(name);
    bool kept = (*b->keep)(std::span<const std::string>(b->path));
    b->path.pop_back();
    if (!kept) return;
  }
  xmlElement* parent = b->stack.back();
  const std::string offset = std::to_string(parent->text.size());
  xmlElement& e = parent->children.emplace_back();
  e.local = std::move(name);
  e.text = data != nullptr ? data : "";
  e.attrs.push_back(xmlAttr{{}, "offset", offset});
}

void XMLCALL onXMLDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
  auto* b = static_cast<treeBuilder*>(ud);
  // `encoding` is null when the declaration names none, which is accepted.
  if (encoding != nullptr && base::ToLower(encoding) != "utf-8") {
    b->fail(base::Errorf("xml: encoding %q declared but only UTF-8 is read", encoding));
  }
}

// Failing at the first declaration means no declared entity is ever expanded. Character references
// and the five predefined entities do not come through here.
void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  static_cast<treeBuilder*>(ud)->fail(base::Error("xml: entity declarations are not allowed"));
}

// Expat calls this instead of raising an error when an unread external DTD might have declared the
// entity; without it the reference would silently vanish from the text.
void XMLCALL onSkippedEntity(void* ud, const XML_Char* name, int) {
  static_cast<treeBuilder*>(ud)->fail(base::Errorf("xml: undefined entity %q", name));
}

bool equalsAny(std::string_view v, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (v == w) return true;
  }
  return false;
}

}  // namespace

// Descendants are moved into `pending` before their parent dies, so destructor calls nest to a
// small fixed depth however deep the tree is.
xmlElement::~xmlElement() {
  if (children.empty()) return;
  std::vector<xmlElement> pending = std::move(children);
  while (!pending.empty()) {
    xmlElement e = std::move(pending.back());
    pending.pop_back();
    for (xmlElement& c : e.children) pending.push_back(std::move(c));
    e.children.clear();  // moved-from children: nothing below them
  }
}

// An empty `s` matches any namespace, so this cannot ask for elements that have none.
bool xmlElement::is(std::string_view l, std::string_view s) const {
  return local == l && (s.empty() || space == s);
}

// Scans to the end so that the last duplicate wins, as in `attrReader`.
const xmlAttr* xmlElement::attr(std::string_view l) const {
  const xmlAttr* found = nullptr;
  for (const xmlAttr& a : attrs) {
    if (a.local == l) found = &a;
  }
  return found;
}

// The pointers lead into `children` and hold only while this element lives and that vector is
// unchanged.
std::vector<const xmlElement*> xmlElement::childrenNamed(std::string_view l, std::string_view s) const {
  std::vector<const xmlElement*> out;
  for (const xmlElement& c : children) {
    if (c.is(l, s)) out.push_back(&c);
  }
  return out;
}

std::vector<const xmlElement*> xmlElement::path(std::string_view a, std::string_view b) const {
  std::vector<const xmlElement*> out;
  for (const xmlElement& c : children) {
    if (!c.is(a)) continue;
    for (const xmlElement& d : c.children) {
      if (d.is(b)) out.push_back(&d);
    }
  }
  return out;
}

base::Result<xmlElement> parseXML(std::string_view bytes, const xmlKeep& keep) {
  // XML_Parse takes its length as an int; the check keeps the cast below from truncating.
  if (!base::FitsIn<int>(bytes.size())) return base::Error("xml: document too large");
  // The encoding is fixed to UTF-8 so that a byte-order mark or a declaration
  // cannot switch expat to another decoder; the declaration is checked below.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
      XML_ParserCreateNS("UTF-8", kNSSep), XML_ParserFree);
  if (!parser) return base::Error("xml: out of memory");
  treeBuilder b;
  b.parser = parser.get();
  b.keep = &keep;
  // `b` lives on this frame, which outlasts the parse.
  XML_SetUserData(parser.get(), &b);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);
  XML_SetXmlDeclHandler(parser.get(), onXMLDecl);
  XML_SetProcessingInstructionHandler(parser.get(), onPI);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // XML_TRUE marks the input as complete, so an element still open at the end is an error here.
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_ERROR) {
    // After `fail`, expat itself would report only that parsing was aborted.
    if (b.error) return *b.error;
    return base::Errorf("XML syntax error on line %d: %s",
                        static_cast<int64_t>(XML_GetCurrentLineNumber(parser.get())),
                        std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))));
  }
  if (b.error) return *b.error;
  if (!b.root) return base::Error("XML syntax error: no root element");
  return std::move(*b.root);
}

base::Status expectRoot(const xmlElement& root, std::string_view local, std::string_view space) {
  if (root.is(local, space)) return base::Ok();
  std::string have = "<" + root.local + ">";
  if (space.empty()) return base::Errorf("expected element type <%s> but have %s", local, have);
  if (!root.space.empty()) have += " in name space " + root.space;
  return base::Errorf("expected element <%s> in name space %s but have %s", local, space, have);
}

// Only a truly empty value is 0: " " is not empty, is trimmed to nothing and then fails in
// ParseFloat.
base::Result<double> parseXMLNumber(std::string_view value) {
  if (value.empty()) return 0.0;
  auto v = base::ParseFloat(base::TrimSpace(value));
  if (!v) return v.error();
  if (!std::isfinite(*v)) return base::Errorf("number %q is not finite", value);
  return *v;
}

base::Result<int64_t> parseXMLInteger(std::string_view value) {
  if (value.empty()) return int64_t{0};
  return base::ParseInt(base::TrimSpace(value));
}

// Nothing is trimmed or case-folded, so " true" and "tRUE" are errors.
base::Result<bool> parseXMLBool(std::string_view value) {
  if (value.empty()) return false;
  if (equalsAny(value, {"1", "t", "T", "TRUE", "true", "True"})) return true;
  if (equalsAny(value, {"0", "f", "F", "FALSE", "false", "False"})) return false;
  return base::Errorf("strconv.ParseBool: parsing %q: invalid syntax", value);
}

namespace {

// Does nothing once `status` holds a failure. Duplicates are parsed in order and stored as they
// succeed, so with Size="1" x:Size="x" `out` already holds 1 when the second one fails.
template <class T, class Parse>
void readAll(const xmlElement& e, std::string_view name, T* out, base::Status* status, Parse parse) {
  if (!*status) return;
  for (const xmlAttr& a : e.attrs) {
    if (a.local != name) continue;
    auto v = parse(a.value);
    if (!v) {
      *status = base::Unexpected(base::Errorf("attribute %s of <%s>: %v", name, e.local, v.error()));
      return;
    }
    *out = *v;
  }
}

}  // namespace

// Cannot fail and does not look at `status_`, so text fields are filled even after an earlier
// number failed.
attrReader& attrReader::text(std::string_view name, std::string* out) {
  for (const xmlAttr& a : element_.attrs) {
    if (a.local == name) *out = a.value;
  }
  return *this;
}

attrReader& attrReader::number(std::string_view name, double* out) {
  readAll(element_, name, out, &status_, parseXMLNumber);
  return *this;
}

attrReader& attrReader::integer(std::string_view name, int64_t* out) {
  readAll(element_, name, out, &status_, parseXMLInteger);
  return *this;
}

attrReader& attrReader::boolean(std::string_view name, bool* out) {
  readAll(element_, name, out, &status_, parseXMLBool);
  return *this;
}

base::Status attrReader::status() const { return status_; }

}  // namespace folivant::idml
