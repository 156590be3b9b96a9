#include "fontpkg/index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "fontpkg/builtin.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::fontpkg {
namespace {

namespace fs = std::filesystem;
namespace pf = platform::font;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// A small font publishing the given names (IDs 1, 2, 4, 6, 16, 17; empty
// texts are left out).
std::string fontBytes(const std::string& family, const std::string& subfamily, const std::string& full = "",
                      const std::string& ps = "", const std::string& typo_family = "") {
  std::vector<pf::NameEntry> names;
  auto add = [&](uint16_t id, const std::string& text) {
    if (!text.empty()) names.push_back({3, 1, 0x409, id, text});
  };
  add(1, family);
  add(2, subfamily);
  add(4, full);
  add(6, ps);
  add(16, typo_family);
  pf::SfntTables t;
  t.tables["name"] = pf::WriteNameTable(names);
  t.tables["OS/2"] = std::string(96, '\0');
  return pf::WriteSfnt(t);
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "fontpkg-index-*");
    ASSERT_TRUE(dir.has_value());
    tmp_ = *dir;
    sys_ = tmp_ / "system";
    user_ = tmp_ / "user";
    fs::create_directories(sys_);
    fs::create_directories(user_);
    ::setenv(kFontCacheDirEnv, (tmp_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(kFontCacheDirEnv);
    fs::remove_all(tmp_);
  }
  void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  void copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
  }
  std::string find(FontIndex& idx, std::string_view name) {
    auto r = idx.FindFile(name);
    return r ? *r : "error: " + r.error().Message();
  }

  fs::path tmp_, sys_, user_;
};

TEST_F(IndexTest, DejaVuTree) {
  if (!fs::exists(kDejaVu / "DejaVuSans-Bold.ttf")) GTEST_SKIP() << "fonts-dejavu-core not installed";
  copy(kDejaVu / "DejaVuSans.ttf", sys_ / "a.ttf");
  copy(kDejaVu / "DejaVuSans-Bold.ttf", sys_ / "b.ttf");
  FontIndex idx({sys_, user_});
  const std::string a = (sys_ / "a.ttf").string(), b = (sys_ / "b.ttf").string();
  EXPECT_EQ(find(idx, "DejaVu Sans"), a);  // Book outranks Bold
  EXPECT_EQ(find(idx, "DejaVu Sans Bold"), b);
  EXPECT_EQ(find(idx, "DejaVuSans-Bold"), b);  // PostScript name
  EXPECT_EQ(find(idx, "dejavu sans book"), a);
  EXPECT_EQ(find(idx, "B"), b);  // file name
  EXPECT_EQ(find(idx, ""), "error: font file not found: ");
  EXPECT_EQ(find(idx, "  Nope!"), "error: font file not found:   Nope!");
  EXPECT_EQ(idx.SystemFamilies(), std::vector<std::string>{"DejaVu Sans"});
  EXPECT_EQ(idx.FamilyForFace("DejaVuSans-Bold"), std::make_pair(std::string("DejaVu Sans"), true));
  EXPECT_EQ(idx.FamilyForFace("b"), std::make_pair(std::string(), false));  // file names are not faces
  EXPECT_EQ(idx.FamilyForFace("???"), std::make_pair(std::string(), false));
}

TEST_F(IndexTest, BuiltinFacesWinOverInstalledOnes) {
  write(sys_ / "NotoSansJP.ttf", fontBytes("Noto Sans JP", "Regular"));
  FontIndex idx({sys_});
  auto got = idx.FindFile("Noto Sans JP");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(fs::path(*got).parent_path(), tmp_ / "cache");
  EXPECT_TRUE(got->ends_with("-NotoSansJP-Regular.otf"));
  // The name index still knows the installed family.
  EXPECT_EQ(idx.FamilyForFace("noto-sans-jp").first, "Noto Sans JP");
}

TEST_F(IndexTest, WalkOrderAndFileNames) {
  write(sys_ / "x.ttf", fontBytes("Top", ""));
  write(sys_ / "sub" / "x.otf", fontBytes("Sub", ""));
  write(user_ / "x.ttf", fontBytes("User", ""));
  write(sys_ / "web.WOFF2", "not parsed");
  write(sys_ / "notes.txt", "ignored");
  write(sys_ / "Arial Bold.TTF", fontBytes("Arial", "Bold", "Arial Bold", "Arial-BoldMT"));
  FontIndex idx({sys_, "", user_, tmp_ / "missing"});
  EXPECT_EQ(find(idx, "x"), (sys_ / "sub" / "x.otf").string());
  EXPECT_EQ(find(idx, "web"), (sys_ / "web.WOFF2").string());
  EXPECT_EQ(find(idx, "notes"), "error: font file not found: notes");
  EXPECT_EQ(find(idx, "ARIALBOLD"), (sys_ / "Arial Bold.TTF").string());
  EXPECT_EQ(find(idx, "Arial-BoldMT"), (sys_ / "Arial Bold.TTF").string());
  EXPECT_EQ(find(idx, "User"), (user_ / "x.ttf").string());
  EXPECT_EQ(idx.SystemFamilies(), (std::vector<std::string>{"Arial", "Sub", "Top", "User"}));
}

TEST_F(IndexTest, PriorityThenPath) {
  // Regular subfamily gives no "family subfamily" alias.
  write(sys_ / "r1.ttf", fontBytes("Fam", "REGULAR"));
  write(sys_ / "r0.ttf", fontBytes("Fam", "Regular"));
  write(sys_ / "bi.ttf", fontBytes("Fam", "Bold Italic"));
  write(sys_ / "blk.ttf", fontBytes("Fam", "Black"));
  write(sys_ / "bd.ttf", fontBytes("Fam", "Bold"));
  write(sys_ / "typo.ttf", fontBytes("Legacy", "Light", "", "", "Typo Fam"));
  write(sys_ / "empty.ttf", fontBytes("", "Regular", "Nameless Full"));
  write(sys_ / "broken.ttf", "garbage bytes here");
  FontIndex idx({sys_});
  EXPECT_EQ(find(idx, "Fam"), (sys_ / "r0.ttf").string());  // equal rank: smaller path
  EXPECT_EQ(find(idx, "Fam Regular"), "error: font file not found: Fam Regular");
  EXPECT_EQ(find(idx, "Fam Bold"), (sys_ / "bd.ttf").string());
  EXPECT_EQ(find(idx, "Fam Bold Italic"), (sys_ / "bi.ttf").string());
  EXPECT_EQ(find(idx, "Typo Fam Light"), (sys_ / "typo.ttf").string());
  EXPECT_EQ(find(idx, "Nameless Full"), "error: font file not found: Nameless Full");
  EXPECT_EQ(idx.SystemFamilies(), (std::vector<std::string>{"Fam", "Typo Fam"}));

  auto families = idx.SystemFamilies();
  families.push_back("changed");
  EXPECT_EQ(idx.SystemFamilies().size(), 2u);
}

TEST(FamilyFacePriority, Ranks) {
  struct {
    const char* sub;
    int rank;
  } cases[] = {{"", 0},        {" Regular ", 0},    {"Roman", 0},  {"Book", 1},          {"Medium", 2},
               {"Light", 3},   {"Bold", 6},         {"Black", 8},  {"Heavy", 8},         {"Italic", 14},
               {"Thin", 4},    {"Condensed", 4},    {"Bold Italic", 16}, {"Light Italic", 13},
               {"Semibold", 6}, {"Oblique", 14},    {"Book Oblique", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sub);
    EXPECT_EQ(familyFacePriority(c.sub), c.rank);
  }
}

TEST_F(IndexTest, RefreshSeesNewFiles) {
  write(sys_ / "one.ttf", fontBytes("One", ""));
  FontIndex idx({sys_});
  EXPECT_EQ(idx.SystemFamilies(), std::vector<std::string>{"One"});
  write(sys_ / "two.ttf", fontBytes("Two", ""));
  EXPECT_EQ(find(idx, "Two"), "error: font file not found: Two");  // old answers stay
  EXPECT_EQ(idx.RefreshSystemFamilies(), (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(find(idx, "Two"), (sys_ / "two.ttf").string());
}

TEST_F(IndexTest, ConcurrentReadersAndRefresh) {
  for (int i = 0; i < 20; ++i) {
    write(sys_ / ("f" + std::to_string(i) + ".ttf"), fontBytes("Family " + std::to_string(i % 5), i % 2 ? "Bold" : ""));
  }
  FontIndex idx({sys_});
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 16; ++t) {
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        auto f = idx.FindFile("Family " + std::to_string(t % 5));
        if (!f || !f->ends_with(".ttf")) ++wrong;
        if (!idx.FamilyForFace("Family " + std::to_string(t % 5) + " Bold").second) ++wrong;
        if (idx.SystemFamilies().size() != 5) ++wrong;
        if (t % 4 == 0) {  // the built-in faces' lock, taken under the index's
          auto b = idx.FindFile(t % 8 == 0 ? "Noto Sans JP" : "Noto Serif JP");
          if (!b || !b->ends_with(".otf")) ++wrong;
        }
      }
    });
  }
  for (int r = 0; r < 10; ++r) EXPECT_EQ(idx.RefreshSystemFamilies().size(), 5u);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace folivant::fontpkg
