// The tables threads keep per owner and the font families a thread
// remembers.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "pdf/render/fonts.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/thread_tables.h"

namespace folivant::pdf {
namespace {

// A table holding something whose life the test watches.
struct watched {
  std::shared_ptr<int> held = std::make_shared<int>(0);
  void clear() { held.reset(); }
};

template <class F>
void onThread(F f) {
  std::thread(f).join();
}

TEST(ThreadTables, OneTablePerThreadAndOwner) {
  onThread([] {
    ThreadTables<watched> a, b;
    watched* mine = &a.Mine();
    EXPECT_EQ(&a.Mine(), mine);
    EXPECT_NE(&b.Mine(), mine);
    watched* other = nullptr;
    std::thread([&] { other = &a.Mine(); }).join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(&a.Mine(), mine);
  });
}

// A thread moving through more owners than it remembers gets a table of
// the right owner each time: a new one for an owner it forgot, never
// another owner's.
TEST(ThreadTables, ForgottenOwnersGetNewTablesNeverOthers) {
  onThread([] {
    std::vector<std::unique_ptr<ThreadTables<watched>>> owners;
    for (size_t i = 0; i < kThreadTableOwners + 2; ++i) owners.push_back(std::make_unique<ThreadTables<watched>>());
    std::vector<int*> held;
    for (auto& o : owners) {
      *o->Mine().held = 100 + static_cast<int>(held.size());
      held.push_back(o->Mine().held.get());
    }
    // The last kThreadTableOwners are remembered as they were.
    for (size_t i = owners.size() - kThreadTableOwners; i < owners.size(); ++i) {
      EXPECT_EQ(owners[i]->Mine().held.get(), held[i]) << i;
      EXPECT_EQ(*owners[i]->Mine().held, 100 + static_cast<int>(i));
    }
    // The first one was forgotten: a fresh table, and its old one freed
    // once a thread registers again.
    EXPECT_NE(owners[0]->Mine().held.get(), held[0]);
    EXPECT_EQ(*owners[0]->Mine().held, 0);
    EXPECT_EQ(owners[0]->Kept(), 1u);
  });
}

// What a table holds goes with its owner, though the thread lives on, and
// the table of an ended thread goes when another thread registers.
TEST(ThreadTables, NothingOutlivesOwnerOrThread) {
  onThread([] {
    std::weak_ptr<int> watch;
    {
      ThreadTables<watched> owner;
      watch = owner.Mine().held;
    }
    EXPECT_TRUE(watch.expired());

    ThreadTables<watched> owner;
    std::thread([&] { watch = owner.Mine().held; }).join();
    EXPECT_FALSE(watch.expired());  // kept until a thread registers
    EXPECT_EQ(owner.Kept(), 1u);
    owner.Mine();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(owner.Kept(), 1u);
  });
}

TEST(FontFamiliesThreadTable, ForgetsWithRefreshAndOwner) {
  onThread([] {
    fontpkg::FontIndex index{std::vector<std::filesystem::path>{testing::kDejaVuDir}};
    std::weak_ptr<const canvas::FontFamily> watch;
    {
      FontFamilies families(&index);
      auto first = families.GetFontFamily("DejaVu Sans");
      ASSERT_TRUE(first);
      auto again = families.GetFontFamily("DejaVu Sans");
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *first);
      // Another cache on the same thread has families of its own.
      FontFamilies other(&index);
      auto theirs = other.GetFontFamily("DejaVu Sans");
      ASSERT_TRUE(theirs);
      EXPECT_NE(*theirs, *first);
      EXPECT_EQ(*families.GetFontFamily("DejaVu Sans"), *first);
      // A refresh forgets the system families: the thread loads anew too.
      (void)families.RefreshSystemFonts();
      auto refreshed = families.GetFontFamily("DejaVu Sans");
      ASSERT_TRUE(refreshed);
      EXPECT_NE(*refreshed, *first);
      EXPECT_EQ(*families.GetFontFamily("DejaVu Sans"), *refreshed);
      watch = *refreshed;
    }
    EXPECT_TRUE(watch.expired());
  });
}

}  // namespace
}  // namespace folivant::pdf
