/*
 * Checks the stack parser on plain text, then Resolve against a FontIndex over small generated
 * font files. ResolveTest builds a fresh temporary folder with the same fonts for each test, and
 * the expected candidate lists follow from that set. Absent families matter as much as present
 * ones: Calibri, Courier New and DejaVu Sans have no file here, and adding one would change the
 * expected lists.
 */
#include "fontpkg/resolve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/utf8.h"
#include "fontpkg/builder.h"
#include "fontpkg/builtin.h"
#include "fontpkg/index.h"
#include "fontpkg/test_fonts.h"

namespace folivant::fontpkg {
namespace {

namespace fs = std::filesystem;
using testfonts::fontFile;

// Empty pieces vanish but repeated names stay, as in "Foo,,Foo"; merging them is left to the
// resolver, which compares keys. Quotes need not match, and a generic is recognised in any case
// and returned lowered.
TEST(ParseFontStack, Cases) {
  struct {
    const char* stack;
    std::vector<std::string> named;
    const char* generic;
  } cases[] = {
      {"", {}, ""},
      {" , ,'\" ,", {}, ""},
      {"Calibri, \"Segoe UI\", sans-serif", {"Calibri", "Segoe UI"}, "sans-serif"},
      {"serif, monospace", {}, "monospace"},
      {" ' Times New Roman ' ", {"Times New Roman"}, ""},
      {"\"\"Arial\"'", {"Arial"}, ""},
      {"SANS-SERIF, Foo", {"Foo"}, "sans-serif"},
      {"Foo,,Foo", {"Foo", "Foo"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stack);
    auto [named, generic] = parseFontStack(c.stack);
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(generic, c.generic);
  }
  EXPECT_EQ(genericFamilies("Sans-Serif"),
            (std::vector<std::string>{"Arial", "Helvetica", "Liberation Sans", "DejaVu Sans"}));
  EXPECT_TRUE(genericFamilies("").empty());
}

// An index over a temporary folder of small fonts.
class ResolveTest : public ::testing::Test {
 protected:
  // Runs before each test, so a font added by one test is not seen by the next.
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "fontpkg-resolve-*");
    ASSERT_TRUE(dir.has_value());
    tmp_ = *dir;
    ::setenv(kFontCacheDirEnv, (tmp_ / "cache").c_str(), 1);
    // Arial gets a regular and a bold file but no italic one, which lets StyleSuffixes check that
    // a style without a file is left out.
    add("Arial.ttf", {"Arial"});
    add("ArialBold.ttf", {"Arial", "Bold", 700});
    add("LiberationSans.ttf", {"Liberation Sans"});
    add("Carlito.ttf", {"Carlito"});
    add("Segoe UI.ttf", {"Segoe UI"});
    add("Famb.ttf", {"Fam", "Bold", 700});          // bold only as "<family>b"
    add("Fam.ttf", {"Fam"});
    add("Famz.ttf", {"Fam", "Bold Italic", 700});  // bold-italic only as "<family>z"
    add("Helvetica.ttf", {"Helvetica"});
    // Built last, when the cache variable is set and the font files are written, so both are in
    // place whenever the index reads them.
    index_ = std::make_unique<FontIndex>(std::vector<fs::path>{tmp_ / "fonts"});
  }
  // The index is released before the folder it was built over is deleted, and the variable is
  // unset so that it does not leak into later tests.
  void TearDown() override {
    index_.reset();
    ::unsetenv(kFontCacheDirEnv);
    fs::remove_all(tmp_);
  }
  // The temporary stream closes at the end of its statement, so the file is complete when add
  // returns. An existing folder is not an error, so add can be called repeatedly.
  void add(const std::string& name, const testfonts::FaceSpec& spec) {
    fs::create_directories(tmp_ / "fonts");
    std::ofstream(tmp_ / "fonts" / name, std::ios::binary) << fontFile(spec);
  }
  std::string path(const std::string& name) { return (tmp_ / "fonts" / name).string(); }
  // Keeps the candidate order and only the name and Exact flag, so one comparison checks ranking,
  // spelling and exactness. File paths are checked in the tests further down.
  std::vector<std::pair<std::string, bool>> families(const StackResolution& r) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Candidate& c : r.Candidates) out.emplace_back(c.Family, c.Exact);
    return out;
  }

  fs::path tmp_;
  std::unique_ptr<FontIndex> index_;
};

// Separators and quotes alone leave no name, so Resolve returns early; Requested still holds the
// trimmed text.
TEST_F(ResolveTest, EmptyStacks) {
  for (const char* stack : {"", "  ", " , ' \" ,"}) {
    SCOPED_TRACE(stack);
    StackResolution r = Resolve(*index_, stack);
    EXPECT_EQ(r.Requested, std::string(base::TrimSpace(stack)));
    EXPECT_EQ(r.Primary, "");
    EXPECT_TRUE(r.Candidates.empty());
  }
}

// Exact follows the position in the resolved list, not the stack: "sans-serif" makes Arial exact,
// while the missing Calibri leaves no exact candidate. "serif, monospace" keeps only the last
// generic, whose first fallback becomes Primary although nothing is installed. "SegoeUI" shares a
// key with "Segoe UI" and adds no second candidate.
TEST_F(ResolveTest, OrderExactAndSubstitutes) {
  using F = std::vector<std::pair<std::string, bool>>;
  struct {
    const char* stack;
    const char* primary;
    F want;
  } cases[] = {
      // Calibri is missing: the generic's fallbacks, then Calibri's substitute Carlito.
      {"Calibri, sans-serif", "Calibri", F{{"Arial", false}, {"Helvetica", false}, {"Liberation Sans", false},
                                           {"Carlito", false}}},
      {"sans-serif", "Arial", F{{"Arial", true}, {"Helvetica", false}, {"Liberation Sans", false}}},
      {"serif, monospace", "Courier New", F{}},
      {"'Segoe UI', SegoeUI", "Segoe UI", F{{"Segoe UI", true}, {"Arial", false}, {"Liberation Sans", false}}},
      // "helvetica" is not a key of the substitution table; "Helvetica" is.
      {"helvetica", "helvetica", F{{"helvetica", true}}},
      {"Helvetica", "Helvetica", F{{"Helvetica", true}, {"Arial", false}, {"Liberation Sans", false}}},
      {"Nowhere", "Nowhere", F{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stack);
    StackResolution r = Resolve(*index_, c.stack);
    EXPECT_EQ(r.Primary, c.primary);
    EXPECT_EQ(families(r), c.want);
  }
}

TEST_F(ResolveTest, NonASCIINameIsMissing) {
  add("Omega.ttf", {"\u03A9\u03BC\u03AD\u03B3\u03B1"});
  // A new index is built after Omega.ttf is written, so the result cannot come from an index that
  // predates the file. The name still finds nothing because its key is empty and tryName stops
  // before the lookup.
  FontIndex index(std::vector<fs::path>{tmp_ / "fonts"});
  const std::string name = "\u03A9\u03BC\u03AD\u03B3\u03B1";
  StackResolution r = Resolve(index, name);
  EXPECT_EQ(r.Primary, name);
  EXPECT_TRUE(r.Candidates.empty());
  Builder b(index);
  auto got = b.Bind(name);
  ASSERT_FALSE(got);
  const BlockedError* e = base::As<BlockedError>(got.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Reason, "missing");
  // The same index binds an installed family through resolution.
  auto arial = b.Bind("Arial");
  ASSERT_TRUE(arial) << arial.error().Message();
  EXPECT_EQ(arial->faces.size(), 2u);
}

// Whole maps are compared, so an unexpected style fails as well as a missing one. Arial also
// brings replacement candidates, hence the look at the first only; "Fam" has no entry in the
// substitution table and must stand alone.
TEST_F(ResolveTest, StyleSuffixes) {
  StackResolution r = Resolve(*index_, "Arial");
  ASSERT_FALSE(r.Candidates.empty());
  EXPECT_EQ(r.Candidates[0].Files, (std::map<StyleKey, std::string>{{"regular", path("Arial.ttf")},
                                                                      {"bold", path("ArialBold.ttf")}}));
  r = Resolve(*index_, "Fam");
  ASSERT_EQ(r.Candidates.size(), 1u);
  EXPECT_EQ(r.Candidates[0].Files, (std::map<StyleKey, std::string>{{"regular", path("Fam.ttf")},
                                                                      {"bold", path("Famb.ttf")},
                                                                      {"bold-italic", path("Famz.ttf")}}));
}

// The regular file is expected directly in the cache folder named by the variable set in SetUp,
// not among the test fonts. No bold or italic entry may appear.
TEST_F(ResolveTest, BuiltinFaceHasOnlyItsRegularCut) {
  if (!BuiltinFontData("notosansjp")) GTEST_SKIP() << "built-in faces not linked";
  StackResolution r = Resolve(*index_, "Noto Sans JP");
  ASSERT_EQ(r.Candidates.size(), 1u);
  EXPECT_EQ(r.Candidates[0].Files.size(), 1u);
  EXPECT_EQ(fs::path(r.Candidates[0].Files.at("regular")).parent_path(), tmp_ / "cache");
}

}  // namespace
}  // namespace folivant::fontpkg
