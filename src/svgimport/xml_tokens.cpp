#include "svgimport/xml_tokens.h"

#include <expat.h>

#include <climits>
#include <cstdint>

#include "base/ascii.h"

namespace folivant::svgimport {

namespace {

// Separates a namespace URL from the local name in expat's names; a byte
// XML 1.0 never allows in a document.
constexpr char kNSSep = '\x01';

XMLName splitName(const char* raw) {
  std::string_view n(raw);
  const size_t sep = n.rfind(kNSSep);
  if (sep == std::string_view::npos) return {"", std::string(n)};
  return {std::string(n.substr(0, sep)), std::string(n.substr(sep + 1))};
}

}  // namespace

struct XMLTokenReader::State {
  XML_Parser parser = nullptr;
  std::string_view doc;
  std::deque<XMLToken> queue;
  bool started = false;
  bool finished = false;
  bool sawElement = false;
  std::optional<base::Error> err;   // the reader's final error, once met
  std::optional<base::Error> own;   // a refusal raised inside a handler

  size_t index() const {
    const XML_Index i = XML_GetCurrentByteIndex(parser);
    return i < 0 ? 0 : static_cast<size_t>(i);
  }
  size_t count() const {
    const int c = XML_GetCurrentByteCount(parser);
    return c < 0 ? 0 : static_cast<size_t>(c);
  }
  // Queues a token covering the current event and pauses the parser so the
  // caller pulls tokens one at a time.
  void push(XMLToken t) {
    t.Begin = index();
    t.End = t.Begin + count();
    queue.push_back(std::move(t));
    pause();
  }
  void pause() {
    XML_ParsingStatus st;
    XML_GetParsingStatus(parser, &st);
    if (st.parsing == XML_PARSING) XML_StopParser(parser, XML_TRUE);
  }
  void abort(base::Error e) {
    if (!own) own = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
};

namespace {

using State = XMLTokenReader::State;

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<State*>(ud);
  s->sawElement = true;
  XMLToken t;
  t.Kind = XMLTokenKind::StartElement;
  t.Name = splitName(name);
  for (int i = 0; atts[i] != nullptr; i += 2) t.Attr.push_back({splitName(atts[i]), atts[i + 1]});
  s->push(std::move(t));
}

void XMLCALL onEnd(void* ud, const XML_Char* name) {
  auto* s = static_cast<State*>(ud);
  XMLToken t;
  t.Kind = XMLTokenKind::EndElement;
  t.Name = splitName(name);
  s->push(std::move(t));
}

void XMLCALL onText(void* ud, const XML_Char* text, int len) {
  auto* s = static_cast<State*>(ud);
  XMLToken t;
  t.Kind = XMLTokenKind::CharData;
  t.Data.assign(text, static_cast<size_t>(len));
  s->push(std::move(t));
}

void XMLCALL onComment(void* ud, const XML_Char* data) {
  auto* s = static_cast<State*>(ud);
  XMLToken t;
  t.Kind = XMLTokenKind::Comment;
  t.Data = data;
  s->push(std::move(t));
}

void XMLCALL onPI(void* ud, const XML_Char* target, const XML_Char* data) {
  auto* s = static_cast<State*>(ud);
  XMLToken t;
  t.Kind = XMLTokenKind::ProcInst;
  t.Target = target;
  t.Data = data;
  s->push(std::move(t));
}

void XMLCALL onDoctype(void* ud, const XML_Char* name, const XML_Char*, const XML_Char*, int internalSubset) {
  auto* s = static_cast<State*>(ud);
  XMLToken t;
  t.Kind = XMLTokenKind::Declaration;
  t.Data = std::string("DOCTYPE ") + name;
  t.InternalSubset = internalSubset != 0;
  s->push(std::move(t));
}

void XMLCALL onEntityDecl(void* ud, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* s = static_cast<State*>(ud);
  s->abort(base::Error(std::string("entity declarations are not supported: ") + name));
}

void XMLCALL onXMLDecl(void* ud, const XML_Char* version, const XML_Char* encoding, int) {
  auto* s = static_cast<State*>(ud);
  if (version != nullptr && std::string_view(version) != "1.0") {
    s->abort(base::Error(std::string("unsupported XML version \"") + version +
                         "\"; only version 1.0 is supported"));
  } else if (encoding != nullptr && !base::EqualFoldASCII(encoding, "utf-8")) {
    s->abort(base::Error(std::string("unsupported encoding \"") + encoding + "\"; only UTF-8 is supported"));
  }
}

}  // namespace

XMLTokenReader::XMLTokenReader(std::string_view doc) : s_(std::make_unique<State>()) {
  s_->doc = doc;
  // The encoding given here overrides any declaration: the document is read
  // as UTF-8 whatever it says (a declaration of another one is refused).
  s_->parser = XML_ParserCreateNS("UTF-8", kNSSep);
  if (s_->parser == nullptr) {
    s_->finished = true;
    s_->err = base::Error("cannot create XML parser");
    return;
  }
  XML_SetUserData(s_->parser, s_.get());
  XML_SetElementHandler(s_->parser, onStart, onEnd);
  XML_SetCharacterDataHandler(s_->parser, onText);
  XML_SetCommentHandler(s_->parser, onComment);
  XML_SetProcessingInstructionHandler(s_->parser, onPI);
  XML_SetStartDoctypeDeclHandler(s_->parser, onDoctype);
  XML_SetEntityDeclHandler(s_->parser, onEntityDecl);
  XML_SetXmlDeclHandler(s_->parser, onXMLDecl);
  XML_SetParamEntityParsing(s_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XMLTokenReader::~XMLTokenReader() {
  if (s_ && s_->parser != nullptr) XML_ParserFree(s_->parser);
}

// Runs the parser until it has queued a token, finished or failed.
void XMLTokenReader::fill() {
  State& s = *s_;
  while (s.queue.empty() && !s.finished) {
    XML_Status st;
    if (!s.started) {
      s.started = true;
      if (s.doc.size() > static_cast<size_t>(INT_MAX)) {
        s.finished = true;
        s.err = base::Error("document too large");
        break;
      }
      st = XML_Parse(s.parser, s.doc.data(), static_cast<int>(s.doc.size()), XML_TRUE);
    } else {
      st = XML_ResumeParser(s.parser);
    }
    if (st == XML_STATUS_OK) {
      s.finished = true;
    } else if (st == XML_STATUS_ERROR) {
      s.finished = true;
      if (!s.own && !s.sawElement && XML_GetErrorCode(s.parser) == XML_ERROR_NO_ELEMENTS) {
        // A document without any element (nothing, white space, comments)
        // simply ends; what it lacks is the callers' to say.
        break;
      }
      if (s.own) {
        s.err = *s.own;
      } else {
        s.err = base::Error("line " + std::to_string(XML_GetCurrentLineNumber(s.parser)) + ", column " +
                            std::to_string(XML_GetCurrentColumnNumber(s.parser) + 1) + ": " +
                            XML_ErrorString(XML_GetErrorCode(s.parser)));
      }
      // Tokens queued before the error are still delivered; the error comes after them.
    }
  }
}

base::Result<std::optional<XMLToken>> XMLTokenReader::Next() {
  fill();
  State& s = *s_;
  if (s.queue.empty()) {
    if (s.err) return base::Unexpected(*s.err);
    return std::optional<XMLToken>();
  }
  XMLToken t = std::move(s.queue.front());
  s.queue.pop_front();
  if (t.Kind == XMLTokenKind::CharData) {
    // Join the pieces expat delivers for one run of text.
    for (;;) {
      fill();
      if (s.queue.empty() || s.queue.front().Kind != XMLTokenKind::CharData) break;
      t.Data += s.queue.front().Data;
      t.End = s.queue.front().End;
      s.queue.pop_front();
    }
  }
  offset_ = t.End;
  return std::optional<XMLToken>(std::move(t));
}

}  // namespace folivant::svgimport
