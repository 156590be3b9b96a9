// Many threads on one store: saves, direct saves, loads, listings, summary
// listings, deletions and cache work at once. Meant for the tsan build, where
// a data race or a lock-order inversion fails the run; in every build it
// checks that nothing deadlocks and that every record handed out is the
// caller's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "template/package_test_util.h"
#include "template/repository.h"

namespace folivant::tmpl {
namespace {

using namespace testutil;

TEST(RepositoryConcurrency, SixteenThreads) {
  ScratchDir dir;
  auto r = NewRepository(dir.path() / "templates", Fonts());
  ASSERT_TRUE(r) << r.error().Message();
  Repository& repo = **r;
  const char* categories[] = {"invoice", "letter"};
  for (int i = 0; i < 4; ++i) {
    Template b = OnePage();
    b.ID = "builtin-" + std::to_string(i);
    b.Builtin = true;
    ASSERT_TRUE(repo.SaveDirect(&b));
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 16; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        const std::string id = "t" + std::to_string((w + i) % 5);
        switch ((w + i) % 8) {
          case 0:
          case 1: {
            Template t = OnePage();
            t.ID = id;
            t.Category = categories[(w + i) % 2];
            t.Name = "w" + std::to_string(w);
            auto st = repo.Save(&t);
            if (!st) ++failures;  // no save may fail: the id is user-owned throughout
            break;
          }
          case 2: {
            auto t = repo.Load("builtin-" + std::to_string(i % 4));
            if (!t) {
              ++failures;
              break;
            }
            t->Pages.clear();  // the caller's own copy
            t->Name = "mine";
            break;
          }
          case 3:
            (void)repo.Load(id);
            (void)repo.Exists(id);
            break;
          case 4:
            (void)repo.ListAll();
            break;
          case 5:
            (void)repo.ListSummaries(i % 2 ? "" : "letter");
            break;
          case 6:
            (void)repo.Delete(id);
            break;
          case 7:
            if (i % 3 == 0) repo.WarmCache();
            (void)repo.CachedBuiltinIDs();
            repo.RememberExternalFonts(id, nullptr);
            {
              Template t = OnePage();
              (void)repo.AttachReferencedFonts(&t);
            }
            break;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < 4; ++i) {
    auto t = repo.Load("builtin-" + std::to_string(i));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Name, "Offer");
    EXPECT_EQ(t->Pages.size(), 1u);
  }
  // One file per id survived the category changes.
  for (int i = 0; i < 5; ++i) {
    const std::string name = "t" + std::to_string(i) + ".json";
    int files = 0;
    for (const char* c : categories) files += std::filesystem::exists(dir.path() / "templates" / c / name);
    EXPECT_LE(files, 1) << name;
  }
}

}  // namespace
}  // namespace folivant::tmpl
