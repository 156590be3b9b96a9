// What the IDML import relies on of the importers' document model: the new
// document's shape, the colour constructors and their JSON, ids made on
// several threads, and the two path builders.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "document/document.h"
#include "document/json.h"

namespace folivant::document {
namespace {

// An error's message is returned as the text, so a failed conversion shows its reason in the
// comparison.
std::string json(const Color& c) {
  auto t = ToJSON(c);
  return t ? *t : t.error().Message();
}

// Pages are unset, not merely empty, until the first AddPage, whereas one layer exists from the
// start.
TEST(IdmlDocumentContract, NewDocument) {
  Document d = NewDocument("Imported IDML");
  EXPECT_EQ(d.meta.title, "Imported IDML");
  ASSERT_TRUE(d.layers.has_value());
  ASSERT_EQ(d.layers->size(), 1u);
  EXPECT_EQ((*d.layers)[0].name, "Layer 1");
  EXPECT_TRUE((*d.layers)[0].id.starts_with("layer-"));
  EXPECT_FALSE(d.pages.has_value());
  EXPECT_TRUE(d.stories.empty() && d.paragraph_styles.empty() && d.character_styles.empty() &&
              d.swatches.empty() && d.fonts.empty() && d.assets.empty());
  Page& p0 = d.AddPage(612, 792);
  // Checked before the second AddPage, so the test does not rely on the reference outliving it.
  EXPECT_EQ(p0.order, 0);
  Page& p1 = d.AddPage(100, 200);
  EXPECT_EQ(p1.order, 1);
  EXPECT_TRUE(p1.id.starts_with("page-"));
  ASSERT_TRUE(p1.nodes.has_value());
  EXPECT_TRUE(p1.nodes->empty());
}

TEST(IdmlDocumentContract, Colours) {
  // The comparison is exact text, so it also fixes the key order and the omission of zero
  // components: b is 0 here and does not appear.
  EXPECT_EQ(json(ColorRGB(1, 0.5, 0)), R"({"space":"rgb","r":1,"g":0.5,"alpha":1})");
  EXPECT_EQ(json(ColorCMYK(0, 1, 0, 0)), R"({"space":"cmyk","m":1,"alpha":1})");
  EXPECT_EQ(json(ColorLab(50, -10, 20)), R"({"space":"lab","l":50,"a":-10,"ab":20,"alpha":1})");
  EXPECT_EQ(json(ColorBlack()), R"({"space":"gray","alpha":1})");
  EXPECT_EQ(json(ColorWhite()), R"({"space":"gray","gray":1,"alpha":1})");
  // A default colour as alternate still writes its empty space, unlike the zero components.
  EXPECT_EQ(json(ColorSpotColor("PANTONE 123 C", Color{})),
            R"({"space":"spot","spot_name":"PANTONE 123 C","spot_tint":1,"alternate":{"space":""},"alpha":1})");
}

TEST(IdmlDocumentContract, IdsFromSeveralThreads) {
  std::mutex mu;
  std::set<std::string> ids;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Ids are gathered per thread and the lock is taken only to merge them; locking around
      // GenerateID would serialise the calls under test.
      std::vector<std::string> mine;
      for (int i = 0; i < 2000; ++i) mine.push_back(GenerateID("asset"));
      std::lock_guard lock(mu);
      ids.insert(mine.begin(), mine.end());
    });
  }
  for (std::thread& t : threads) t.join();
  // 8 threads times 2000 ids; a duplicate within or between threads would make the set smaller.
  EXPECT_EQ(ids.size(), 16000u);
}

TEST(IdmlDocumentContract, PathBuilders) {
  Path r = RectPath(1, 2, 3, 4);
  EXPECT_TRUE(r.closed);
  ASSERT_EQ(r.commands->size(), 5u);
  EXPECT_EQ((*r.commands)[2].op, "L");
  // The corner opposite the start, (1 + 3, 2 + 4), which shows the arguments are x, y, width and
  // height.
  EXPECT_EQ((*r.commands)[2].Owned().pts, (std::vector<double>{4, 6}));
  Path e = EllipsePath(0, 0, 10, 5);
  EXPECT_TRUE(e.closed);
  ASSERT_EQ(e.commands->size(), 6u);
  // The outline starts at its rightmost point, the centre's x plus the horizontal radius of 10.
  EXPECT_EQ((*e.commands)[0].Owned().pts, (std::vector<double>{10, 0}));
  EXPECT_EQ((*e.commands)[5].op, "Z");
  EXPECT_TRUE((*e.commands)[5].pts.empty());
}

}  // namespace
}  // namespace folivant::document
