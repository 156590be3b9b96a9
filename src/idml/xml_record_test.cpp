/*
 * Tests the decoding rules on short XML strings. Value rules, refused documents and unnamed
 * elements go through `decodeXML` into the small record `probe`, so parsing, the root check and
 * the attribute readers are exercised together. Depth, tree shape, processing instructions and
 * keep rules call `parseXML` directly and look at the tree.
 */
#include "idml/xml_record.h"

#include <gtest/gtest.h>

namespace folivant::idml {
namespace {

// The defaults are what absent attributes must leave behind. There is no `xmlKeepFor` for this
// type, so `decodeXML` parses with an empty keep rule and the whole tree is built.
struct probe {
  std::string name;
  double size = 0;
  int64_t count = 0;
  bool on = false;
};

// `decodeXML` finds this by argument-dependent lookup, so it has to stay in the same namespace as
// `probe`. With several Item children, a later one overwrites the fields whose attributes it
// carries.
base::Status decodeXMLRecord(const xmlElement& root, probe* out) {
  FV_TRY(expectRoot(root, "Probe", kPackagingNS));
  for (const xmlElement* e : root.childrenNamed("Item")) {
    FV_TRY(attrReader(*e)
               .text("Name", &out->name)
               .number("Size", &out->size)
               .integer("Count", &out->count)
               .boolean("On", &out->on)
               .status());
  }
  return base::Ok();
}

std::string doc(std::string_view itemAttrs, std::string_view prolog = R"(<?xml version="1.0" encoding="UTF-8"?>)") {
  return std::string(prolog) + R"(<idPkg:Probe xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging">)" +
         "<Item " + std::string(itemAttrs) + "/></idPkg:Probe>";
}

TEST(IdmlXML, NumbersAndBooleans) {
  // For rows with `ok` false the last three columns are not compared.
  struct Case {
    const char* attrs;
    bool ok;
    double size;
    int64_t count;
    bool on;
  } cases[] = {
      {"", true, 0, 0, false},
      {R"(Size="" Count="" On="")", true, 0, 0, false},
      {R"(Size=" 12.5 " Count=" -3 ")", true, 12.5, -3, false},
      {R"(Size="1e3")", true, 1000, 0, false},
      {R"(Size="12pt")", false, 0, 0, false},
      {R"(Size=" ")", false, 0, 0, false},
      {R"(Size="NaN")", false, 0, 0, false},
      {R"(Size="Inf")", false, 0, 0, false},
      {R"(Count="1.5")", false, 0, 0, false},
      {R"(Count="99999999999999999999")", false, 0, 0, false},
      {R"(On="1")", true, 0, 0, true},
      {R"(On="t")", true, 0, 0, true},
      {R"(On="T")", true, 0, 0, true},
      {R"(On="TRUE")", true, 0, 0, true},
      {R"(On="true")", true, 0, 0, true},
      {R"(On="True")", true, 0, 0, true},
      {R"(On="0")", true, 0, 0, false},
      {R"(On="f")", true, 0, 0, false},
      {R"(On="F")", true, 0, 0, false},
      {R"(On="FALSE")", true, 0, 0, false},
      {R"(On="false")", true, 0, 0, false},
      {R"(On="False")", true, 0, 0, false},
      {R"(On="yes")", false, 0, 0, false},
      {R"(On="tRUE")", false, 0, 0, false},
      {R"(On=" true")", false, 0, 0, false},
      // Matching is by local name, in any namespace; the last one wins.
      {R"(xmlns:x="urn:x" x:Size="7")", true, 7, 0, false},
      {R"(xmlns:x="urn:x" Size="1" x:Size="2")", true, 2, 0, false},
      {R"(xmlns:x="urn:x" Size="x" x:Size="2")", false, 0, 0, false},
      // Attributes the record does not name are never read.
      {R"(Other="12pt")", true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    // A fresh record for each row, so no value carries over from the one before.
    probe p;
    auto st = decodeXML(doc(c.attrs), &p);
    ASSERT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().Message());
    if (!c.ok) continue;
    EXPECT_EQ(p.size, c.size);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.on, c.on);
  }
  probe p;
  auto st = decodeXML(doc(R"(Size="12pt")"), &p);
  ASSERT_FALSE(st.has_value());
  // Pins the whole message: `attrReader` adds the attribute and element names in front of the
  // number parser's own reason.
  EXPECT_EQ(st.error().Message(), R"(attribute Size of <Item>: strconv.ParseFloat: parsing "12pt": invalid syntax)");
}

TEST(IdmlXML, TextKeepsValueWithEntitiesDecoded) {
  probe p;
  ASSERT_TRUE(decodeXML(doc(R"(Name="a &amp; b &#x263A; &lt;c&gt;  d")"), &p).has_value());
  // The character reference becomes the three UTF-8 bytes E2 98 BA, and the two spaces before "d"
  // both survive.
  EXPECT_EQ(p.name, "a & b \xE2\x98\xBA <c>  d");
}

TEST(IdmlXML, DocumentLevelRefusals) {
  // The rows fail at different stages: declarations and entity definitions in the handlers,
  // malformed input in expat, and the two root rows in `expectRoot` after a successful parse.
  // Without a DOCTYPE, `&nbsp;` is expat's own syntax error and does not reach `onSkippedEntity`.
  struct Case {
    const char* label;
    std::string text;
    std::string error;  // prefix
  } cases[] = {
      {"latin-1", doc("", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"),
       R"(xml: encoding "ISO-8859-1" declared but only UTF-8 is read)"},
      {"utf-16 declared", doc("", R"(<?xml version="1.0" encoding="UTF-16"?>)"), "xml: encoding \"UTF-16\""},
      {"entities", R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]>)" + doc("", ""),
       "xml: entity declarations are not allowed"},
      {"undefined entity", doc(R"(Name="&nbsp;")"), "XML syntax error on line 1: undefined entity"},
      {"syntax", "<idPkg:Probe", "XML syntax error on line 1:"},
      {"empty", "", "XML syntax error"},
      {"wrong root", R"(<Probe xmlns="urn:other"/>)",
       "expected element <Probe> in name space http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging but have <Probe> "
       "in name space urn:other"},
      {"no namespace", "<Probe/>",
       "expected element <Probe> in name space http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging but have "
       "<Probe>"},
      {"invalid utf-8", doc("Name=\"\xFF\""), "XML syntax error on line 1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    probe p;
    auto st = decodeXML(c.text, &p);
    ASSERT_FALSE(st.has_value());
    // Compares prefixes, so rows for syntax errors need not repeat expat's wording.
    EXPECT_TRUE(st.error().Message().starts_with(c.error)) << st.error().Message();
  }
  // Declaring UTF-8 in any case, or nothing, is fine; a DOCTYPE without
  // entity declarations too.
  for (std::string prolog : {R"(<?xml version="1.0" encoding="utf-8"?>)", R"(<?xml version="1.0"?>)", "",
                             R"(<?xml version="1.0"?><!DOCTYPE Probe>)"}) {
    SCOPED_TRACE(prolog);
    probe p;
    // The DOCTYPE names Probe while the root tag is idPkg:Probe; expat does not validate, so the
    // difference does not matter.
    auto st = decodeXML(doc(R"(Name="ok")", prolog), &p);
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    EXPECT_EQ(p.name, "ok");
  }
}

TEST(IdmlXML, DepthLimit) {
  // Closes what it opens, so depth is the only reason such a document can fail.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  // Exactly 10000 levels pass and 10001 fail. The accepted tree is also destroyed here, which runs
  // the element destructor at full depth.
  EXPECT_TRUE(parseXML(nested(kMaxXMLDepth)).has_value());
  auto r = parseXML(nested(kMaxXMLDepth + 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "xml: exceeded max depth");
}

TEST(IdmlXML, TreeShape) {
  auto r = parseXML(R"(<r xmlns:p="urn:p"><A><B i="1"/><C/><B i="2"/></A><B i="3"/><A><B i="4">t<![CDATA[<u>]]>v<x/>w</B></A></r>)");
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> got;
  // `attr` returns nullptr for a missing name; the dereference relies on every B inside an A
  // having an `i`.
  for (const xmlElement* e : r->path("A", "B")) got.push_back(e->attr("i")->value + ":" + e->text);
  // The B with i="3" sits directly under the root, so A>B leaves it out. The text of the last one
  // joins the pieces around the CDATA section and around `<x/>`.
  EXPECT_EQ(got, (std::vector<std::string>{"1:", "2:", "4:t<u>vw"}));
  EXPECT_EQ(r->childrenNamed("B").size(), 1u);
  EXPECT_EQ(r->attr("missing"), nullptr);
}

// Special characters of IDML text are processing instructions: kept as
// children at their place in the parent's text; outside the root, dropped.
TEST(IdmlXML, ProcessingInstructionsKeepTheirPlace) {
  auto r = parseXML(R"(<?aid style="50"?><r><Content>Page <?ACE 18?> of <?ACE 19?></Content><?ACE 8?></r>)");
  ASSERT_TRUE(r.has_value());
  // Content and the instruction after it; the one before the root left nothing.
  ASSERT_EQ(r->children.size(), 2u);
  const xmlElement& content = r->children[0];
  // "Page " is 5 bytes and " of " adds 4, hence the offsets 5 and 9 below. The instructions leave
  // no mark in the text itself, so the two spaces meet.
  EXPECT_EQ(content.text, "Page  of ");
  ASSERT_EQ(content.children.size(), 2u);
  EXPECT_EQ(content.children[0].local, "?ACE");
  EXPECT_EQ(content.children[0].text, "18");
  EXPECT_EQ(content.children[0].attr("offset")->value, "5");
  EXPECT_EQ(content.children[1].attr("offset")->value, "9");
  EXPECT_EQ(r->children[1].local, "?ACE");
  // A keep rule sees them like elements and may drop them.
  auto none = parseXML("<r><?ACE 18?></r>", [](std::span<const std::string> path) { return path.back() != "?ACE"; });
  ASSERT_TRUE(none.has_value());
  // The rule was asked with the path "r", "?ACE", question mark included.
  EXPECT_TRUE(none->children.empty());
}

TEST(IdmlXML, KeepSkipsSubtrees) {
  // Records each path the rule is asked about, to show which elements never reach it.
  std::vector<std::string> asked;
  xmlKeep keep = [&](std::span<const std::string> path) {
    std::string joined;
    for (const std::string& p : path) joined += (joined.empty() ? "" : ">") + p;
    asked.push_back(joined);
    return path.back() != "skip";
  };
  auto r = parseXML(R"(<r>a<k x="1">b<skip bad="&amp;">c<deep/></skip>d</k><skip/>e</r>)", keep);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // The root is not asked about, and neither is `deep`, since its parent was already skipped. This
  // check has to come before the later parses, which use the same rule and add to the list.
  EXPECT_EQ(asked, (std::vector<std::string>{"r>k", "r>k>skip", "r>skip"}));
  ASSERT_EQ(r->children.size(), 1u);
  // Text on both sides of a skipped element is joined: "a" and "e" here, "b" and "d" in `k`, while
  // the "c" inside `skip` is gone.
  EXPECT_EQ(r->text, "ae");
  EXPECT_EQ(r->children[0].text, "bd");
  EXPECT_TRUE(r->children[0].children.empty());
  // Skipped elements still count towards the depth limit, and syntax errors
  // inside them still fail the part.
  std::string deep = "<r><skip>";
  // `r` and `skip` already take two levels, so 9998 of these fit and the 9999th goes over the
  // limit.
  for (int i = 0; i < kMaxXMLDepth; ++i) deep += "<a>";
  EXPECT_FALSE(parseXML(deep, keep).has_value());
  EXPECT_FALSE(parseXML("<r><skip><a></skip></r>", keep).has_value());
}

// Elements the record does not name (an Item inside an Item, Other) are
// never decoded, so a malformed number there does not fail the part.
TEST(IdmlXML, RecordsReadOnlyWhatTheyName) {
  probe p;
  std::string text = R"(<idPkg:Probe xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging">)"
                     R"(<Item Size="2"><Item Size="x"/></Item><Other Size="x"/></idPkg:Probe>)";
  auto st = decodeXML(text, &p);
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  // The inner Item and Other are in the tree, but `childrenNamed` returns only the root's direct
  // Item children, so the outer 2 stands.
  EXPECT_EQ(p.size, 2);
}

}  // namespace
}  // namespace folivant::idml
