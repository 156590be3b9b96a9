/*
 * Checks the built-in template catalogue against small in-memory trees, so no real resources are
 * read. treeOf turns a set of file paths into the two callbacks of a BuiltinTree, one listing a
 * folder and one telling whether a path is a file. The tests start with a single catalogWalkStep,
 * which records a key and its path, then run selectBuiltinsForLocale over whole trees, where the
 * English files set the keys another locale must have. The last test follows walkBuiltinTree
 * itself: its order, and how an error from the visitor ends it.
 */
#include "app/builtin_catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace folivant::app {
namespace {

// A tree made of file paths; folders are implied by them.
BuiltinTree treeOf(std::set<std::string> files, std::set<std::string> unreadable = {}) {
  BuiltinTree t;
  // Both lambdas capture the sets by copy, so the tree stays usable after the arguments are gone.
  t.ListDir = [files, unreadable](std::string_view dir) -> base::Result<std::vector<std::string>> {
    if (unreadable.contains(std::string(dir))) return base::Unexpected(base::Errorf("read %s: broken", dir));
    std::set<std::string> names;
    // The closing slash keeps siblings apart: listing templates/en must not pick up
    // templates/english/x.json.
    std::string prefix = std::string(dir) + "/";
    for (const std::string& f : files) {
      if (f.rfind(prefix, 0) != 0) continue;
      std::string rest = f.substr(prefix.size());
      std::size_t slash = rest.find('/');
      // Cuts to the first part below the folder: under templates/en, invoice/basic.json becomes
      // invoice/, whose slash marks a folder. The set merges the repeats that several files in one
      // folder give.
      names.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
    }
    // A folder with no files below it lists as empty, not as an error.
    return std::vector<std::string>(names.begin(), names.end());
  };
  t.IsFile = [files](std::string_view path) { return files.contains(std::string(path)); };
  return t;
}

TEST(BuiltinCatalog, WalkStepRecordsOnlyEnglishFilesOfFourParts) {
  struct Case {
    const char* path;
    bool dir;
    const char* key;  // nullptr: nothing recorded
  };
  const Case cases[] = {
      {"templates/en/invoice/basic.json", false, "invoice/basic.json"},
      {"templates/en/invoice", true, nullptr},
      {"templates/en/invoice.json", true, nullptr},  // a folder named like a file
      {"templates/de/invoice/basic.json", false, nullptr},
      {"templates/en/basic.json", false, nullptr},
      {"templates/en/a/b/basic.json", false, nullptr},
      {"templates/en/invoice/basic.JSON", false, nullptr},
      {"templates/en/invoice/notes.txt", false, nullptr},
      {"templates/en/invoice/.json", false, "invoice/.json"},
      {"other/en/invoice/basic.json", false, "invoice/basic.json"},  // the walk's root decides the first part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BuiltinKeys keys;
    // Skipped entries must succeed too, since an error from a visitor ends the walk.
    ASSERT_TRUE(catalogWalkStep(c.path, WalkEntry{c.dir}, std::nullopt, keys).has_value());
    if (c.key == nullptr) {
      EXPECT_TRUE(keys.empty());
    } else {
      EXPECT_EQ(keys, (BuiltinKeys{{c.key, c.path}}));
    }
  }

  BuiltinKeys keys;
  base::Error broken("read templates/en: broken");
  auto st = catalogWalkStep("templates/en/invoice/basic.json", WalkEntry{false}, broken, keys);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), broken));
  EXPECT_TRUE(keys.empty()) << "an entry reported with an error is not recorded";
}

TEST(BuiltinCatalog, SelectsSortedPathsForALocale) {
  const std::set<std::string> files{
      "templates/en/report/weekly.json", "templates/en/invoice/basic.json", "templates/en/invoice/notes.txt",
      "templates/en/readme.json",        "templates/de/invoice/basic.json", "templates/de/report/weekly.json",
      "templates/fr/invoice/basic.json", "templates/fr/report/weekly.json/x.json",
  };
  BuiltinTree tree = treeOf(files);

  auto en = selectBuiltinsForLocale(tree, "en");
  ASSERT_TRUE(en.has_value()) << en.error().Message();
  EXPECT_EQ(*en, (std::vector<std::string>{"templates/en/invoice/basic.json", "templates/en/report/weekly.json"}));

  // Case and outer blanks of the locale do not count.
  auto de = selectBuiltinsForLocale(tree, " DE ");
  ASSERT_TRUE(de.has_value()) << de.error().Message();
  EXPECT_EQ(*de, (std::vector<std::string>{"templates/de/invoice/basic.json", "templates/de/report/weekly.json"}));

  // French lacks a key (a folder stands where the file should be).
  auto fr = selectBuiltinsForLocale(tree, "fr");
  ASSERT_FALSE(fr.has_value());
  EXPECT_EQ(fr.error().Message(),
            "built-in template catalog for \"fr\" is incomplete: missing templates/fr/report/weekly.json");
  // With both Italian files absent, the error names just the first in sorted order.
  auto it = selectBuiltinsForLocale(tree, "it");
  ASSERT_FALSE(it.has_value());
  EXPECT_EQ(it.error().Message(),
            "built-in template catalog for \"it\" is incomplete: missing templates/it/invoice/basic.json");
}

TEST(BuiltinCatalog, EmptyCatalogueAndUnreadableFoldersFail) {
  auto none = selectBuiltinsForLocale(treeOf({"templates/de/invoice/basic.json"}), "en");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "built-in English template catalog is empty");

  // The weekly.json path implies the report folder, so the walk tries to list it, and the
  // listing's own message reaches the caller unchanged.
  auto broken = selectBuiltinsForLocale(
      treeOf({"templates/en/invoice/basic.json", "templates/en/report/weekly.json"}, {"templates/en/report"}), "en");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(), "read templates/en/report: broken");
}

TEST(BuiltinCatalog, WalkVisitsInLexicalOrderAndStopsAtTheFirstError) {
  // In lexical order a comes before b and b before c.json, so the stop at templates/b leaves its
  // x.json and c.json unseen.
  BuiltinTree tree = treeOf({"templates/b/x.json", "templates/a/y.json", "templates/c.json"});
  std::vector<std::string> seen;
  auto st = walkBuiltinTree(tree, "templates",
                            [&](std::string_view path, const WalkEntry& e, const std::optional<base::Error>&) {
                              seen.push_back(std::string(path) + (e.IsDir ? "/" : ""));
                              if (path == "templates/b") return base::Status(base::Unexpected(base::Error("stop")));
                              return base::Status(base::Ok());
                            });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"templates/", "templates/a/", "templates/a/y.json", "templates/b/"}));
}

}  // namespace
}  // namespace folivant::app
