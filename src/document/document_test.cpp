/*
 * Checks with GoogleTest how ids, documents, pages, nodes and assets are made, that copied nodes
 * own their payloads, and that OptionalNumber behaves like std::optional<double>. Each test builds
 * its own objects and shares none with another. Ids differ from run to run, so they are checked by
 * prefix, pattern or comparison with each other, not against fixed text. ASSERT lines stand where
 * later lines would dereference or index the value; the EXPECT lines let a test go on and report
 * more.
 */
#include "document/document.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace folivant::document {
namespace {

// The counter part of an id ("prefix-<nanos>-<counter>").
uint64_t counterOf(const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1)); }

TEST(GenerateIDTest, Form) {
  std::string id = GenerateID("node");
  EXPECT_TRUE(std::regex_match(id, std::regex("^node-[0-9]+-[0-9]+$"))) << id;
  // Only the counters are compared, so the check doesn't depend on the clock moving between two
  // calls.
  std::string next = GenerateID("node");
  EXPECT_GT(counterOf(next), counterOf(id));
  // A prefix with dashes of its own keeps them.
  EXPECT_TRUE(GenerateID("master-node").starts_with("master-node-"));
}

// Ids made by overlapping imports never repeat: the counter parts alone are
// distinct, whatever the clock says.
TEST(GenerateIDTest, DistinctAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  // Sized before the threads start and not resized after, so each thread can append to its own
  // list without a lock.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(GenerateID("node"));
    });
  }
  // The lists may be read only after each thread has ended.
  for (auto& th : threads) th.join();
  std::set<std::string> ids;
  std::set<uint64_t> counters;
  for (const auto& list : made) {
    for (const auto& id : list) {
      ids.insert(id);
      counters.insert(counterOf(id));
    }
  }
  // 8 * 5000 = 40000 ids; a single repeat would make a set smaller. The product is a constant, so
  // the braces don't count as narrowing.
  EXPECT_EQ(ids.size(), size_t{kThreads * kPerThread});
  EXPECT_EQ(counters.size(), size_t{kThreads * kPerThread});
}

TEST(DocumentTest, NewDocument) {
  Document d = NewDocument("Report");
  EXPECT_EQ(d.meta.title, "Report");
  EXPECT_EQ(d.meta.language, "en");
  EXPECT_EQ(d.meta.version, "1.0.0");
  EXPECT_TRUE(d.meta.author.empty());
  EXPECT_EQ(d.meta.created, d.meta.modified);
  EXPECT_GT(d.meta.created.at.time_since_epoch().count(), 0);
  // A new document has no page list at all, which is not the same as an empty one, while its layer
  // list exists and holds one layer.
  EXPECT_FALSE(d.pages.has_value());
  EXPECT_TRUE(d.spreads.empty());
  ASSERT_TRUE(d.layers.has_value());
  ASSERT_EQ(d.layers->size(), 1u);
  const Layer& l = d.layers->front();
  EXPECT_EQ(l.name, "Layer 1");
  EXPECT_TRUE(l.id.starts_with("layer-"));
  EXPECT_TRUE(l.visible);
  EXPECT_TRUE(l.printable);
  EXPECT_FALSE(l.locked);
  EXPECT_EQ(l.opacity, 1);
  EXPECT_EQ(l.blend_mode, "normal");
  EXPECT_TRUE(d.stories.empty() && d.assets.empty() && d.fonts.empty() && d.swatches.empty());
  ASSERT_TRUE(d.color_context.working_rgb.has_value());
  EXPECT_EQ(d.color_context.working_rgb->name, "sRGB IEC61966-2.1");
  EXPECT_EQ(d.color_context.working_rgb->color_space, "rgb");
  ASSERT_TRUE(d.color_context.working_cmyk.has_value());
  EXPECT_EQ(d.color_context.working_cmyk->name, "US Web Coated (SWOP) v2");
  EXPECT_EQ(d.color_context.working_cmyk->color_space, "cmyk");
  EXPECT_FALSE(d.color_context.working_gray.has_value());
  EXPECT_FALSE(d.color_context.output_intent.has_value());
  EXPECT_EQ(d.color_context.rendering_intent, "relative_colorimetric");
}

TEST(DocumentTest, AddPageNumbersPagesInOrder) {
  Document d = NewDocument("t");
  d.AddPage(100, 200);
  d.AddPage(100, 200);
  // The reference is taken after the last AddPage, since growing the list can move the pages.
  // Order counts from 0, so the third page has 2.
  Page& third = d.AddPage(300, 400);
  EXPECT_EQ(third.order, 2);
  EXPECT_EQ(third.width, 300);
  third.nodes->push_back(NewNode("shape", d.layers->front().id));
  ASSERT_EQ(d.pages->size(), 3u);
  // Proves that AddPage returned the stored page and not a copy.
  EXPECT_EQ(d.pages->back().nodes->size(), 1u);
  EXPECT_NE((*d.pages)[0].id, (*d.pages)[1].id);
}

TEST(DocumentTest, NewPage) {
  Page p = NewPage(4, 612, 792);
  EXPECT_TRUE(p.id.starts_with("page-"));
  EXPECT_EQ(p.order, 4);
  EXPECT_EQ(p.bleed, (Margins{0, 0, 0, 0}));
  EXPECT_EQ(p.margins, (Margins{36, 36, 36, 36}));
  EXPECT_FALSE(p.grid.has_value());
  EXPECT_FALSE(p.baseline_grid.has_value());
  ASSERT_TRUE(p.nodes.has_value());
  EXPECT_TRUE(p.nodes->empty());
  // 612 - 36 - 36 = 540 and 792 - 36 - 36 = 720.
  EXPECT_EQ(p.ContentRect(), (Rect{36, 36, 540, 720}));
  p.margins = Margins{10, 20, 30, 40};
  // Four different margins reveal swapped sides: left 40 and top 10 give the corner, 612 - 40 - 20
  // = 552 the width and 792 - 10 - 30 = 752 the height.
  EXPECT_EQ(p.ContentRect(), (Rect{40, 10, 552, 752}));
}

TEST(DocumentTest, NewNode) {
  Node n = NewNode("text_frame", "layer-1-1");
  EXPECT_TRUE(n.id.starts_with("node-"));
  EXPECT_EQ(n.type, "text_frame");
  EXPECT_EQ(n.layer_id, "layer-1-1");
  EXPECT_TRUE(n.transform.IsIdentity());
  EXPECT_EQ(n.opacity, 1);
  EXPECT_EQ(n.blend_mode, "normal");
  EXPECT_EQ(n.z_index, 0);
  EXPECT_EQ(n.bounds, Rect{});
  // The type passed in creates no payload; the caller adds it, as the next test does with emplace.
  EXPECT_FALSE(n.group || n.text_frame || n.image_frame || n.shape || n.line || n.table_frame || n.form_field);
}

// A node's heap-kept payloads copy with it: a copy changed leaves the
// original as it was.
TEST(DocumentTest, NodeCopiesOwnTheirPayloads) {
  Node n = NewNode("shape", "layer-1-1");
  n.shape.emplace().fill_rule = "evenodd";
  Node copy = n;
  copy.shape->fill_rule = "nonzero";
  copy.line = LineData{};
  EXPECT_EQ(n.shape->fill_rule, "evenodd");
  EXPECT_FALSE(n.line);
  Node moved = std::move(copy);
  EXPECT_EQ(moved.shape->fill_rule, "nonzero");
  EXPECT_TRUE(moved.line);
  moved.shape = std::nullopt;
  EXPECT_FALSE(moved.shape.has_value());
  EXPECT_THROW((void)moved.shape.value(), std::bad_optional_access);
}

// An OptionalNumber keeps every double, NaN and the bit pattern it uses for
// absence included, as a present value, and compares as std::optional does.
TEST(DocumentTest, OptionalNumberHoldsEveryDouble) {
  OptionalNumber n;
  EXPECT_FALSE(n.has_value());
  EXPECT_EQ(n.value_or(7), 7);
  EXPECT_THROW((void)n.value(), std::bad_optional_access);
  for (double v : {0.0, -0.0, 1e308, -12.5, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::signaling_NaN(),
                   std::bit_cast<double>(uint64_t{0x7FF4'ABF0'0C0F'FEE0})}) {
    SCOPED_TRACE(v);
    n = v;
    ASSERT_TRUE(n.has_value());
    // NaN is unequal to itself, so it needs isnan. The others are compared by bits, because ==
    // would take -0.0 for 0.0.
    if (std::isnan(v)) {
      EXPECT_TRUE(std::isnan(*n));
    } else {
      EXPECT_EQ(std::bit_cast<uint64_t>(*n), std::bit_cast<uint64_t>(v));
    }
    // Emptied each round, so the next has_value check proves the new assignment.
    n.reset();
    EXPECT_FALSE(n);
    EXPECT_TRUE(OptionalNumber(std::optional<double>(v)).has_value());
  }
  EXPECT_EQ(OptionalNumber(), OptionalNumber(std::nullopt));
  EXPECT_EQ(OptionalNumber(), std::nullopt);
  EXPECT_NE(OptionalNumber(), OptionalNumber(0));
  EXPECT_EQ(OptionalNumber(2), 2.0);
  EXPECT_NE(OptionalNumber(), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two absent numbers are equal, but two present NaNs are not, as with plain doubles.
  EXPECT_NE(OptionalNumber(nan), OptionalNumber(nan));
  // emplace without an argument starts at 0 and returns a reference, so adding 3 changes `n`
  // itself.
  n.emplace() += 3;
  EXPECT_EQ(n, 3.0);
}

TEST(DocumentTest, AssetIsLinked) {
  Asset a;
  EXPECT_FALSE(a.IsLinked());
  a.link_path = "Links/photo.psd";
  EXPECT_TRUE(a.IsLinked());
}

}  // namespace
}  // namespace folivant::document
