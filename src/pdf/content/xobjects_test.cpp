/*
 * Runs the resolvers made by makeXObjectResolver over the first page of a fixture PDF and checks
 * what a form name gives back: matrix, box, group flag, decoded content and resource tables. The
 * fixture class builds one resolver at depth 0 with a FormCache, and nested forms are reached
 * through the resolver that a result carries. Sharing is checked by comparing pointers, where
 * equal addresses mean one reading and different ones a second. Other tests pass no cache, a work
 * budget or a greater depth, and the last one reads base font names from a second PDF.
 */
#include "pdf/content/xobjects.h"

#include <gtest/gtest.h>

#include "platform/pdf/testing_import_fixtures.h"

namespace folivant::pdf {
namespace {

using platform::pdf::testing::OpenImportFixture;

// The resolver holds the document, so doc_ is declared first: members are destroyed in reverse
// order, and the document goes last.
class XObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = doc_.PageAttributesOf(1);
    ASSERT_TRUE(a.has_value());
    attrs_ = std::move(*a);
    // Depth 0 stands for the page itself, and the null argument means no hidden groups. No budget
    // is passed, so form invocations are not counted here.
    resolver_ = makeXObjectResolver(doc_, attrs_.Resources, nullptr, 0, cache_);
    ASSERT_TRUE(resolver_);
  }
  platform::pdf::Document doc_ = OpenImportFixture("xobjects.pdf");
  platform::pdf::PageAttributes attrs_;
  // Both paint-table readers stay null, so graphics states and patterns read as none in these
  // tests.
  std::shared_ptr<FormCache> cache_ = std::make_shared<FormCache>(PaintTableReaders{});
  XObjectResolver resolver_;
};

TEST_F(XObjects, MatrixBoxAndGroup) {
  struct Case {
    const char* name;
    PDFMatrix matrix;
    std::optional<PDFBox> bbox;
    bool group;
    const char* content;
  } cases[] = {
      {"Five", kIdentityMatrix, PDFBox{0, 0, 10, 10}, false, "(five) Tj"},  // five numbers: identity
      {"Swapped", {2, 0, 0, 2, 3, 4}, PDFBox{0, 0, 100, 100}, false, "(swapped) Tj"},
      {"Empty", kIdentityMatrix, std::nullopt, false, "(empty) Tj"},       // [0 0 0 50]
      {"RefElem", {1, 0, 0, 1, 5, 0}, PDFBox{0, 0, 10, 10}, false, "(ref) Tj"},  // a reference reads 0
      {"Group", kIdentityMatrix, PDFBox{0, 0, 10, 10}, true, "(group) Tj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = resolver_(c.name);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->Matrix, c.matrix);
    EXPECT_EQ(info->BBox, c.bbox);
    EXPECT_EQ(info->TransparencyGroup, c.group);
    ASSERT_NE(info->Content, nullptr);
    EXPECT_EQ(*info->Content, c.content);
    // A resolver leaves both boxes unset, as they belong to the content that draws the form.
    EXPECT_FALSE(info->Resources.defaultClip.has_value());
    EXPECT_FALSE(info->Resources.pageBox.has_value());
  }
}

TEST_F(XObjects, WhatResolvesToNothing) {
  for (const char* name : {"Img", "Broken", "Missing"}) EXPECT_FALSE(resolver_(name).has_value()) << name;
  // Here the function object itself is tested: a resolver that cannot be made is an empty
  // std::function, which must not be called.
  EXPECT_FALSE(makeXObjectResolver(doc_, platform::pdf::Value(), nullptr, 0));
  // The limit is inclusive: with kMaxFormDepth at 8, depth 9 gives no resolver and depth 8 still
  // does.
  EXPECT_FALSE(makeXObjectResolver(doc_, attrs_.Resources, nullptr, kMaxFormDepth + 1));
  EXPECT_TRUE(makeXObjectResolver(doc_, attrs_.Resources, nullptr, kMaxFormDepth));
}

TEST_F(XObjects, AFormWithoutResourcesUsesTheDrawers) {
  auto outer = resolver_("NoRes");
  ASSERT_TRUE(outer.has_value());
  ASSERT_TRUE(outer->Resources.resolver);
  // The name is looked up through the outer form's resolver, which works only if that resolver
  // runs over the page's dictionary.
  auto inner = outer->Resources.resolver("Inner");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*inner->Content, "(inner) Tj");
}

TEST_F(XObjects, FontsOfTheFormsOwnOrTheDrawersResources) {
  auto own = resolver_("Fonted");
  ASSERT_TRUE(own.has_value());
  ASSERT_NE(own->Resources.fonts, nullptr);
  ASSERT_EQ(own->Resources.fonts->count("F1"), 1u);
  EXPECT_EQ(own->Resources.fonts->at("F1").m.at('A'), "A");
  ASSERT_NE(own->Resources.metrics, nullptr);
  EXPECT_EQ(own->Resources.metrics->at("F1").widthOf('B'), 667);
  // Read once per import: a second resolve shares the tables.
  auto again = resolver_("Fonted");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Resources.fonts.get(), own->Resources.fonts.get());
  // A form without resources reads the page's font F9.
  auto borrowed = resolver_("NoRes");
  ASSERT_TRUE(borrowed.has_value());
  ASSERT_NE(borrowed->Resources.fonts, nullptr);
  EXPECT_EQ(borrowed->Resources.fonts->count("F9"), 1u);
  // A form with empty resources of its own has no fonts.
  auto inner = resolver_("Inner");
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(inner->Resources.fonts, nullptr);
}

TEST_F(XObjects, DictionariesNamingTheSameFontsShareTheirTables) {
  // Resource dictionaries written out in each form: alike ones share one
  // table, by what they name, not by where they are.
  using platform::pdf::Value;
  // Each call builds a new dictionary with no object number of its own, so two results can share a
  // table only through what their entries name, here font object {font, 0}.
  const auto resources = [](std::string name, int font, std::optional<Value> colourSpace = std::nullopt) {
    Value::Dict fonts;
    fonts.emplace(std::move(name), Value::Reference({font, 0}));
    Value::Dict entries;
    entries.emplace("Font", Value::Dictionary(std::move(fonts)));
    if (colourSpace) {
      Value::Dict spaces;
      spaces.emplace("CS0", std::move(*colourSpace));
      entries.emplace("ColorSpace", Value::Dictionary(std::move(spaces)));
    }
    return std::make_shared<const Value>(Value::Dictionary(std::move(entries)));
  };
  const Value separation = Value::Array({Value::Name("Separation"), Value::Name("Spot"), Value::Name("DeviceGray"),
                                         Value::Reference({40, 0})});
  auto a = readResourceTables(doc_, resources("F1", 41, separation), nullptr, cache_.get());
  auto b = readResourceTables(doc_, resources("F1", 41, separation), nullptr, cache_.get());
  ASSERT_NE(a->fonts, nullptr);
  EXPECT_EQ(a->fonts->at("F1").m.at('A'), "A");
  EXPECT_EQ(a->fonts.get(), b->fonts.get());
  EXPECT_EQ(a->metrics.get(), b->metrics.get());
  EXPECT_EQ(a->colorSpaces.get(), b->colorSpaces.get());
  // Another name for the same font is another table, read alike.
  auto c = readResourceTables(doc_, resources("F2", 41), nullptr, cache_.get());
  ASSERT_NE(c->fonts, nullptr);
  // The table is keyed by resource name, so F1 and F2 cannot share one although both name object
  // 41.
  EXPECT_NE(c->fonts.get(), a->fonts.get());
  EXPECT_EQ(c->fonts->at("F2").m.at('B'), "B");
  EXPECT_EQ(c->metrics->at("F2").widthOf('B'), 667);
  // Without a cache nothing is shared.
  auto d = readResourceTables(doc_, resources("F1", 41), nullptr, nullptr);
  ASSERT_NE(d->fonts, nullptr);
  EXPECT_NE(d->fonts.get(), a->fonts.get());
  EXPECT_EQ(d->fonts->at("F1").m.at('A'), "A");
}

TEST_F(XObjects, NestingEndsBelowTheNinthLevel) {
  // X1 .. X10, each naming the next: X9 is the last that resolves, and it
  // has no resolver of its own.
  XObjectResolver r = resolver_;
  // X1 is resolved at depth 0 and each result's resolver is one deeper, so X9 is resolved at depth
  // 8. Its own resolver would be at depth 9, past kMaxFormDepth, and is therefore empty.
  for (int i = 1; i <= 9; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(r);
    auto info = r("X" + std::to_string(i));
    ASSERT_TRUE(info.has_value());
    // The resolver is copied out because `info` ends with each turn of the loop.
    r = info->Resources.resolver;
  }
  EXPECT_FALSE(r);
}

TEST_F(XObjects, DecodedFormsAreSharedThroughTheCache) {
  auto a = resolver_("Five");
  auto b = resolver_("Five");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Content.get(), b->Content.get());
  // Without a cache each call decodes anew, with the same result.
  XObjectResolver uncached = makeXObjectResolver(doc_, attrs_.Resources, nullptr, 0);
  auto c = uncached("Five");
  ASSERT_TRUE(c.has_value());
  // Both contents are still held here, so different addresses prove two decodings and not a reused
  // block of memory.
  EXPECT_NE(c->Content.get(), a->Content.get());
  EXPECT_EQ(*c->Content, *a->Content);
}

TEST_F(XObjects, TheWorkBudgetStopsFormInvocations) {
  auto budget = std::make_shared<PageWorkBudget>();
  // One below the limit of 100000: the first call brings the count to 100000 and passes, the
  // second goes past it.
  budget->formInvocations = kMaxPageFormInvocations - 1;
  XObjectResolver r = makeXObjectResolver(doc_, attrs_.Resources, nullptr, 0, cache_, budget);
  EXPECT_TRUE(r("Five").has_value());  // the last one allowed
  EXPECT_FALSE(budget->exhausted);
  // The form is in the cache by now, yet the call is refused: the budget counts invocations, not
  // decodings.
  EXPECT_FALSE(r("Five").has_value());
  EXPECT_TRUE(budget->exhausted);

  PageWorkBudget ops;
  // Spending exactly the limit succeeds, and one more operator fails.
  EXPECT_TRUE(ops.spendOperators(kMaxPageOperators));
  EXPECT_FALSE(ops.spendOperators(1));
  PageWorkBudget entries;
  EXPECT_TRUE(entries.spendMapEntries(kMaxPageMapEntries));
  EXPECT_FALSE(entries.spendMapEntries(1));
}

TEST(BaseFonts, InheritedAndOwnFonts) {
  platform::pdf::Document doc = OpenImportFixture("basefonts.pdf");
  const std::map<std::string, std::string> want{{"F1", "Helvetica"}, {"F2", "Times-Roman"}};
  // Both pages must give the same names, whichever way each comes by its fonts.
  for (int n : {1, 2}) {
    auto a = doc.PageAttributesOf(n);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(extractBaseFonts(doc, &*a), want) << n;
  }
  EXPECT_TRUE(extractBaseFonts(doc, nullptr).empty());
}

}  // namespace
}  // namespace folivant::pdf
