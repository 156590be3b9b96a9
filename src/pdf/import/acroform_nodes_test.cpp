/*
 * Checks how a page's form widgets and annotations become document nodes, first through the helper
 * functions and then through the whole page walk. The tests run on small PDFs built in memory: a
 * fixed catalog, page tree and page, followed by objects the test writes as raw PDF text. Helper
 * tests pass values straight to the text, option, lookup, geometry and link readers, often with a
 * document whose Annots is null because it is needed just to resolve references. Page tests put
 * widgets into Annots, run the extraction on object 3 and compare the resulting nodes. No state is
 * shared between tests, so they can run in any order.
 */
#include "pdf/import/acroform_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/import/annotations.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::pdf::test_util::ClassicPDF;

using platform::pdf::Document;
using platform::pdf::FormFieldRecord;
using platform::pdf::FormFieldType;
using platform::pdf::Value;

// Catalog 1, Pages 2, page 3 (612 x 792) with `annots` as its Annots entry,
// then `more` from object 4 on.
Document pageDoc(const std::string& annots, const std::vector<std::string>& more) {
  // Object numbers follow position in this list, so the first entry of `more` is object 4 and the
  // references written in the tests depend on that. `annots` is pasted in as PDF source, which
  // lets a caller pass "null", "[]" or a list of references.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>"};
  objs.insert(objs.end(), more.begin(), more.end());
  auto doc = Document::FromBytes(ClassicPDF(objs));
  if (!doc) ADD_FAILURE() << doc.error().Message();
  return std::move(*doc);
}

// Fetches an object with generation 0. A failed read is recorded as a test failure, and a default
// Value is returned so that the caller can go on.
Value object(const Document& doc, int num) {
  auto v = doc.Object({num, 0});
  EXPECT_TRUE(v.has_value());
  return v ? *v : Value();
}

// Runs the extraction with the defaults most page tests share: page 1, an identity base matrix and
// z-indexes from 0. The inputs hold pointers, so `page` has to stay alive until the call returns.
// Page number 1 also means that a "p1_" prefix is cut from field names.
AcroFormPageResult pageNodes(const Document& doc, const std::map<std::string, FormFieldRecord>* fields = nullptr,
                             const std::map<std::string, models::Element>* roundTrip = nullptr) {
  Value page = object(doc, 3);
  AcroFormPageInputs in;
  in.doc = &doc;
  in.pageDict = &page;
  in.fields = fields;
  in.roundTrip = roundTrip;
  in.pageNumber = 1;
  in.layerID = "layer";
  in.height = 792;
  return extractAcroFormNodes(in);
}

TEST(AcroFormValues, TextsDecodeByTheirMarks) {
  // Texts containing zero bytes are built with an explicit length, because a plain literal would
  // end at its first zero byte. In the surrogate case D83D DE00 gives 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600.
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {std::string("\xFE\xFF\x00\x41\x00\xE9", 6), "A\u00e9"},
      {std::string("\xFF\xFE\x41\x00\xE9\x00", 6), "A\u00e9"},
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "gr\u00fc\u00df"},
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A"},                       // odd last byte dropped
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},          // surrogate pair
      {std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\uFFFD" "A"},           // unpaired high surrogate
      {std::string("\xFE\xFF\xDE\x00", 4), "\uFFFD"},                       // lone low surrogate
      {"caf\xC3\xA9", "caf\u00e9"},                                         // UTF-8 stays
      {"caf\xE9 \x80 \x93\x94", "caf\u00e9 \u2022 \ufb01\ufb02"},          // PDFDocEncoding otherwise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(normalizePDFText(c.bytes), c.want);
  }
}

TEST(AcroFormValues, ValueStringOfEachKind) {
  // The string becomes object 4, the target of the reference case below. Object 99 does not exist,
  // and a reference to it must give an empty text, not a failure.
  Document doc = pageDoc("null", {"(indirect)"});
  struct Case {
    Value v;
    std::string want;
  } cases[] = {
      {Value::String("abc"), "abc"},
      {Value::String(std::string("\xFE\xFF\x00\x78", 4), true), "x"},
      {Value::Integer(-42), "-42"},
      {Value::Integer(0), "0"},
      {Value::Name("Yes"), "Yes"},
      {Value::Bool(true), "true"},
      {Value::Bool(false), "false"},
      {Value::Real(2.5), "2.50"},
      {Value::Real(1.0 / 3), "0.33"},
      {Value::Array({Value::String("a")}), ""},
      {Value(), ""},
      {Value::Reference({4, 0}), "indirect"},
      {Value::Reference({99, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(valueString(doc, c.v), c.want);
  }
  // Here the two readers differ: valueString turns this name into "Yes", while directTextValue
  // gives no text for it.
  EXPECT_EQ(directTextValue(doc, Value::Name("Yes")), "");
  EXPECT_EQ(directTextValue(doc, Value::String("t")), "t");
}

TEST(AcroFormValues, MergeOptionsKeepsTheListFirst) {
  using L = std::vector<std::string>;
  // In the third case " x " trims to "x", which the list already has, " y" is added as "y", the
  // later "y" is a repeat and the blank entries drop out. Entries of the list itself keep their
  // spaces, as " b " shows.
  struct Case {
    L list, more, want;
  } cases[] = {
      {{"a", "", "a", " b "}, {}, {"a", "", "a", " b "}},  // nothing more: unchanged, repeats and all
      {{"a", "", "a", " b "}, {"c"}, {"a", " b ", "c"}},
      {{"x"}, {" x ", " y", "", "y", "  "}, {"x", "y"}},
      {{}, {"b", "a", "b"}, {"b", "a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(mergeOptions(c.list, c.more), c.want);
}

TEST(AcroFormValues, FieldHelpers) {
  // The value is compared without surrounding spaces and without regard to case. A text outside
  // the unchecked words counts as checked, even an arbitrary one such as "abc".
  for (const auto& [v, want] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"  ", false}, {"0", false}, {"No", false}, {" OFF ", false}, {"false", false},
           {"Yes", true}, {"abc", true}, {"1", true}, {"On", true}}) {
    EXPECT_EQ(isCheckedValue(v), want) << v;
  }
  // The prefix has to match the page number in full, underscore included: on page 3, "p30_Total"
  // does not start with "p3_" and stays whole. A name that is nothing but the prefix becomes
  // empty.
  EXPECT_EQ(cleanImportedFieldName("p3_Total", 3), "Total");
  EXPECT_EQ(cleanImportedFieldName("p3_Total", 2), "p3_Total");
  EXPECT_EQ(cleanImportedFieldName("p30_Total", 3), "p30_Total");
  EXPECT_EQ(cleanImportedFieldName("p3_", 3), "");

  // These rows fix the precedence. The multiline flag wins over a name containing "Signature", and
  // the word is also found in the alternative name, in any case. The unknown type 9 falls back to
  // a text field even with the multiline flag set.
  struct Case {
    int typ;
    int64_t flags;
    std::string name, alt, want;
  } cases[] = {
      {0, 0, "name", "", "text_field"},
      {0, kFieldFlagMultiline, "Signature1", "", "textarea_field"},
      {0, 0, "Signature1", "", "signature_field"},
      {0, 0, "sig", "Your SIGNATURE here", "signature_field"},
      {1, 0, "when", "", "date_field"},
      {2, 0, "agree", "", "checkbox_field"},
      {3, 0, "c", "", "dropdown_field"},
      {4, 0, "l", "", "dropdown_field"},
      {5, 0, "r", "", "radio_group"},
      {9, kFieldFlagMultiline, "x", "", "text_field"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(templateElementTypeForFormField(c.typ, c.flags, c.name, c.alt), c.want) << c.typ << " " << c.name;
  }
}

TEST(AcroFormLookups, InheritedEntriesStopAfterSixteenDictionaries) {
  // Object 4 is the widget; 5..24 its ancestors, each the next one's child.
  std::vector<std::string> more;
  // Object n is dictionary n - 3 of the lookup, so 19 is the 16th and 20 the 17th. The chain runs
  // on to 24, so that a lookup stopping at 16 does so because of the limit and not because the
  // parents ran out.
  for (int i = 4; i <= 24; ++i) {
    std::string entries;
    if (i == 4) entries = "/T () /Ff 0 /Opt [] ";
    if (i == 5) entries = "/T (kid) /Ff 4 /Opt [(a)] /FT /Tx ";
    if (i == 19) entries = "/TU (deepest seen) /DV 7 ";   // the 16th dictionary
    if (i == 20) entries = "/V (too deep) /FT /Ch ";        // the 17th
    more.push_back("<< " + entries + (i < 24 ? "/Parent " + std::to_string(i + 1) + " 0 R" : "") + " >>");
  }
  Document doc = pageDoc("null", more);
  Value widget = object(doc, 4);
  EXPECT_EQ(inheritedString(doc, widget, "T"), "kid");  // an empty T does not count
  EXPECT_EQ(inheritedString(doc, widget, "TU"), "deepest seen");
  EXPECT_EQ(inheritedValueString(doc, widget, "DV"), "7");
  // Object 20 does have a V, but it lies one dictionary past the limit.
  EXPECT_EQ(inheritedValueString(doc, widget, "V"), "");
  EXPECT_EQ(inheritedName(doc, widget, "FT"), "Tx");
  // The widget's own 0 hides the 4 of its parent. An integer counts as soon as it is present,
  // unlike the empty T above, which is passed over.
  EXPECT_EQ(inheritedInt(doc, widget, "Ff"), std::optional<int64_t>(0));  // 0 is an integer too
  EXPECT_EQ(inheritedInt(doc, widget, "Missing"), std::nullopt);
  EXPECT_TRUE(inheritedOptions(doc, widget).empty());  // the first Opt decides, even an empty one
  // Starting one dictionary higher skips the widget's empty Opt and finds the parent's list.
  EXPECT_EQ(inheritedOptions(doc, object(doc, 5)), std::vector<std::string>{"a"});
}

TEST(AcroFormLookups, ParentCyclesAndUnreadableParentsEnd) {
  // Objects 4 and 5 are each other's parent, object 6 names a parent that does not exist, and
  // object 7 has a number as its parent.
  Document doc = pageDoc("null", {"<< /Parent 5 0 R >>", "<< /Parent 4 0 R /TU (loop) >>", "<< /Parent 99 0 R >>",
                                  "<< /Parent 7 >>"});
  EXPECT_EQ(inheritedString(doc, object(doc, 4), "TU"), "loop");
  // No dictionary in the loop has a T, so this lookup ends only through the limit on dictionaries
  // examined.
  EXPECT_EQ(inheritedString(doc, object(doc, 4), "T"), "");
  EXPECT_EQ(inheritedString(doc, object(doc, 6), "T"), "");
  EXPECT_EQ(inheritedString(doc, object(doc, 7), "T"), "");
}

TEST(AcroFormLookups, OptionsFromEachShape) {
  // Object 4 is used in two roles. Read as the whole option list it gives both texts, but as an
  // element of another list it is an export/display pair and gives just "y".
  Document doc = pageDoc("null", {"[(x) (y)]", "[]"});
  using L = std::vector<std::string>;
  EXPECT_EQ(optionsFromObject(doc, Value::Reference({4, 0})), (L{"x", "y"}));
  EXPECT_EQ(optionsFromObject(doc, Value::Reference({5, 0})), L{});
  EXPECT_EQ(optionsFromObject(doc, Value::String("only")), L{"only"});
  EXPECT_EQ(optionsFromObject(doc, Value::Array({})), L{});
  const Value pairs = Value::Array({Value::Array({Value::String("e1"), Value::String("One")}), Value::String("Two"),
                                    Value::Array({}), Value::Integer(3), Value::String(""), Value::Reference({4, 0})});
  // A pair gives its display text; an empty array and an empty text nothing;
  // a reference to a pair its last element.
  EXPECT_EQ(optionsFromObject(doc, pairs), (L{"One", "Two", "3", "y"}));
}

TEST(AcroFormGeometry, RectanglesThroughTheBaseMatrix) {
  Document doc = pageDoc("null", {"[10 20 110 70]"});
  // Builds an annotation whose Rect has the named shape. "missing" matches no branch, so that
  // annotation has no Rect at all.
  auto rect = [&](const std::string& entry, const PDFMatrix& m = {1, 0, 0, 1, 0, 0}, double height = 792) {
    Value annot = Value::Dictionary();
    if (entry == "ref") annot.Set("Rect", Value::Reference({4, 0}));
    else if (entry == "short") annot.Set("Rect", Value::Array({Value::Integer(1), Value::Integer(2), Value::Integer(3)}));
    else if (entry == "flat") annot.Set("Rect", Value::Array({Value::Integer(1), Value::Integer(2), Value::Integer(9), Value::Integer(2)}));
    else if (entry == "swapped") annot.Set("Rect", Value::Array({Value::Real(110), Value::Integer(70), Value::Name("x"), Value::Integer(20)}));
    return annotationRect(doc, annot, height, m);
  };
  auto r = rect("ref");
  ASSERT_TRUE(r);
  // The top edge is 792 - 70 = 722. Exact comparison of doubles works here because the inputs are
  // whole numbers.
  EXPECT_EQ((std::vector<double>{r->X, r->Y, r->W, r->H}), (std::vector<double>{10, 722, 100, 50}));
  // A page turned by 90 degrees: base [0 -1 1 0 0 612] on a 792 x 612 view.
  r = rect("ref", {0, -1, 1, 0, 0, 612}, 612);
  ASSERT_TRUE(r);
  // The matrix sends (x, y) to (y, 612 - x), so the corners (10, 20) and (110, 70) become (20,
  // 602) and (70, 502). The top is then 612 - 602 = 10, and width and height change places.
  EXPECT_EQ((std::vector<double>{r->X, r->Y, r->W, r->H}), (std::vector<double>{20, 10, 50, 100}));
  r = rect("swapped");  // corners in any order; a name counts as 0
  ASSERT_TRUE(r);
  // The name stands in the third position, so x runs from 0 to 110, while y runs from 20 to 70.
  EXPECT_EQ((std::vector<double>{r->X, r->Y, r->W, r->H}), (std::vector<double>{0, 722, 110, 50}));
  EXPECT_FALSE(rect("missing"));
  EXPECT_FALSE(rect("short"));
  EXPECT_FALSE(rect("flat"));

  // The inputs span x 10 to 20 and 15 to 35, and y 10 to 20 and 5 to 7. Together that is x 10 to
  // 35 and y 5 to 20.
  const document::Rect u = unionRect({10, 10, 10, 10}, {15, 5, 20, 2});
  EXPECT_EQ((std::vector<double>{u.X, u.Y, u.W, u.H}), (std::vector<double>{10, 5, 25, 15}));
}

TEST(AcroFormAnnotations, LinkTargetsAndTheirRefusals) {
  // Page 3 is the only page; object 4 a page-like dictionary that is no page.
  Document doc = pageDoc("null", {"<< /Type /Page >>", "<< /S /URI /URI (https://example.com) >>", "[3 0 R /Fit]"});
  // A destination array must start with a reference to a page of the page tree; a page index is
  // refused. Names of the form "page-N" count from 1 and are not checked against the page count,
  // so "page-2" passes in this one-page document. An action that cannot be read gives way to Dest,
  // and a URI action without a URI yields an empty target instead of an error.
  struct Case {
    std::string what;
    Value annot;
    std::string want;  // a target, or "error: " and the error
  } cases[] = {
      {"GoTo a page", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::Name("GoTo")},
                                                                  {"D", Value::Reference({6, 0})}})}}),
       "#page-1"},
      {"Dest array", Value::Dictionary({{"Dest", Value::Array({Value::Reference({3, 0}), Value::Name("XYZ")})}}),
       "#page-1"},
      {"Dest string", Value::Dictionary({{"Dest", Value::String("page-2")}}), "#page-2"},
      {"Dest page-0", Value::Dictionary({{"Dest", Value::Name("page-0")}}),
       "error: unsupported internal destination"},
      {"no page object", Value::Dictionary({{"Dest", Value::Array({Value::Reference({4, 0})})}}),
       "error: internal destination page is unavailable"},
      {"page index", Value::Dictionary({{"Dest", Value::Array({Value::Integer(0), Value::Name("Fit")})}}),
       "error: internal destination does not target a page"},
      {"empty array", Value::Dictionary({{"Dest", Value::Array({})}}), "error: unsupported internal destination"},
      {"action by reference", Value::Dictionary({{"A", Value::Reference({5, 0})}}), "https://example.com"},
      {"missing action object", Value::Dictionary({{"A", Value::Reference({99, 0})}, {"Dest", Value::Name("page-1")}}),
       "#page-1"},
      {"https without host", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::Name("URI")},
                                                                         {"URI", Value::String("https:///x")}})}}),
       "error: https link requires a host"},
      {"mailto", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::Name("URI")},
                                                             {"URI", Value::String("mailto:a@b.example")}})}}),
       "mailto:a@b.example"},
      {"URI without URI", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::Name("URI")}})}}), ""},
      {"Launch", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::Name("Launch")}})}}),
       "error: unsupported action \"Launch\""},
      {"S no name", Value::Dictionary({{"A", Value::Dictionary({{"S", Value::String("GoTo")}})}}),
       "error: unsupported action \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = linkAnnotationTarget(doc, c.annot);
    // Targets and errors are folded into one text, so a single `want` column covers both outcomes.
    EXPECT_EQ(t ? *t : "error: " + t.error().Message(), c.want);
  }
}

TEST(AcroFormAnnotations, QuadPointsInGroupsOfEight) {
  Document doc = pageDoc("null", {"[0 10 10 10 0 0 10 0]"});
  auto numbers = [](int n) {
    std::vector<Value> v;
    for (int i = 0; i < n; ++i) v.push_back(Value::Integer(i));
    return Value::Array(std::move(v));
  };
  // The count must be a positive multiple of 8. Leftover numbers reject the whole array: 9 does
  // not pass as one group with a number to spare.
  for (int n : {0, 7, 9, 15}) {
    auto q = annotationQuadPoints(doc, numbers(n), 100, {1, 0, 0, 1, 0, 0});
    ASSERT_FALSE(q) << n;
    EXPECT_EQ(q.error().Message(), "invalid QuadPoints");
  }
  EXPECT_FALSE(annotationQuadPoints(doc, Value(), 100, {1, 0, 0, 1, 0, 0}));
  auto q = annotationQuadPoints(doc, numbers(16), 100, {1, 0, 0, 1, 0, 0});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->size(), 2u);
  // The second group holds the numbers 8 to 15. The x values stay and each y is taken from the
  // height, so the point (8, 9) becomes (8, 91).
  EXPECT_EQ((*q)[1], (std::array<double, 8>{8, 91, 10, 89, 12, 87, 14, 85}));
  // By reference, through a matrix that shifts by (5, 5); a name counts as 0.
  q = annotationQuadPoints(doc, Value::Reference({4, 0}), 100, {1, 0, 0, 1, 5, 5});
  ASSERT_TRUE(q);
  // The shift comes before the flip: (0, 10) moves to (5, 15), and 100 - 15 gives 85.
  EXPECT_EQ((*q)[0], (std::array<double, 8>{5, 85, 15, 85, 5, 95, 15, 95}));
}

TEST(AcroFormPage, NothingWithoutAnnots) {
  for (const std::string annots : {"null", "[]"}) {
    Document doc = pageDoc(annots, {});
    AcroFormPageResult r = pageNodes(doc);
    EXPECT_TRUE(r.Nodes.empty() && r.Warnings.empty() && r.Discarded.empty()) << annots;
  }
  Document doc = pageDoc("[]", {});
  AcroFormPageInputs in;
  in.doc = &doc;
  EXPECT_TRUE(extractAcroFormNodes(in).Nodes.empty());  // no page dictionary
}

TEST(AcroFormPage, ListingFillsBlanksAndDecidesTheType) {
  Document doc = pageDoc("[4 0 R 5 0 R 6 0 R]",
                         {"<< /Subtype /Widget /T (when) /FT /Tx /TU ( ) /V (  x ) /Opt [(b) (a)] /Rect [0 700 50 720] >>",
                          "<< /Subtype /Widget /T (pick) /FT /Btn /Rect [0 600 50 620] >>",
                          "<< /Subtype /Widget /T (pick) /FT /Ch /Ff 2 /Opt [[(k) (c)]] /Rect [60 590 80 600] >>"});
  std::map<std::string, FormFieldRecord> fields;
  // This record competes with the widget named "when": its type Date overrides the widget's FT Tx,
  // and its value wins over the V entry. The final `true` is the read-only flag, which the widget
  // does not set.
  fields["when"] = FormFieldRecord{"when", "Tooltip", "listed", "dv", {" a ", "c"}, FormFieldType::Date, true};
  AcroFormPageResult r = pageNodes(doc, &fields);
  // Three widgets make two nodes, because objects 5 and 6 share the name "pick".
  ASSERT_EQ(r.Nodes.size(), 2u);
  const auto& when = *r.Nodes[0].form_field;
  EXPECT_EQ(when.type, "date_field");
  EXPECT_EQ(when.alt_name, "Tooltip");  // the widget's blank TU gives way
  EXPECT_EQ(when.value, "listed");
  EXPECT_EQ(when.default_value, "dv");
  // The widget offers "b" and "a"; "a" is already there from the listing, so only "b" is appended.
  EXPECT_EQ(when.options, (std::vector<std::string>{"a", "c", "b"}));  // the listing's first, trimmed
  EXPECT_TRUE(when.read_only);
  EXPECT_EQ(r.Nodes[0].name, "Tooltip");
  // Not listed: the first widget decides the type; flags and options gather.
  const auto& pick = *r.Nodes[1].form_field;
  // Btn on the first widget makes it a check box, and Ch on the second does not change that. The
  // second still adds its required flag (Ff 2) and its option.
  EXPECT_EQ(pick.type, "checkbox_field");
  EXPECT_TRUE(pick.required);
  EXPECT_EQ(pick.options, std::vector<std::string>{"c"});
  // The widgets' rectangles are (0, 172, 50, 20) and (60, 192, 20, 10), and the node's bounds are
  // their union, reaching from y 172 to 202.
  EXPECT_EQ((std::vector<double>{r.Nodes[1].bounds.X, r.Nodes[1].bounds.Y, r.Nodes[1].bounds.W, r.Nodes[1].bounds.H}),
            (std::vector<double>{0, 172, 80, 30}));
}

TEST(AcroFormPage, FieldsSortByTopThenLeftAndKeepTextsUntrimmed) {
  // Annots lists the fields in the reverse of the expected order. "a" has its top at 792 - 760 =
  // 32; "b" and "c" share the top 72, so their left edges, 100 and 300, decide.
  Document doc = pageDoc("[4 0 R 5 0 R 6 0 R]",
                         {"<< /Subtype /Widget /T (c) /V ( keep ) /Rect [300 700 350 720] >>",
                          "<< /Subtype /Widget /T (b) /Rect [100 700 150 720] >>",
                          "<< /Subtype /Widget /T (a) /Rect [500 750 550 760] >>"});
  AcroFormPageInputs in;
  Value page = object(doc, 3);
  in.doc = &doc;
  in.pageDict = &page;
  in.pageNumber = 1;
  // As if the page already had three nodes. The z-indexes follow the sorted order, so the topmost
  // field gets 3.
  in.firstZ = 3;
  in.height = 792;
  AcroFormPageResult r = extractAcroFormNodes(in);
  std::vector<std::string> names;
  std::vector<int64_t> z;
  for (const auto& n : r.Nodes) {
    names.push_back(n.name.str());
    z.push_back(n.z_index);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(z, (std::vector<int64_t>{3, 4, 5}));
  EXPECT_EQ(r.Nodes[2].form_field->value, " keep ");
}

TEST(AcroFormPage, RoundTripElementsFallBackWhereBlank) {
  Document doc = pageDoc("[4 0 R]", {"<< /Subtype /Widget /T (p1_Sum) /FT /Tx /TU (tip) /V (3) /Rect [0 0 10 10] >>"});
  // The stored type must win over the widget's FT Tx, while the blank name gives way to the
  // tooltip and the empty field name to "Sum", the widget's name without its page prefix.
  models::Element e = models::NewElement("dropdown_field", "e1");
  e.Name = " ";
  e.FieldName = "";
  // Position and size are in millimetres and replace the widget's own Rect, whose left edge is 0:
  // the expected x is 10 * 2.83465 = 28.3465 points.
  e.Position = {10, 20};
  e.Size = {30, 5};
  e.Checked = true;
  // The key is the full field name as the PDF has it, prefix included.
  std::map<std::string, models::Element> roundTrip{{"p1_Sum", e}};
  AcroFormPageResult r = pageNodes(doc, nullptr, &roundTrip);
  ASSERT_EQ(r.Nodes.size(), 1u);
  const auto& f = *r.Nodes[0].form_field;
  EXPECT_EQ(f.type, "dropdown_field");
  EXPECT_EQ(f.field_name, "Sum");
  EXPECT_EQ(f.alt_name, "tip");
  EXPECT_EQ(f.value, "3");
  EXPECT_TRUE(f.checked);
  EXPECT_FALSE(f.multiline);
  EXPECT_EQ(r.Nodes[0].name, "tip");
  EXPECT_DOUBLE_EQ(r.Nodes[0].bounds.X, 10 * kRoundTripMMToPt);
  EXPECT_DOUBLE_EQ(r.Nodes[0].bounds.H, 5 * kRoundTripMMToPt);

  // Metadata naming no type: the field keeps the type its PDF entries give.
  e.Type = "";
  // The map holds its own copy of the element, so the changed one has to be stored again before
  // the second run.
  roundTrip["p1_Sum"] = e;
  AcroFormPageResult untyped = pageNodes(doc, nullptr, &roundTrip);
  ASSERT_EQ(untyped.Nodes.size(), 1u);
  EXPECT_EQ(untyped.Nodes[0].form_field->type, "text_field");
}

}  // namespace
}  // namespace folivant::pdf
