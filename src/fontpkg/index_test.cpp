#include "fontpkg/index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/utf8.h"
#include "fontpkg/builtin.h"
#include "platform/font/sfnt_font.h"
#include "platform/font/sfnt_reader.h"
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

// The faces are listed by path in byte-wise order, each file once, whatever
// the order of the folders given, a folder given twice, or the walk's own
// order (a subfolder "a" is walked before "a-b.ttf", which sorts first).
TEST_F(IndexTest, FacesByPathOnce) {
  write(user_ / "u.ttf", fontBytes("U", ""));
  write(user_ / "a" / "x.ttf", fontBytes("AX", ""));
  write(user_ / "a-b.ttf", fontBytes("AB", ""));
  write(sys_ / "s.ttf", fontBytes("S", ""));
  write(sys_ / "z" / "z.otf", fontBytes("Z", ""));
  FontIndex idx({user_, sys_, user_});
  std::vector<std::string> paths;
  for (const auto& [path, faces] : idx.Faces()) {
    paths.push_back(path);
    EXPECT_EQ(faces.size(), 1u) << path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{(sys_ / "s.ttf").string(), (sys_ / "z" / "z.otf").string(),
                                             (user_ / "a-b.ttf").string(), (user_ / "a" / "x.ttf").string(),
                                             (user_ / "u.ttf").string()}));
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


// The partial reader gives, for every font file of this machine, what a
// reader of the whole file gives.
TEST(ReadFaceNames, SameAsWholeFileReader) {
  FontIndex idx(DefaultFontDirs());
  const std::vector<std::string> files = idx.FontFiles();
  int compared = 0;
  for (const std::string& path : files) {
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".woff" || ext == ".woff2") continue;
    SCOPED_TRACE(path);
    std::vector<FaceNames> whole;
    if (fs::file_size(path) <= kMaxIndexedFontFileSize) {
      auto bytes = base::ReadFile(path);
      ASSERT_TRUE(bytes.has_value());
      if (auto coll = pf::SfntCollection::Parse(*bytes)) {
        for (int i = 0; i < coll->NumFaces(); ++i) {
          auto face = coll->OpenFace(i);
          if (!face) continue;
          auto name = [&](uint16_t id) {
            auto n = face->Name(id);
            return n ? *n : std::string();
          };
          FaceNames n{name(pf::kNameTypographicFamily), name(pf::kNameTypographicSubfamily),
                      name(pf::kNameFullName), name(pf::kNamePostScript), name(pf::kNameFamily),
                      name(pf::kNameTypographicFamily)};
          if (n.family.empty()) n.family = name(pf::kNameFamily);
          if (n.subfamily.empty()) n.subfamily = name(pf::kNameSubfamily);
          n.index = i;
          const std::string sub = base::ToLower(n.subfamily);
          n.italic = sub.find("italic") != std::string::npos || sub.find("oblique") != std::string::npos;
          if (auto os2 = face->Table("OS/2"); os2 && os2->size() >= 64) {
            if (const int w = pf::ReadU16(*os2, 4); w >= 1 && w <= 1000) n.weight = w;
            if (const int wd = pf::ReadU16(*os2, 6); wd >= 1 && wd <= 9) n.width = wd;
            n.italic = (pf::ReadU16(*os2, 62) & 0x0201) != 0;
            n.embeddable = (pf::ReadU16(*os2, 8) & 0x000F) != 0x0002;
          }
          n.outlines = face->Table("glyf").has_value() || face->Table("CFF ").has_value() ||
                       face->Table("CFF2").has_value();
          if (!n.family.empty()) whole.push_back(n);
        }
      }
    }
    EXPECT_EQ(ReadFaceNames(path), whole);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no font files installed";
}

// A face's coverage is read from its character map alone, the first time
// it is asked for, as the whole-file reader's map gives it; a collection's
// faces each their own.
TEST(ReadFaceCoverage, SameAsWholeFileReader) {
  int compared = 0;
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"}) {
    auto bytes = base::ReadFile(path);
    if (!bytes) continue;
    SCOPED_TRACE(path);
    auto coll = pf::SfntCollection::Parse(*bytes);
    ASSERT_TRUE(coll.has_value());
    for (int i = 0; i < std::min(coll->NumFaces(), 3); ++i) {
      auto face = coll->OpenFace(i);
      ASSERT_TRUE(face.has_value());
      const auto maxp = face->Table("maxp");
      const CharCoverage want = CoverageFromCmap(face->Table("cmap").value(), pf::ReadU16(maxp.value(), 4));
      const std::optional<CharCoverage> got = ReadFaceCoverage(path, i);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, want);
      EXPECT_FALSE(got->ranges.empty());
    }
    EXPECT_FALSE(ReadFaceCoverage(path, coll->NumFaces()).has_value());
    ++compared;
  }
  EXPECT_FALSE(ReadFaceCoverage("/nonexistent/font.ttf", 0).has_value());
  if (compared == 0) GTEST_SKIP() << "no fonts installed";
}

// The index reads many files at once (through an io_uring where the kernel
// offers one); it finds for every file what the single-file reader finds:
// fonts whose tables lie past the first read, collections whose faces share
// or spread their tables, files that are no fonts, empty, or folders.
TEST_F(IndexTest, BatchedReadsAsSingleFileReads) {
  auto tables = [](const std::string& family, const std::string& sub, std::size_t pad, char os2Weight) {
    pf::SfntTables t;
    t.tables["name"] = pf::WriteNameTable({{3, 1, 0x409, 1, family}, {3, 1, 0x409, 2, sub}});
    std::string os2(96, '\0');
    os2[5] = os2Weight;
    t.tables["OS/2"] = os2;
    // Laid out by tag: "OS/2", then the pad, then "name".
    if (pad > 0) t.tables["glyf"] = std::string(pad, 'g');
    return t;
  };
  int n = 0;
  auto name = [&](const char* ext) { return sys_ / ("f" + std::to_string(n++) + ext); };
  for (std::size_t pad : {0, 3000, 5000, 40000}) {
    write(name(".ttf"), pf::WriteSfnt(tables("Pad " + std::to_string(pad), "Bold", pad, 'd')));
    write(name(".ttc"), pf::WriteCollection({tables("Coll A", "Regular", pad, 'P'), tables("Coll B", "Italic", pad, 'X'),
                                             tables("Coll C", "Light", 0, 'A')}));
  }
  // A collection of many faces: its table directories run past the first read.
  std::vector<pf::SfntTables> many;
  for (int i = 0; i < 40; ++i) many.push_back(tables("Many " + std::to_string(i), "Regular", i % 3 == 0 ? 20000 : 0, 'd'));
  write(name(".otc"), pf::WriteCollection(many));
  write(name(".ttf"), "");
  write(name(".ttf"), "junk that is no font");
  write(name(".otf"), std::string(5000, '\0'));
  fs::create_directories(name(".ttf"));
  for (int i = 0; i < 20; ++i) write(name(".ttf"), fontBytes("Plain " + std::to_string(i % 7), i % 2 ? "Bold" : ""));
  if (fs::exists(kDejaVu / "DejaVuSans.ttf")) copy(kDejaVu / "DejaVuSans.ttf", name(".ttf"));

  FontIndex idx({sys_});
  const auto faces = idx.Faces();
  std::size_t found = 0;
  for (const auto& [path, list] : faces) {
    SCOPED_TRACE(path);
    EXPECT_EQ(list, ReadFaceNames(path));
    found += list.size();
  }
  EXPECT_GE(found, 4u + 4 * 3 + 40 + 20);
  for (const auto& [path, list] : faces) {
    if (path.ends_with(".otc")) {
      EXPECT_EQ(list.size(), 40u);
    }
  }
}

TEST_F(IndexTest, UnreadableFilesPublishNothing) {
  write(sys_ / "empty.ttf", "");
  write(sys_ / "junk.ttf", "not a font at all");
  EXPECT_TRUE(ReadFaceNames((sys_ / "empty.ttf").string()).empty());
  EXPECT_TRUE(ReadFaceNames((sys_ / "junk.ttf").string()).empty());
  EXPECT_TRUE(ReadFaceNames((sys_ / "missing.ttf").string()).empty());
  EXPECT_TRUE(ReadFaceNames(sys_.string()).empty());  // a folder
}

// An index answers the same with and without its cache, reads from the cache
// what it holds for unchanged files, re-reads changed ones and rebuilds a
// cache it cannot parse.
TEST_F(IndexTest, CacheGivesTheSameIndex) {
  if (!fs::exists(kDejaVu / "DejaVuSans-Bold.ttf")) GTEST_SKIP() << "fonts-dejavu-core not installed";
  copy(kDejaVu / "DejaVuSans.ttf", sys_ / "a.ttf");
  copy(kDejaVu / "DejaVuSans-Bold.ttf", sys_ / "b.ttf");
  write(sys_ / "c.ttf", fontBytes("Gamma", "Italic", "Gamma Italic", "Gamma-Italic"));
  write(sys_ / "d.ttf", "junk");
  const fs::path cache = tmp_ / "cache" / "index.json";
  const std::vector<std::string> names = {"DejaVu Sans", "DejaVu Sans Bold", "DejaVuSans-Bold", "Gamma",
                                          "Gamma Italic", "Gamma-Italic", "Nothing"};
  auto answers = [&](FontIndex& idx) {
    std::vector<std::string> out;
    for (const auto& f : idx.SystemFamilies()) out.push_back("family " + f);
    for (const auto& n : names) {
      out.push_back(find(idx, n));
      out.push_back(idx.FamilyForFace(n).first);
    }
    return out;
  };
  FontIndex plain({sys_});
  const auto want = answers(plain);
  EXPECT_FALSE(fs::exists(cache));  // no cache unless one is named

  FontIndex first({sys_}, cache);
  EXPECT_EQ(answers(first), want);
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const auto stored = base::ReadFile(cache);
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find("Gamma-Italic"), std::string::npos);

  FontIndex second({sys_}, cache);
  EXPECT_EQ(answers(second), want);
  EXPECT_EQ(base::ReadFile(cache).value(), *stored);  // nothing changed, nothing written
  EXPECT_EQ(second.Faces(), plain.Faces());

  // A coverage is read when first asked for and written to the cache, where
  // the next index finds it without reading the font.
  const std::string a = (sys_ / "a.ttf").string();
  EXPECT_FALSE(second.Faces().at(0).second.at(0).coverage);
  const auto dejavu = second.Coverage(a, 0);
  ASSERT_TRUE(dejavu);
  EXPECT_TRUE(dejavu->Has(U'\u0416'));  // DejaVu Sans has Cyrillic
  EXPECT_FALSE(dejavu->Has(U'\u4E2D'));
  EXPECT_EQ(second.Coverage(a, 0), dejavu);  // kept
  EXPECT_EQ(second.Coverage(a, 1), nullptr);  // no such face
  EXPECT_EQ(second.Coverage((sys_ / "none.ttf").string(), 0), nullptr);
  second.SaveCoverage();
  EXPECT_NE(base::ReadFile(cache).value(), *stored);
  FontIndex third0({sys_}, cache);
  const auto faces = third0.Faces();
  ASSERT_EQ(faces.at(0).first, a);
  ASSERT_TRUE(faces.at(0).second.at(0).coverage);
  EXPECT_EQ(*faces.at(0).second.at(0).coverage, *dejavu);
  EXPECT_FALSE(faces.at(1).second.at(0).coverage);  // b.ttf was not asked for
  // The cache as it was, for the checks below.
  ASSERT_TRUE(base::WriteFileAtomic(cache, *stored));

  // What the cache holds for an unchanged file is what the index answers.
  std::string poisoned = *stored;
  for (size_t at; (at = poisoned.find("Gamma")) != std::string::npos;) poisoned.replace(at, 5, "Delta");
  ASSERT_TRUE(base::WriteFileAtomic(cache, poisoned));
  FontIndex third({sys_}, cache);
  EXPECT_EQ(find(third, "Delta"), (sys_ / "c.ttf").string());
  EXPECT_EQ(find(third, "Gamma"), "error: font file not found: Gamma");

  // A changed file is read again.
  const auto mtime = fs::last_write_time(sys_ / "c.ttf");
  write(sys_ / "c.ttf", fontBytes("Epsilon", ""));
  fs::last_write_time(sys_ / "c.ttf", mtime + std::chrono::seconds(1));
  FontIndex fourth({sys_}, cache);
  EXPECT_EQ(find(fourth, "Epsilon"), (sys_ / "c.ttf").string());
  EXPECT_EQ(find(fourth, "Delta"), "error: font file not found: Delta");

  // A cache in any unexpected form is ignored and written anew. A cache
  // holding anything the writer could not have written (a weight of 5000, a
  // width of 0, a face index of -1, names out of order, an unknown escape,
  // ...) is damaged, and none of it is trusted.
  const std::string c = (sys_ / "c.ttf").string();
  struct stat st {};
  ASSERT_EQ(::stat(c.c_str(), &st), 0);
  const std::string stamp =
      std::to_string(st.st_size) + " " + std::to_string(int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  auto cacheText = [&](const std::string& entries, const std::string& head = "folivant-font-index 4\nlisted 5\n") {
    return head + "D 1 " + sys_.string() + "\n" + entries + "end\n";
  };
  const std::string zeta = "C 41:19,2:0\nF 0 400 5 0 1 1 0\tZeta\t\t\t\tZeta\t\n";
  const std::string good = cacheText("f " + stamp + " c.ttf\n" + zeta);
  ASSERT_TRUE(base::WriteFileAtomic(cache, good));
  FontIndex trusted({sys_}, cache);
  EXPECT_EQ(find(trusted, "Zeta"), c);
  for (const auto& [path, faces] : trusted.Faces()) {
    if (path != c) continue;
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_TRUE(faces[0].coverage);
    const std::vector<std::pair<char32_t, char32_t>> want = {{U'A', U'Z'}, {U'^', U'^'}};
    EXPECT_EQ(faces[0].coverage->ranges, want);
  }
  EXPECT_EQ(find(trusted, "DejaVu Sans Bold"), (sys_ / "b.ttf").string());
  const std::vector<std::string> bads = {
      "",
      "{\"version\":2,\"files\":[]}",
      cacheText("f " + stamp + " c.ttf\n" + zeta, "folivant-font-index 3\nlisted 5\n"),
      good.substr(0, good.size() - 4),                  // no end
      good + "D 1 /x\n",                                // after the end
      cacheText("f " + stamp + " c.ttf\nF 0 5000 5 0 1 1 -1\tZeta\t\t\t\tZeta\t\n"),
      cacheText("f " + stamp + " c.ttf\nF 0 400 0 0 1 1 -1\tZeta\t\t\t\tZeta\t\n"),
      cacheText("f " + stamp + " c.ttf\nF -1 400 5 0 1 1 -1\tZeta\t\t\t\tZeta\t\n"),
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 no 1 1 -1\tZeta\t\t\t\tZeta\t\n"),
      cacheText("f " + stamp + " c.ttf\nF 0 0400 5 0 1 1 -1\tZeta\t\t\t\tZeta\t\n"),
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 1 1 -1\tZeta\t\t\n"),                // short face
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 1 1 -1\t\t\t\t\tZeta\t\n"),          // no family
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 1 1 -1\tZeta\\q\t\t\t\tZeta\t\n"),   // unknown escape
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 1 1 -1\tZeta\xff\t\t\t\tZeta\t\n"),  // not UTF-8
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0\tZeta\t\t\t\tZeta\t\n"),            // the form before coverage
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 1 1 1\tZeta\t\t\t\tZeta\t\n"),      // no such coverage
      cacheText("f " + stamp + " c.ttf\nF 0 400 5 0 2 1 -1\tZeta\t\t\t\tZeta\t\n"),     // outlines neither 0 nor 1
      cacheText("f " + stamp + " c.ttf\nC 41:19,\n" + zeta.substr(12)),                // a range cut short
      cacheText("f " + stamp + " c.ttf\nC 041:19\n" + zeta.substr(12)),                // a leading zero
      cacheText("f " + stamp + " c.ttf\nC 10ffff:1\n" + zeta.substr(12)),              // past U+10FFFF
      cacheText("f " + stamp + " c.ttf\nC 41:g\n" + zeta.substr(12)),                  // no hexadecimal number
      cacheText("C 41:1\nf " + stamp + " c.ttf\n" + zeta.substr(12)),                  // a coverage before any file
      cacheText("f " + stamp + " c.ttf\n" + zeta + zeta),                               // index twice
      cacheText(zeta + "f " + stamp + " c.ttf\n"),                                      // a face before its file
      cacheText("f " + stamp + " d.ttf\nf " + stamp + " c.ttf\n" + zeta),               // out of order
      cacheText("f " + stamp + " x/c.ttf\n" + zeta),                                    // a path as a name
      cacheText("w c.ttf\n"),                                                           // a name font as a web font
      cacheText("f " + stamp + " c.ttf\n" + zeta, "folivant-font-index 3\nlisted 5\nD 1 " + sys_.string() + "\n"),
  };
  for (const std::string& bad : bads) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(base::WriteFileAtomic(cache, bad));
    FontIndex idx({sys_}, cache);
    EXPECT_EQ(find(idx, "Epsilon"), (sys_ / "c.ttf").string());
    EXPECT_EQ(find(idx, "DejaVu Sans Bold"), (sys_ / "b.ttf").string());
    EXPECT_EQ(find(idx, "Zeta"), "error: font file not found: Zeta");
    EXPECT_NE(base::ReadFile(cache).value(), bad);
  }
}

// Names holding a backslash, tab or newline (and a file name holding one)
// go through the cache escaped and come back as they were.
TEST_F(IndexTest, CacheEscapesNames) {
  const fs::path cache = tmp_ / "cache" / "index";
  write(sys_ / "tab\there.ttf", fontBytes("Back\\slash", "Tab\tbed", "New\nline", "PS\\\t\n", "Typo\\\\Fam"));
  write(sys_ / "plain.ttf", fontBytes("Plain", ""));
  FontIndex first({sys_}, cache);
  const auto faces = first.Faces();
  ASSERT_EQ(faces.size(), 2u);
  const auto text = base::ReadFile(cache);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("tab\\there.ttf\n"), std::string::npos);
  EXPECT_NE(text->find("\tTypo\\\\\\\\Fam\tTab\\tbed\tNew\\nline\tPS\\\\\\t\\n\tBack\\\\slash\tTypo"), std::string::npos);
  FontIndex second({sys_}, cache);
  EXPECT_EQ(second.Faces(), faces);
  EXPECT_EQ(base::ReadFile(cache).value(), *text);  // read back whole: nothing to write
}

// A folder whose time is unchanged since a listing it was settled at keeps
// its cached listing and faces without a look at its files (a file modified
// about the time of that listing excepted); a folder that changed is listed
// again and its files checked; a refresh, or a cache listed over a day ago,
// checks every file.
TEST_F(IndexTest, CacheTrustsUnchangedFolders) {
  const fs::path cache = tmp_ / "cache" / "index";
  const auto now = fs::file_time_type::clock::now();
  const auto past = now - std::chrono::hours(72);
  write(sys_ / "one.ttf", fontBytes("One", ""));
  write(sys_ / "sub" / "two.ttf", fontBytes("Two", ""));
  write(sys_ / "sub" / "late.ttf", fontBytes("Late", ""));
  fs::last_write_time(sys_ / "one.ttf", past);
  fs::last_write_time(sys_ / "sub" / "two.ttf", past);  // late.ttf: modified just now
  fs::last_write_time(sys_, past);
  fs::last_write_time(sys_ / "sub", past);
  auto families = [&](FontIndex& idx) { return idx.SystemFamilies(); };
  {
    FontIndex first({sys_}, cache);
    EXPECT_EQ(families(first), (std::vector<std::string>{"Late", "One", "Two"}));
  }
  // Rewritten in place, the folders' times kept: a file settled before the
  // listing is not looked at, one modified about then still is.
  write(sys_ / "sub" / "two.ttf", fontBytes("Twice", ""));
  write(sys_ / "sub" / "late.ttf", fontBytes("Later", ""));
  fs::last_write_time(sys_ / "sub" / "two.ttf", past + std::chrono::seconds(5));
  fs::last_write_time(sys_ / "sub", past);
  {
    FontIndex second({sys_}, cache);
    EXPECT_EQ(families(second), (std::vector<std::string>{"Later", "One", "Two"}));
    EXPECT_EQ(second.FontFiles(), (std::vector<std::string>{(sys_ / "one.ttf").string(), (sys_ / "sub" / "late.ttf").string(),
                                                             (sys_ / "sub" / "two.ttf").string()}));
    // A refresh checks every file.
    EXPECT_EQ(second.RefreshSystemFamilies(), (std::vector<std::string>{"Later", "One", "Twice"}));
  }
  {
    FontIndex again({sys_}, cache);
    EXPECT_EQ(families(again), (std::vector<std::string>{"Later", "One", "Twice"}));
  }

  // A cache listed over a day ago is checked whole.
  write(sys_ / "one.ttf", fontBytes("Uno", ""));
  fs::last_write_time(sys_ / "one.ttf", past + std::chrono::seconds(7));
  fs::last_write_time(sys_, past);
  {
    FontIndex stillTrusted({sys_}, cache);
    EXPECT_EQ(families(stillTrusted), (std::vector<std::string>{"Later", "One", "Twice"}));
  }
  std::string text = base::ReadFile(cache).value();
  const std::size_t at = text.find("\nlisted ") + 8, end = text.find('\n', at);
  const int64_t listed = std::stoll(text.substr(at, end - at));
  const int64_t day = int64_t{86400} * 1000000000;
  text.replace(at, end - at, std::to_string(listed - day - 1000000000));
  ASSERT_TRUE(base::WriteFileAtomic(cache, text));
  {
    FontIndex old({sys_}, cache);
    EXPECT_EQ(families(old), (std::vector<std::string>{"Later", "Twice", "Uno"}));
  }
  EXPECT_GE(std::stoll(base::ReadFile(cache).value().substr(at)), listed);  // written anew, listed now

  // Added, removed and replaced by rename: each moves its folder's time.
  write(sys_ / "sub" / "three.ttf", fontBytes("Three", ""));
  FontIndex third({sys_}, cache);
  EXPECT_EQ(families(third), (std::vector<std::string>{"Later", "Three", "Twice", "Uno"}));
  EXPECT_EQ(find(third, "Three"), (sys_ / "sub" / "three.ttf").string());
  fs::remove(sys_ / "sub" / "late.ttf");
  write(tmp_ / "staged.ttf", fontBytes("Renamed", ""));
  fs::last_write_time(tmp_ / "staged.ttf", past);
  fs::rename(tmp_ / "staged.ttf", sys_ / "one.ttf");
  FontIndex fourth({sys_}, cache);
  EXPECT_EQ(families(fourth), (std::vector<std::string>{"Renamed", "Three", "Twice"}));
}

// Over this machine's font folders, the faces and files are the same read
// from the fonts, through a new cache and from that cache.
TEST_F(IndexTest, SystemFoldersAlikeThroughTheCache) {
  const fs::path cache = tmp_ / "cache" / "system";
  FontIndex plain(DefaultFontDirs());
  const auto faces = plain.Faces();
  if (faces.empty()) GTEST_SKIP() << "no font files installed";
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    FontIndex cached(DefaultFontDirs(), cache);
    EXPECT_EQ(cached.Faces(), faces);
    EXPECT_EQ(cached.FontFiles(), plain.FontFiles());
    EXPECT_EQ(cached.SystemFamilies(), plain.SystemFamilies());
    EXPECT_TRUE(fs::exists(cache));
  }
}

TEST(FontIndexCacheFile, FromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/x", "/h", "/x/Folivant/font-index"},
      {"rel", "/h", "/h/.cache/Folivant/font-index"},
      {nullptr, "/h", "/h/.cache/Folivant/font-index"},
      {nullptr, "rel", ""},
  };
  auto saved = [](const char* name) { return std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt; };
  const auto oldHome = saved("HOME"), oldXdg = saved("XDG_CACHE_HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
    set("XDG_CACHE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(FontIndexCacheFile().string(), c.want);
  }
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name);
  };
  restore("HOME", oldHome);
  restore("XDG_CACHE_HOME", oldXdg);
}


// A character map's coverage is what the drawing font answers glyph by
// glyph: checked over the first three planes for installed fonts.
TEST(CoverageFromCmap, AsTheDrawingFontAnswers) {
  int compared = 0;
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"}) {
    auto bytes = base::ReadFile(path);
    if (!bytes) continue;
    SCOPED_TRACE(path);
    auto font = pf::SfntFont::FromSfnt(*bytes);
    ASSERT_TRUE(font.has_value());
    auto coll = pf::SfntCollection::Parse(*bytes);
    ASSERT_TRUE(coll.has_value());
    auto face = coll->OpenFace(0);
    ASSERT_TRUE(face.has_value());
    const CharCoverage c = CoverageFromCmap(face->Table("cmap").value(), (*font)->NumGlyphs());
    EXPECT_GT(c.ranges.size(), 1u);
    for (size_t i = 1; i < c.ranges.size(); ++i) ASSERT_GT(c.ranges[i].first, c.ranges[i - 1].second + 1);
    int differ = 0;
    for (char32_t cp = 0; cp < 0x30000; ++cp) differ += c.Has(cp) != ((*font)->GlyphIndex(cp) != 0);
    EXPECT_EQ(differ, 0);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no fonts installed";
}

// Hand-made maps: the subtable chosen, glyph 0 and glyphs past the count
// left out, ranges in order and merged, damaged maps giving nothing.
TEST(CoverageFromCmap, Subtables) {
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
  };
  // A format 12 subtable of groups (first, last, first glyph).
  auto format12 = [&](std::vector<std::array<uint32_t, 3>> groups) {
    std::string t;
    u16(t, 12);
    u16(t, 0);
    u32(t, static_cast<uint32_t>(16 + 12 * groups.size()));
    u32(t, 0);
    u32(t, static_cast<uint32_t>(groups.size()));
    for (const auto& g : groups) {
      for (uint32_t v : g) u32(t, v);
    }
    return t;
  };
  // A format 4 subtable of segments (first, last, delta) with direct
  // glyphs, and one segment through the glyph array, then 0xFFFF.
  auto format4 = [&](std::vector<std::array<uint32_t, 3>> segs, std::vector<uint16_t> arrayFor = {}) {
    const bool array = !arrayFor.empty();
    if (array) segs.insert(segs.begin(), {0x100, static_cast<uint32_t>(0x100 + arrayFor.size() - 1), 0});
    segs.push_back({0xFFFF, 0xFFFF, 1});
    const size_t n = segs.size();
    std::string t;
    u16(t, 4);
    u16(t, static_cast<uint32_t>(16 + 8 * n + 2 * arrayFor.size()));
    u16(t, 0);
    u16(t, static_cast<uint32_t>(2 * n));
    u16(t, 0);
    u16(t, 0);
    u16(t, 0);
    for (const auto& s : segs) u16(t, s[1]);
    u16(t, 0);
    for (const auto& s : segs) u16(t, s[0]);
    for (const auto& s : segs) u16(t, s[2]);
    for (size_t i = 0; i < n; ++i) u16(t, array && i == 0 ? static_cast<uint32_t>(2 * n) : 0);
    for (uint16_t g : arrayFor) u16(t, g);
    return t;
  };
  // A cmap of subtables (platform, encoding, bytes).
  auto cmap = [&](std::vector<std::tuple<uint16_t, uint16_t, std::string>> subs) {
    std::string t;
    u16(t, 0);
    u16(t, static_cast<uint32_t>(subs.size()));
    uint32_t at = static_cast<uint32_t>(4 + 8 * subs.size());
    for (const auto& [p, e, bytes] : subs) {
      u16(t, p);
      u16(t, e);
      u32(t, at);
      at += static_cast<uint32_t>(bytes.size());
    }
    for (const auto& s : subs) t += std::get<2>(s);
    return t;
  };
  using R = std::vector<std::pair<char32_t, char32_t>>;
  struct Case {
    const char* name;
    std::string table;
    uint32_t glyphs;
    R want;
  } cases[] = {
      {"format 12: glyph 0 and glyphs past the count left out",
       cmap({{3, 10, format12({{0x20, 0x22, 0}, {0x30, 0x39, 5}, {0x1F600, 0x1F6FF, 10}})}}), 20,
       R{{0x21, 0x22}, {0x30, 0x39}, {0x1F600, 0x1F609}}},
      {"format 12 before format 4",
       cmap({{3, 1, format4({{0x41, 0x42, 1}})}, {3, 10, format12({{0x61, 0x62, 1}})}}), 100,
       R{{0x61, 0x62}}},
      {"touching and unordered groups merged",
       cmap({{0, 4, format12({{0x50, 0x5F, 1}, {0x40, 0x4F, 20}, {0x60, 0x60, 40}})}}), 100, R{{0x40, 0x60}}},
      {"format 4 by delta, the last segment's 0xFFFF no character",
       cmap({{3, 1, format4({{0x41, 0x43, 0x10000 - 0x40}})}}), 100, R{{0x41, 0x43}}},
      {"format 4 through the glyph array, 0 entries left out",
       cmap({{3, 1, format4({}, {3, 0, 4, 9})}}), 100, R{{0x100, 0x100}, {0x102, 0x103}}},
      {"a symbol map gives nothing", cmap({{3, 0, format4({{0xF041, 0xF042, 1}})}}), 100, R{}},
      {"a subtable past the table's end", cmap({{3, 10, format12({{0x41, 0x41, 1}}).substr(0, 20)}}), 100, R{}},
      {"a group count past the subtable", cmap({{3, 10, format12({{0x41, 0x41, 1}}).replace(15, 1, "\x09")}}), 100,
       R{}},
      {"code points past U+10FFFF cut", cmap({{3, 10, format12({{0x10FFF0, 0xFFFFFFFF, 1}})}}), 100,
       R{{0x10FFF0, 0x10FFFF}}},
      {"empty", "", 100, R{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CharCoverage got = CoverageFromCmap(c.table, c.glyphs);
    EXPECT_EQ(got.ranges, c.want);
    for (const auto& [first, last] : c.want) {
      EXPECT_TRUE(got.Has(first));
      EXPECT_TRUE(got.Has(last));
      EXPECT_FALSE(got.Has(last + 1));
    }
  }
}

}  // namespace
}  // namespace folivant::fontpkg
