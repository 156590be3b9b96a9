#include <gtest/gtest.h>

#include "template/template.h"

namespace folivant::tmpl {
namespace {

// Every value of a preview record is text, at any depth.
bool allText(const base::Value& v) {
  switch (v.kind()) {
    case base::Value::Kind::String: return true;
    case base::Value::Kind::List:
      for (const base::Value& item : v.AsList()) {
        if (!allText(item)) return false;
      }
      return true;
    case base::Value::Kind::Map:
      for (const auto& [k, item] : v.AsMap()) {
        if (!allText(item)) return false;
      }
      return true;
    default: return false;
  }
}

TEST(BuiltinPreviewData, EveryLanguage) {
  auto en = BuiltinPreviewData("en");
  ASSERT_TRUE(en.has_value()) << en.error().Message();
  for (const char* tag : {"de", "en", "es", "fr", "hu", "it", "ja", "nl", "pt-BR", "pt-PT"}) {
    SCOPED_TRACE(tag);
    auto r = BuiltinPreviewData(tag);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_GE(r->size(), 63u);
    EXPECT_TRUE(allText(base::Value(*r)));
    // The same keys in every language (some add a few of their own).
    for (const auto& [key, value] : *en) EXPECT_TRUE(r->contains(key)) << key;
    const base::Value* items = r->contains("items") ? &r->at("items") : nullptr;
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->kind(), base::Value::Kind::List);
    EXPECT_GE(items->AsList().size(), 1u);
  }
  EXPECT_EQ(en->size(), 64u);
}

TEST(BuiltinPreviewData, Fallbacks) {
  auto en = BuiltinPreviewData("en");
  auto enUS = BuiltinPreviewData("en-US");
  auto xx = BuiltinPreviewData("xx");
  auto br = BuiltinPreviewData("pt_br");
  auto pt = BuiltinPreviewData("pt-PT");
  ASSERT_TRUE(en && enUS && xx && br && pt);
  EXPECT_EQ(*enUS, *en);
  EXPECT_EQ(*xx, *en);
  EXPECT_NE(*br, *pt);
  // A fresh record per call: changing one leaves the next untouched.
  (*en)["company"] = base::Value("changed");
  auto again = BuiltinPreviewData("en");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->at("company").kind(), base::Value::Kind::Map);
}

}  // namespace
}  // namespace folivant::tmpl
