#include "document/compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/json.h"

namespace folivant::document {
namespace {

// Texts on both sides of the inline limit (15 bytes), NULs inside included.
std::vector<std::string> sampleTexts() {
  return {"",
          "a",
          "B",
          "aa",
          "\xc3\xa9",
          std::string("a\0b", 3),
          "a\x01",
          "text_frame",
          "abcdefghijklmn",   // 14
          "abcdefghijklmno",  // 15: the longest kept inside
          "abcdefghijklmnp",
          "abcdefghijklmnop",  // 16: the shortest shared
          std::string("abcdefghijklmno\0", 16),
          "layer-1797527025077100764-1",
          "layer-1797527025077100764-10"};
}

// Equality and order are a std::string's (bytes compared unsigned), against
// every kind of text a caller holds.
TEST(CompactTextTest, ComparesAsItsBytes) {
  const std::vector<std::string> texts = sampleTexts();
  for (const std::string& a : texts) {
    const CompactText ca(a);
    EXPECT_EQ(ca.size(), a.size());
    EXPECT_EQ(ca.empty(), a.empty());
    EXPECT_EQ(ca.view(), a);
    EXPECT_EQ(ca.str(), a);
    EXPECT_EQ(ca.c_str()[a.size()], '\0');
    for (const std::string& b : texts) {
      const CompactText cb(b);
      SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b));
      EXPECT_EQ(ca == cb, a == b);
      EXPECT_EQ(ca == b, a == b);
      EXPECT_EQ(b == ca, a == b);
      EXPECT_EQ(ca == std::string_view(b), a == b);
      EXPECT_EQ(ca < cb, a < b);
      EXPECT_EQ(ca < b, a < b);
      EXPECT_EQ(b < ca, b < a);
      EXPECT_EQ(ca.starts_with(b), std::string_view(a).starts_with(b));
    }
  }
}

// Copies, moves, swaps and assignments between texts kept inside and shared
// ones: each holder reads its own text, and a shared buffer outlives the
// holder that made it.
TEST(CompactTextTest, CopiesMovesAndSwapsAcrossBothForms) {
  const std::string longText = "layer-1797527025077100764-1";
  std::vector<CompactText> held;
  {
    CompactText first(longText);
    held.push_back(first);
    held.push_back(held.back());
    EXPECT_TRUE(first.SharesWith(held[0]) && first.SharesWith(held[1]));
  }  // the first holder is gone; the copies still read the text
  EXPECT_EQ(held[1], longText);

  const CompactText shortText("shape");
  EXPECT_FALSE(shortText.SharesWith(CompactText(shortText)));  // kept inside: nothing to share
  held[0] = shortText;
  EXPECT_EQ(held[0], "shape");
  EXPECT_EQ(held[1], longText);
  held[0] = held[0];
  EXPECT_EQ(held[0], "shape");

  held[0].swap(held[1]);
  EXPECT_EQ(held[0], longText);
  EXPECT_EQ(held[1], "shape");
  swap(held[0], held[1]);
  EXPECT_EQ(held[0], "shape");
  EXPECT_EQ(held[1], longText);

  for (const std::string& s : sampleTexts()) {
    CompactText from(s);
    CompactText moved = std::move(from);
    EXPECT_TRUE(from.empty());  // NOLINT: a moved-from text is empty
    EXPECT_STREQ(from.c_str(), "");
    EXPECT_EQ(moved, s);
    CompactText target("abcdefghijklmnopqrstuvwxyz");
    target = std::move(moved);
    EXPECT_EQ(target, s);
    target.clear();
    EXPECT_TRUE(target.empty());
  }
  EXPECT_EQ("Link: " + CompactText("https://example.org/a/long/target"), "Link: https://example.org/a/long/target");
  EXPECT_EQ(CompactText("Path") + " 1", "Path 1");
}

// A node's texts through JSON: written as texts in their places, an empty
// name and blend mode left out, read back equal.
TEST(CompactTextTest, NodeTextsThroughJson) {
  Node n = NewNode(kNodeTextFrame, "layer-1797527025077100764-1");
  n.name = "a name longer than fifteen bytes";
  n.text_frame.emplace().vertical_align = kVerticalAlignTop;
  auto text = ToJSON(n);
  ASSERT_TRUE(text.has_value()) << text.error().Message();
  EXPECT_NE(text->find(R"(","name":"a name longer than fifteen bytes","type":"text_frame",)"
                       R"("layer_id":"layer-1797527025077100764-1","z_index":0,)"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find(R"("blend_mode":"normal")"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("vertical_align":"top","wrap_mode":"")"), std::string::npos) << *text;
  auto back = FromJSON<Node>(*text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(back->id, n.id);
  EXPECT_EQ(back->layer_id, n.layer_id);
  EXPECT_EQ(*ToJSON(*back), *text);

  n.name.clear();
  n.blend_mode.clear();
  text = ToJSON(n);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("\"name\""), std::string::npos) << *text;
  EXPECT_EQ(text->find("\"blend_mode\""), std::string::npos) << *text;

  auto wrong = FromJSON<Node>(R"({"id":5})");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().Message().find("id"), std::string::npos) << wrong.error().Message();
}

}  // namespace
}  // namespace folivant::document
