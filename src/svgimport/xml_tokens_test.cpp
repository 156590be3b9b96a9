/*
 * Checks the token reader by running small documents through it and comparing kinds, names,
 * decoded text, byte offsets and errors. Most tests flatten the whole pull loop into strings
 * through one helper, so a single comparison covers both order and ranges; the attribute test
 * calls the reader directly because those strings leave attributes out.
 */
#include "svgimport/xml_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folivant::svgimport {
namespace {

// Every token as "kind name [begin,end)" or the error text.
std::vector<std::string> tokens(std::string_view doc) {
  std::vector<std::string> out;
  XMLTokenReader r(doc);
  for (;;) {
    auto t = r.Next();
    // Two layers to unwrap: a failed result is an XML error and becomes the last string, while a
    // successful but empty optional is the normal end and adds nothing.
    if (!t) {
      out.push_back("error: " + t.error().Message());
      return out;
    }
    if (!*t) return out;
    const XMLToken& k = **t;
    std::string s;
    switch (k.Kind) {
      case XMLTokenKind::StartElement: s = "start " + k.Name.Local; break;
      case XMLTokenKind::EndElement: s = "end " + k.Name.Local; break;
      case XMLTokenKind::CharData: s = "text " + k.Data; break;
      case XMLTokenKind::Comment: s = "comment"; break;
      case XMLTokenKind::ProcInst: s = "pi " + k.Target; break;
      case XMLTokenKind::Declaration: s = "decl"; break;
    }
    out.push_back(s + " [" + std::to_string(k.Begin) + "," + std::to_string(k.End) + ")");
  }
}

TEST(XMLTokens, OffsetsComeFromTheBytes) {
  // The empty-element tag's end token ends where the tag ends; the text run
  // arrives whole although expat splits it at the reference and line feed.
  const std::string doc = "<svg a=\"x\ny\"><g/>a&amp;b\nc<![CDATA[z]]><!--c--><?p d?></svg>";
  // The text range stops at 36, just past the z, because the closing "]]>" (36 to 39) yields no
  // character data; hence the comment starts at 39, not 36.
  EXPECT_EQ(tokens(doc), (std::vector<std::string>{
                             "start svg [0,13)", "start g [13,17)", "end g [17,17)", "text a&b\ncz [17,36)",
                             "comment [39,47)", "pi p [47,54)", "end svg [54,60)"}));
}

TEST(XMLTokens, NamesAndAttributes) {
  XMLTokenReader r(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:x="urn:x" x:a="1" b="&lt;2" xml:space="keep"/>)");
  auto t = r.Next();
  // Both the result and the optional inside it must hold a value before the double dereference
  // below.
  ASSERT_TRUE(t && *t);
  const XMLToken& k = **t;
  EXPECT_EQ(k.Name.Space, "http://www.w3.org/2000/svg");
  EXPECT_EQ(k.Name.Local, "svg");
  ASSERT_EQ(k.Attr.size(), 3u);  // the namespace declarations are consumed
  EXPECT_EQ(k.Attr[0].Name.Space, "urn:x");
  EXPECT_EQ(k.Attr[0].Name.Local, "a");
  EXPECT_EQ(k.Attr[1].Name.Space, "");
  EXPECT_EQ(k.Attr[1].Value, "<2");
  // The xml prefix resolves although the document never declares it.
  EXPECT_EQ(k.Attr[2].Name.Space, kXMLNamespace);
  EXPECT_EQ(k.Attr[2].Name.Local, "space");
  EXPECT_EQ(r.InputOffset(), k.End);
}

TEST(XMLTokens, StrictReading) {
  struct Case {
    const char* doc;
    const char* error;  // substring of the error
  } cases[] = {
      {R"(<?xml version="1.1"?><svg/>)", "unsupported XML version \"1.1\""},
      {R"(<?xml version="1.0" encoding="ISO-8859-1"?><svg/>)", "unsupported encoding \"ISO-8859-1\""},
      {R"(<!DOCTYPE svg [<!ENTITY a "x">]><svg>&a;</svg>)", "entity declarations are not supported"},
      {"<svg>&nbsp;</svg>", "undefined entity"},
      {"<svg><g></svg>", "mismatched tag"},
      {"<svg>", "no element found"},
      {"<svg a='1' a='2'/>", "duplicate attribute"},
      {"<svg>\xff</svg>", "not well-formed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto t = tokens(c.doc);
    ASSERT_FALSE(t.empty());
    // Only the last string is checked, since tokens may precede the error: "<svg>" first yields
    // its start token. A substring is enough because parser errors also carry a line and column.
    EXPECT_NE(t.back().find(c.error), std::string::npos) << t.back();
    EXPECT_EQ(t.back().rfind("error: ", 0), 0u);
  }
}

// The declaration's range covers just the closing ">" at 66, although the doctype starts at 38.
TEST(XMLTokens, DeclarationsAndTheXMLDeclaration) {
  // The XML declaration is no token; a document type is one, never processed.
  EXPECT_EQ(tokens(R"(<?xml version="1.0" encoding="utf-8"?><!DOCTYPE svg SYSTEM "x.dtd"><svg/>)"),
            (std::vector<std::string>{"decl [66,67)", "start svg [67,73)", "end svg [73,73)"}));
}

TEST(XMLTokens, ErrorComesAfterTheTokensBeforeIt) {
  const auto t = tokens("<svg><g/><a></b></svg>");
  // Stops here on a wrong count, so the indexing below stays in bounds.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[3], "start a [9,12)");
  EXPECT_EQ(t[4].rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace folivant::svgimport
