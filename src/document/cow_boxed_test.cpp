#include "document/cow_boxed.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "document/document.h"

namespace folivant::document {
namespace {

Stroke thinStroke() {
  Stroke s;
  s.paint.type = std::string(kPaintSolid);
  s.paint.color = ColorRGB(0, 0, 0);
  s.width = 0.5;
  s.cap = std::string(kCapButt);
  s.join = std::string(kJoinMiter);
  return s;
}

TEST(CowBoxedTest, CopiesShareUntilOneIsWritten) {
  CowBoxed<Stroke> a = thinStroke();
  CowBoxed<Stroke> b = a;
  CowBoxed<Stroke> c;
  c = b;
  EXPECT_TRUE(a.SharesWith(b));
  EXPECT_TRUE(a.SharesWith(c));

  const CowBoxed<Stroke>& ra = a;  // read without unsharing
  b->width = 2;
  EXPECT_FALSE(a.SharesWith(b));
  EXPECT_TRUE(a.SharesWith(c));
  EXPECT_EQ(ra->width, 0.5);
  EXPECT_EQ(std::as_const(c)->width, 0.5);
  EXPECT_EQ(std::as_const(b)->width, 2);

  // Every kind of write takes its own copy first.
  (*c).cap = std::string(kCapRound);
  EXPECT_EQ(ra->cap, kCapButt);
  CowBoxed<Stroke> d = a;
  EXPECT_TRUE(d.SharesWith(a));
  d.value().join = std::string(kJoinBevel);
  EXPECT_EQ(ra->join, kJoinMiter);
  CowBoxed<Stroke> e = a;
  e = thinStroke();  // a value assigned to a shared block goes to a block of its own
  e->width = 9;
  EXPECT_EQ(ra->width, 0.5);
  EXPECT_EQ(ra->cap, kCapButt);
}

TEST(CowBoxedTest, ConstReadsNeverUnshare) {
  CowBoxed<Stroke> a = thinStroke();
  const CowBoxed<Stroke> b = a;
  const CowBoxed<Stroke>& ra = a;
  EXPECT_EQ(ra->width, 0.5);
  EXPECT_EQ((*ra).cap, kCapButt);
  EXPECT_EQ(ra.value().join, kJoinMiter);
  EXPECT_EQ(b->paint.color, ColorRGB(0, 0, 0));
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.SharesWith(b));
  // A copy of a copy still shares.
  CowBoxed<Stroke> c = b;
  EXPECT_TRUE(c.SharesWith(a));
}

// A reference taken for writing may be written after the value was copied:
// the copy must not see it.
TEST(CowBoxedTest, ReferenceWrittenAfterACopy) {
  CowBoxed<Stroke> a = thinStroke();
  Stroke& kept = *a;
  CowBoxed<Stroke> copy = a;
  kept.width = 3;
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(std::as_const(copy)->width, 0.5);
  EXPECT_FALSE(copy.SharesWith(a));

  // The same for a reference from emplace, and for a value assigned in
  // place: a sole holder keeps its block, so the reference stays good.
  CowBoxed<Stroke> e;
  Stroke& made = e.emplace(thinStroke());
  e = thinStroke();
  CowBoxed<Stroke> eCopy = e;
  made.width = 7;
  EXPECT_EQ(std::as_const(e)->width, 7);
  EXPECT_EQ(std::as_const(eCopy)->width, 0.5);
}

TEST(CowBoxedTest, EmptyMovedAndCompared) {
  const Stroke s = thinStroke();
  struct Case {
    const char* name;
    CowBoxed<Stroke> a, b;
    bool equal;
  };
  Stroke wide = thinStroke();
  wide.width = 4;
  std::vector<Case> cases;
  cases.push_back({"both empty", {}, std::nullopt, true});
  cases.push_back({"one empty", s, {}, false});
  cases.push_back({"equal, apart", s, s, true});
  cases.push_back({"different", s, wide, false});
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }

  CowBoxed<Stroke> a = s;
  EXPECT_TRUE(a == s);
  EXPECT_FALSE(a == std::nullopt);
  CowBoxed<Stroke> b = std::move(a);
  EXPECT_FALSE(a.has_value());  // NOLINT: a moved-from value is empty
  EXPECT_TRUE(b.has_value());
  EXPECT_EQ(a.operator->(), nullptr);
  EXPECT_THROW((void)std::as_const(a).value(), std::bad_optional_access);
  b = std::nullopt;
  EXPECT_TRUE(b == std::nullopt);
  CowBoxed<Stroke> c = std::optional<Stroke>(s);
  c = c;  // NOLINT: assigning to itself keeps the value
  EXPECT_EQ(std::as_const(c)->width, 0.5);
}

// Copies made and dropped on many threads at once leave the count right:
// once they are gone, the first holder writes in its own block again.
TEST(CowBoxedTest, CopiedOnManyThreads) {
  CowBoxed<Stroke> a = thinStroke();
  const Stroke* block = &*std::as_const(a);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&a] {
      const CowBoxed<Stroke>& shared = a;
      for (int i = 0; i < 2000; ++i) {
        CowBoxed<Stroke> copy = shared;
        if (std::as_const(copy)->width != 0.5) std::abort();
        if (i % 7 == 0) copy->width = i;  // a writer takes its own copy
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(&*a, block);
  EXPECT_EQ(a->width, 0.5);
}

}  // namespace
}  // namespace folivant::document
