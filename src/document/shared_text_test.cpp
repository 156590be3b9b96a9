#include "document/shared_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/json.h"

namespace folivant::document {
namespace {

// Equality and order are a std::string's (bytes compared unsigned), against
// every kind of text a caller holds.
TEST(SharedTextTest, ComparesAsItsBytes) {
  const std::vector<std::string> texts = {"",   "a",          "B",  "aa", "\xc3\xa9", std::string("a\0b", 3),
                                          "a\x01", "story-1-2", "story-1-10"};
  for (const std::string& a : texts) {
    const SharedText sa(a);
    EXPECT_EQ(sa.size(), a.size());
    EXPECT_EQ(sa.view(), a);
    EXPECT_EQ(sa.c_str()[a.size()], '\0');
    for (const std::string& b : texts) {
      const SharedText sb(b);
      SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b));
      EXPECT_EQ(sa == sb, a == b);
      EXPECT_EQ(sa == b, a == b);
      EXPECT_EQ(b == sa, a == b);
      EXPECT_EQ(sa == std::string_view(b), a == b);
      EXPECT_EQ(sa < sb, a < b);
      EXPECT_EQ(sa < b, a < b);
      EXPECT_EQ(b < sa, b < a);
    }
  }
}

TEST(SharedTextTest, CopiesShareOneBufferThatOutlivesTheFirst) {
  std::vector<SharedText> held;
  {
    SharedText first(std::string("charstyle-1797519237206575869-12345"));
    held.push_back(first);
    held.push_back(held.back());
    EXPECT_TRUE(first.SharesWith(held[0]) && first.SharesWith(held[1]));
  }  // the first holder is gone; the copies still read the text
  EXPECT_EQ(held[1], "charstyle-1797519237206575869-12345");

  SharedText other("other");
  held[0] = other;  // names another buffer; the other copy is unchanged
  EXPECT_EQ(held[0], "other");
  EXPECT_EQ(held[1], "charstyle-1797519237206575869-12345");
  held[0] = held[0];
  EXPECT_EQ(held[0], "other");

  SharedText moved = std::move(held[1]);
  EXPECT_TRUE(held[1].empty());  // NOLINT: a moved-from text is empty
  EXPECT_EQ(moved, "charstyle-1797519237206575869-12345");
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_STREQ(moved.c_str(), "");
}

// The document's story and character style maps: looked up by any text,
// written in byte order, and a key that differs from the record's id is
// kept through JSON.
TEST(SharedTextTest, DocumentMapsKeyedBySharedText) {
  Document d;
  for (const char* id : {"s-b", "s-a", "s-\xc3\xa9"}) d.stories[id] = Story{id, std::nullopt};
  d.stories["key"] = Story{"not-the-key", std::nullopt};
  d.character_styles["c"].id = "c";
  d.character_styles["c"].Edit().name = "Body";

  EXPECT_TRUE(d.stories.contains(std::string("s-a")));
  EXPECT_TRUE(d.stories.contains(std::string_view("s-b")));
  EXPECT_EQ(d.stories.find("s-\xc3\xa9")->second.id, "s-\xc3\xa9");
  EXPECT_EQ(d.stories.find("s-c"), d.stories.end());
  EXPECT_EQ(d.character_styles.at("c").Name(), "Body");

  auto text = ToJSON(d);
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_NE(text->find(R"("stories":{"key":{"id":"not-the-key","paragraphs":null},"s-a":{"id":"s-a","paragraphs":null},)"
                       R"("s-b":{"id":"s-b","paragraphs":null},)"
                       "\"s-\xc3\xa9\":{\"id\":\"s-\xc3\xa9\",\"paragraphs\":null}},"
                       R"("character_styles":{"c":{"id":"c","name":"Body"}})"),
            std::string::npos)
      << *text;
  auto back = FromJSON<Document>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  ASSERT_EQ(back->stories.size(), 4u);
  EXPECT_EQ(back->stories.at("key").id, "not-the-key");
  EXPECT_EQ(back->character_styles.at("c").id, "c");
  EXPECT_EQ(*ToJSON(*back), *text);
}

}  // namespace
}  // namespace folivant::document
