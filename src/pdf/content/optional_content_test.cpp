/*
 * Checks which names and layers count as hidden, using small PDF fixtures and dictionaries built
 * inline. On the fixture path, `hiddenOCGs` gives the set of groups that are off, a page's
 * attributes give its resources, and `extractOptionalContent` combines the two into hidden names.
 * One test goes a level deeper, through the XObject resolver into a form. The policy table calls
 * `isHiddenOC` directly with a hand-made set, so it depends on no configuration.
 */
#include "pdf/content/optional_content.h"

#include "pdf/content/xobjects.h"

#include <gtest/gtest.h>

#include "platform/pdf/testing_import_fixtures.h"

namespace folivant::pdf {
namespace {

using platform::pdf::testing::OpenImportFixture;
using platform::pdf::Value;

TEST(OptionalContent, BaseStateOffWithOnAndMembershipPolicies) {
  // Groups 5, 6, 7; BaseState OFF, ON [5]: 6 and 7 are hidden.
  platform::pdf::Document doc = OpenImportFixture("oc.pdf");
  auto hidden = hiddenOCGs(doc);
  // The set is null when no group is off, so this check has to be fatal: the next line
  // dereferences the pointer.
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(*hidden, (HiddenGroups{6, 7}));

  auto attrs = doc.PageAttributesOf(1);
  ASSERT_TRUE(attrs.has_value());
  auto oc = extractOptionalContent(doc, attrs->Resources, hidden.get());
  ASSERT_TRUE(oc.has_value());
  // Over [5 6] with 6 hidden: AllOn and AllOff hide, AnyOn, AnyOff and no P
  // show; a single reference as OCGs is one group (6: hidden); a group on
  // (5) shows, one off (7) hides.
  EXPECT_EQ(oc->properties, (std::set<std::string>{"MCAllOff", "MCAllOn", "MCSingle", "MCg7"}));
  EXPECT_EQ(oc->xobjects, (std::set<std::string>{"Hid"}));
  EXPECT_TRUE(oc->hiddenProperty("MCAllOn"));
  EXPECT_FALSE(oc->hiddenProperty("MCAnyOn"));
  EXPECT_TRUE(oc->hiddenXObject("Hid"));
  EXPECT_FALSE(oc->hiddenXObject("Shown"));
  // The layer each stands for: the hidden group's Name (over [5 6] the
  // membership dictionaries name g6, which is off).
  EXPECT_EQ(oc->propertyLayer("MCAllOn"), "g6");
  EXPECT_EQ(oc->propertyLayer("MCSingle"), "g6");
  EXPECT_EQ(oc->propertyLayer("MCg7"), "g7");
  EXPECT_EQ(oc->xobjectLayer("Hid"), "g6");
  // A name with no recorded layer comes back as itself, so a caller gets a usable layer name
  // without checking first.
  EXPECT_EQ(oc->propertyLayer("Unknown"), "Unknown");
}

TEST(OptionalContent, AFormsHiddenNamesComeFromItsOwnResources) {
  platform::pdf::Document doc = OpenImportFixture("oc.pdf");
  auto hidden = hiddenOCGs(doc);
  auto attrs = doc.PageAttributesOf(1);
  ASSERT_TRUE(attrs.has_value());
  auto page = extractOptionalContent(doc, attrs->Resources, hidden.get());
  ASSERT_TRUE(page.has_value());
  // The page's record stays silent about a name that only the form defines. Names are local to one
  // resource dictionary, so the same name may stand for different content elsewhere.
  EXPECT_FALSE(page->hiddenProperty("InForm"));
  // The resolver gets the set of hidden groups, not the page's record, because the form's names
  // have to be worked out from the form's own resources.
  auto resolver = makeXObjectResolver(doc, attrs->Resources, hidden, 0);
  auto form = resolver("Shown");
  ASSERT_TRUE(form.has_value());
  ASSERT_NE(form->Resources.oc, nullptr);
  EXPECT_EQ(form->Resources.oc->properties, (std::set<std::string>{"InForm"}));
  // `MCAllOn` is hidden on this page, yet the form does not inherit it.
  EXPECT_FALSE(form->Resources.oc->hiddenProperty("MCAllOn"));
}

TEST(OptionalContent, OffListWithoutBaseState) {
  platform::pdf::Document doc = OpenImportFixture("oc-off.pdf");
  auto hidden = hiddenOCGs(doc);
  ASSERT_NE(hidden, nullptr);
  // With no BaseState the groups start out on, so only the OFF list can hide one.
  EXPECT_EQ(*hidden, (HiddenGroups{6}));
  auto attrs = doc.PageAttributesOf(1);
  ASSERT_TRUE(attrs.has_value());
  auto oc = extractOptionalContent(doc, attrs->Resources, hidden.get());
  ASSERT_TRUE(oc.has_value());
  EXPECT_EQ(oc->properties, (std::set<std::string>{"B"}));
}

TEST(OptionalContent, AGroupBothOnAndOffIsHidden) {
  platform::pdf::Document doc = OpenImportFixture("oc-both.pdf");
  auto hidden = hiddenOCGs(doc);
  ASSERT_NE(hidden, nullptr);
  // OFF wins over ON for a group listed in both.
  EXPECT_EQ(*hidden, (HiddenGroups{6}));
}

TEST(OptionalContent, NoConfigurationHidesNothing) {
  platform::pdf::Document doc = OpenImportFixture("sizes.pdf");
  // Nothing hidden is reported as a null pointer, not as an empty set.
  EXPECT_EQ(hiddenOCGs(doc), nullptr);
  Value res = Value::Dictionary();
  // The resources do name a group, so the empty results below come from the lack of hidden groups
  // and not from a lack of properties.
  res.Set("Properties", Value::Dictionary({{"A", Value::Reference({5, 0})}}));
  EXPECT_FALSE(extractOptionalContent(doc, res, nullptr).has_value());
  // An empty set has to behave like a null one: no record at all, instead of a record without
  // names.
  const HiddenGroups none;
  EXPECT_FALSE(extractOptionalContent(doc, res, &none).has_value());
}

TEST(OptionalContent, MembershipDictionariesGivenInline) {
  auto doc = platform::pdf::Document::Empty();
  ASSERT_TRUE(doc.has_value());
  const HiddenGroups hidden{2};
  auto ocmd = [](std::vector<Value> groups, const char* policy) {
    Value d = Value::Dictionary();
    d.Set("Type", Value::Name("OCMD"));
    d.Set("OCGs", Value::Array(std::move(groups)));
    if (policy != nullptr) d.Set("P", Value::Name(policy));
    return d;
  };
  const Value g1 = Value::Reference({1, 0}), g2 = Value::Reference({2, 0});
  // Only group 2 is off. Over [g1 g2], AllOn fails because g2 is off and AllOff fails because g1
  // is on, so both hide; AnyOff is met by g2 and shows. In [g2 g2 g1] two of three entries are
  // off, so AnyOn still shows; comparing those two with the two distinct groups would hide it. The
  // integer 2 equals the hidden number but is no reference, which leaves only g1. An empty list
  // hides nothing, even under AllOn.
  struct Case {
    const char* label;
    Value object;
    bool hidden;
  } cases[] = {
      {"hidden group reference", g2, true},
      {"visible group reference", g1, false},
      {"AnyOn one of two", ocmd({g1, g2}, "AnyOn"), false},
      {"AnyOn all", ocmd({g2}, "AnyOn"), true},
      {"AllOn", ocmd({g1, g2}, "AllOn"), true},
      {"AnyOff", ocmd({g1, g2}, "AnyOff"), false},
      {"AnyOff none hidden", ocmd({g1}, "AnyOff"), true},
      {"AllOff", ocmd({g1, g2}, "AllOff"), true},
      {"AllOff all hidden", ocmd({g2}, "AllOff"), false},
      {"unknown policy", ocmd({g1, g2}, "Sometimes"), false},
      {"listed twice counts twice", ocmd({g2, g2, g1}, "AnyOn"), false},
      {"no groups", ocmd({}, "AllOn"), false},
      {"non-references skipped", ocmd({Value::Integer(2), g1}, "AllOn"), false},
      {"not an OCMD", Value::Dictionary(), false},
      {"a number", Value::Integer(2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(isHiddenOC(*doc, c.object, &hidden), c.hidden);
  }
}

TEST(OptionalContent, RefNumbers) {
  platform::pdf::Document doc = OpenImportFixture("oc.pdf");
  // The integer between the references is skipped without ending the walk, so 7 is still found.
  EXPECT_EQ(refNumbers(doc, Value::Array({Value::Reference({5, 0}), Value::Integer(1), Value::Reference({7, 0})})),
            (std::vector<int>{5, 7}));
  // A reference to a group dictionary stands for itself.
  EXPECT_EQ(refNumbers(doc, Value::Reference({6, 0})), (std::vector<int>{6}));
  // A value that is neither an array nor a reference gives an empty list, not an error.
  EXPECT_EQ(refNumbers(doc, Value::Name("x")), std::vector<int>{});
  EXPECT_EQ(refNumbers(doc, Value()), std::vector<int>{});
}

}  // namespace
}  // namespace folivant::pdf
