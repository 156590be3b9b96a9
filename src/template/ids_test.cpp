/*
 * Checks the text form of generated ids and their uniqueness within the process. One test looks at
 * single ids; the other draws them from several threads and compares the results after joining.
 */
#include "template/ids.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace folivant::tmpl {
namespace {

// Tests only the width, the digits and the dot's position; month 99 would pass.
bool looksLikeID(const std::string& s) {
  if (s.size() != 24 || s[14] != '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i != 14 && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

TEST(GenerateUUID, Shape) {
  std::string id = generateUUID();
  EXPECT_TRUE(looksLikeID(id)) << id;
  EXPECT_EQ(generatePageID().substr(0, 5), "page-");
  EXPECT_EQ(generateElementID().substr(0, 5), "elem-");
  EXPECT_TRUE(looksLikeID(generateElementID().substr(5)));
}

// Many threads drawing ids at once never see a repeat, and each thread's ids
// ascend (a repeat steps forward, never back).
TEST(GenerateUUID, UniqueAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20000;
  // Sized before the threads start, so each thread fills only its own inner vector and no lock is
  // needed.
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      ids[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) ids[t].push_back(generateUUID());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& list : ids) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      ASSERT_TRUE(looksLikeID(list[i])) << list[i];
      if (i > 0) {
        ASSERT_LT(list[i - 1], list[i]);
      }
      all.insert(list[i]);
    }
  }
  // Equal ids collapse in the set, so a single repeat leaves fewer than 8 * 20000 = 160000.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace folivant::tmpl
