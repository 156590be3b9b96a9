/*
 * Runs a real store over a scratch folder and checks it from two sides: through its own reads, and
 * by looking at the files it leaves on disk. Templates start as one small page, go in through the
 * validating save or the direct save, and are then loaded, listed, exported or deleted. Where a
 * test needs a state the saves would not produce, such as broken JSON or a link, it puts the file
 * there itself, behind the store's back. Folder and store are new for each test, so tests share no
 * stored data; the umask and the log output belong to the process and are put back.
 */
#include "template/repository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "applog/applog.h"
#include "base/files.h"
#include "template/font_sidecar.h"
#include "template/package_test_util.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

namespace fs = std::filesystem;
using namespace testutil;

// The id and category are not checked here, so tests can also build templates that the store must
// refuse.
Template makeTemplate(const std::string& id, const std::string& category = "invoice", bool builtin = false) {
  Template t = OnePage();
  t.ID = id;
  t.Category = category;
  t.Builtin = builtin;
  return t;
}

// A failed read is recorded as a test failure and gives "", so the caller carries on and its own
// comparison may fail as well.
std::string readText(const fs::path& p) {
  auto b = base::ReadFile(p);
  EXPECT_TRUE(b) << b.error().Message();
  return b ? *b : "";
}

// Goes around the store: no validation, no cache or summary update. The ASSERT leaves only this
// helper, so the calling test goes on after a failed write.
void writeText(const fs::path& p, std::string_view bytes) { ASSERT_TRUE(base::WriteFileAtomic(p, bytes)); }

class RepositoryTest : public ::testing::Test {
 protected:
  // When the store cannot be created, the fatal assertion here keeps the test body from running,
  // so the tests can use repo without a null check.
  void SetUp() override {
    auto r = NewRepository(dir.path() / "templates", Fonts());
    ASSERT_TRUE(r) << r.error().Message();
    repo = std::move(*r);
  }
  fs::path base() const { return dir.path() / "templates"; }
  fs::path file(std::string_view category, std::string_view id) const {
    return base() / category / (std::string(id) + ".json");
  }
  // Takes the template by value because Save changes what it is given: it migrates it and may
  // attach fonts. The caller's object stays as it was.
  void save(Template t) {
    auto st = repo->Save(&t);
    ASSERT_TRUE(st) << st.error().Message();
  }
  void saveDirect(Template t) {
    auto st = repo->SaveDirect(&t);
    ASSERT_TRUE(st) << st.error().Message();
  }

  // Declared before repo, so it is destroyed after it: the folder outlives the store that works in
  // it.
  ScratchDir dir;
  std::unique_ptr<Repository> repo;
};

TEST_F(RepositoryTest, CreatesFoldersAndWritesTemplateFiles) {
  for (std::string_view c : allCategories) EXPECT_TRUE(fs::is_directory(base() / c)) << c;
  // With this umask a plain create with mode 0644 would end as 0600, so the mode check below
  // proves that the store sets the mode itself. The old mask is restored before the first
  // assertion that can leave the test.
  mode_t old = ::umask(077);
  Template t = makeTemplate("t1");
  auto st = repo->Save(&t);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Message();

  std::string text = readText(file("invoice", "t1"));
  // Save works on t in place, so t now holds what was written, migration and fonts included, and
  // its JSON must match the file byte for byte.
  EXPECT_EQ(text, TemplateJSON(t, true));
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"t1\""));
  EXPECT_NE(text.back(), '\n');
  struct ::stat info;
  ASSERT_EQ(::stat(file("invoice", "t1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // The write goes through a temporary file in the same folder; after a successful rename none may
  // remain.
  for (const auto& e : fs::directory_iterator(base() / "invoice")) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }

  auto loaded = repo->Load("t1");
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(TemplateJSON(*loaded, true), text);
  EXPECT_TRUE(repo->Exists("t1"));
  EXPECT_FALSE(repo->Exists("t2"));
}

TEST_F(RepositoryTest, InvalidIDsAreRefusedEverywhere) {
  // One character over the length limit, a leading dot, a leading dash, the empty id, a slash and
  // a space. The 128 character id at the end of the test shows the longest length accepted.
  const std::string ids[] = {std::string(129, 'a'), ".hidden", "-dash", "", "a/b", "a b"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    Template t = makeTemplate(id);
    auto st = repo->Save(&t);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "invalid template id: " + id);
    EXPECT_TRUE(base::Is(st.error(), ErrInvalidTemplateID));
    // These three return the id check's error unchanged, hence SameAs. Save wraps the sentinel and
    // adds the id to the message, so above it is matched with Is and by its text.
    for (base::Status s : {repo->SaveDirect(&t), repo->Delete(id), repo->Export(id, dir / "x.json")}) {
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().SameAs(ErrInvalidTemplateID)) << s.error().Message();
    }
    auto loaded = repo->Load(id);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().SameAs(ErrInvalidTemplateID));
    EXPECT_FALSE(repo->Exists(id));
  }
  Template ok = makeTemplate(std::string(128, 'a'));
  EXPECT_TRUE(repo->Save(&ok));
}

TEST_F(RepositoryTest, RequiredTemplateAndCategory) {
  auto st = repo->Save(nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid template file: template is required");
  // Category names are case-sensitive: "Invoice" is refused although "invoice" exists.
  Template t = makeTemplate("t1", "Invoice");
  st = repo->SaveDirect(&t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "invalid template file: Invoice");
  EXPECT_TRUE(base::Is(st.error(), ErrInvalidTemplateFile));
}

TEST_F(RepositoryTest, OwnershipCannotChange) {
  // Ownership is compared only when a file is already stored under the id, so each direction first
  // stores a template and then saves the same id with the flag turned round.
  saveDirect(makeTemplate("t1", "invoice", true));
  Template user = makeTemplate("t1");
  auto st = repo->Save(&user);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "invalid template file: template \"t1\" cannot change between built-in and user ownership; "
            "save a copy with a new ID");
  save(makeTemplate("u1"));
  Template builtin = makeTemplate("u1", "invoice", true);
  st = repo->Save(&builtin);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrInvalidTemplateFile));
}

TEST_F(RepositoryTest, CachedBuiltinIsHandedOutAsCopies) {
  saveDirect(makeTemplate("b1", "letter", true));
  EXPECT_EQ(repo->CachedBuiltinIDs(), std::vector<std::string>{"b1"});
  auto first = repo->Load("b1");
  ASSERT_TRUE(first);
  // Changing a loaded template must not reach the cache, neither in a plain field nor deep in its
  // pages. The same is checked for the elements of a list.
  first->Name = "changed";
  first->Pages[0].Elements.clear();
  auto second = repo->Load("b1");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Name, "Offer");
  EXPECT_EQ(second->Pages[0].Elements.size(), 1u);
  auto list = repo->List("letter");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  (*list)[0].Name = "x";
  EXPECT_EQ(repo->Load("b1")->Name, "Offer");

  // Clearing also takes back the ready state, but the files stay, so the next load still succeeds.
  repo->ClearCache();
  EXPECT_TRUE(repo->CachedBuiltinIDs().empty());
  EXPECT_FALSE(repo->BuiltinsReady());
  EXPECT_EQ(repo->Load("b1")->Name, "Offer");  // from its file
}

TEST_F(RepositoryTest, DirectSaveOfUserTemplateDropsCachedBuiltin) {
  saveDirect(makeTemplate("b1", "invoice", true));
  // SaveDirect skips the ownership check, so the id can turn from built-in to user. The write must
  // then drop the cached built-in, or Load would keep answering with the old one.
  saveDirect(makeTemplate("b1", "invoice", false));
  EXPECT_TRUE(repo->CachedBuiltinIDs().empty());
  EXPECT_FALSE(repo->Load("b1")->Builtin);
}

TEST_F(RepositoryTest, SymbolicLinksAreInvisibleAndBlockSaves) {
  const std::string target = TemplateJSON(makeTemplate("x", "letter"), true);
  writeText(dir / "target.json", target);
  // The link leads to a valid template of the right id and category, so only its being a link can
  // make the store ignore it.
  fs::create_symlink(dir / "target.json", file("letter", "x"));
  auto loaded = repo->Load("x");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Message(), "template not found: x");
  EXPECT_TRUE(base::Is(loaded.error(), ErrTemplateNotFound));
  EXPECT_FALSE(repo->Exists("x"));
  auto del = repo->Delete("x");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), "template not found: x");
  Template t = makeTemplate("x", "letter");
  // Loading reports the id as not found, so the save gets as far as the write, which refuses the
  // link by its base name. The file behind the link must keep its bytes.
  auto st = repo->Save(&t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "template path \"x.json\" is not a regular file");
  EXPECT_EQ(readText(dir / "target.json"), target);

  // A linked category folder is refused too.
  fs::remove_all(base() / "form");
  // Here the link is the folder itself; the write checks the parent folder before it creates or
  // writes anything.
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", base() / "form");
  Template f = makeTemplate("f1", "form");
  st = repo->Save(&f);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "template directory \"form\" is not writable");
}

TEST_F(RepositoryTest, ValidationAndUnreadableStoredFiles) {
  Template bad = makeTemplate("v1");
  bad.Name = "";
  auto st = repo->Save(&bad);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("template validation failed: ")) << st.error().Message();
  EXPECT_FALSE(fs::exists(file("invoice", "v1")));
  saveDirect(bad);  // the direct save does not validate
  EXPECT_TRUE(fs::exists(file("invoice", "v1")));

  // Save must read the stored version to merge fonts and compare ownership, so a file that does
  // not parse stops it and stays untouched. SaveDirect never reads the stored file and can replace
  // it.
  writeText(file("letter", "p1"), "{not json");
  Template p = makeTemplate("p1", "letter");
  st = repo->Save(&p);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("failed to parse template: ")) << st.error().Message();
  EXPECT_EQ(readText(file("letter", "p1")), "{not json");
  auto loaded = repo->Load("p1");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().Message().starts_with("failed to parse template: "));
  saveDirect(p);  // not blocked
  EXPECT_TRUE(repo->Load("p1"));
}

TEST_F(RepositoryTest, CategoryChangeKeepsOneFilePerID) {
  save(makeTemplate("t1", "letter"));
  // Builds the summaries before the moves, so the final listing also shows that the entry of the
  // old category was forgotten.
  ASSERT_TRUE(repo->ListSummaries(""));
  save(makeTemplate("t1", "invoice"));  // invoice comes first in the order
  save(makeTemplate("t1", "letter"));
  EXPECT_FALSE(fs::exists(file("invoice", "t1")));
  EXPECT_TRUE(fs::exists(file("letter", "t1")));
  // A copy left behind in the invoice folder would be found first and hide the newer letter file.
  EXPECT_EQ(repo->Load("t1")->Category, "letter");
  auto summaries = repo->ListSummaries("");
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ((*summaries)[0].Category, "letter");
}

TEST_F(RepositoryTest, DeleteForgetsEverythingEvenWhenSidecarRemovalFails) {
  for (bool builtin : {false, true}) {
    SCOPED_TRACE(builtin ? "built-in" : "user");
    if (builtin) {
      saveDirect(makeTemplate("t1", "invoice", true));
    } else {
      save(makeTemplate("t1"));
    }
    ASSERT_TRUE(repo->ListSummaries(""));
    // A folder that is named like a font sidecar and is not empty cannot be removed as a file. The
    // template file is deleted first, so Delete reports an error although the template is already
    // gone, and no read may still answer with it.
    fs::path blocker = base() / "invoice" / ("t1." + std::string(64, 'a') + ".folvfonts");
    fs::create_directories(blocker / "inside");
    auto st = repo->Delete("t1");
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Message().starts_with("failed to delete template font sidecar: ")) << st.error().Message();
    EXPECT_FALSE(repo->Exists("t1"));
    auto loaded = repo->Load("t1");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().Message(), "template not found: t1");
    EXPECT_TRUE(repo->ListSummaries("")->empty());
    EXPECT_TRUE(repo->CachedBuiltinIDs().empty());
    fs::remove_all(blocker);
  }
  auto st = repo->Delete("t1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrTemplateNotFound));
}

TEST_F(RepositoryTest, ExportWritesPackagesAndReplacesJSON) {
  save(makeTemplate("t1"));
  // The extension is compared without regard to case, so ".FOLV" selects the package format. The
  // explicit length 5 takes the byte after the four letters into the comparison.
  ASSERT_TRUE(repo->Export("t1", dir / "x.FOLV"));
  EXPECT_EQ(readText(dir / "x.FOLV").substr(0, 5), std::string("FOLV\x03", 5));

  writeText(dir / "x.json", "old");
  struct ::stat before, after;
  ASSERT_EQ(::stat((dir / "x.json").c_str(), &before), 0);
  ASSERT_TRUE(repo->Export("t1", dir / "x.json"));
  ASSERT_EQ(::stat((dir / "x.json").c_str(), &after), 0);
  // A new inode number shows that the old file was replaced by a rename and not overwritten in
  // place, so a failed export would leave it whole.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(readText(dir / "x.json"), TemplateJSON(*repo->Load("t1"), true));

  ASSERT_TRUE(repo->Export("t1", dir / "noext"));
  EXPECT_EQ(readText(dir / "noext")[0], '{');
  fs::create_directory(dir / "a.folv.d");
  // The last dot in this path belongs to "..", and a slash follows it, so there is no extension
  // and the export is JSON.
  ASSERT_TRUE(repo->Export("t1", dir / "a.folv.d" / ".." / "plain"));  // the dot is in a folder name
  EXPECT_EQ(readText(dir / "plain")[0], '{');

  auto missing = repo->Export("nope", dir / "y.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "template not found: nope");
}

TEST_F(RepositoryTest, ImportMakesUserTemplatesUnderNewIDs) {
  Template t = makeTemplate("orig", "invoice", true);
  writeText(dir / "in.json", TemplateJSON(t, true));
  std::vector<std::string> stages;
  // A JSON import has no sizes to report, so both counters stay 0. The stages come in a fixed
  // order, with "completed" only after the save succeeded.
  auto a = repo->ImportWithProgress(dir / "in.json", [&](const ImportProgress& p) {
    stages.push_back(p.Stage);
    EXPECT_EQ(p.Current, 0);
    EXPECT_EQ(p.Total, 0);
  });
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(stages, (std::vector<std::string>{"reading", "template", "saving", "completed"}));
  // The new id is 14 digits, a dot and 9 digits. It replaces "orig", and a second import of the
  // same file must get a different one.
  EXPECT_TRUE(std::regex_match(a->ID, std::regex("^[0-9]{14}\\.[0-9]{9}$"))) << a->ID;
  EXPECT_FALSE(a->Builtin);
  EXPECT_FALSE(repo->Load(a->ID)->Builtin);
  auto b = repo->Import(dir / "in.json");
  ASSERT_TRUE(b);
  EXPECT_NE(a->ID, b->ID);

  ASSERT_TRUE(repo->Export(a->ID, dir / "pkg.folv"));
  auto c = repo->Import(dir / "pkg.folv");
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_NE(c->FontBundle(), nullptr);

  // Valid JSON, but an array where an object is needed. The error carries both the import sentinel
  // and the parse failure.
  writeText(dir / "bad.json", "[]");
  auto bad = repo->Import(dir / "bad.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("invalid template file: failed to parse template: "))
      << bad.error().Message();
  EXPECT_TRUE(base::Is(bad.error(), ErrInvalidTemplateFile));
}

TEST_F(RepositoryTest, WarmCacheTakesSmallBuiltinsOnly) {
  Template big = makeTemplate("big", "custom", true);
  // The description alone is as long as the warm limit, so with the rest of the JSON around it the
  // file is over the limit and warming passes it by.
  big.Metadata.Description = std::string(kMaxWarmFileBytes, 'd');
  writeText(file("custom", "big"), TemplateJSON(big, true));
  writeText(file("invoice", "small"), TemplateJSON(makeTemplate("small", "invoice", true), true));
  writeText(file("invoice", "user"), TemplateJSON(makeTemplate("user"), true));
  // Warming must survive a file that does not parse and still end in the ready state.
  writeText(file("letter", "broken"), "{");
  repo->WarmCache();
  EXPECT_TRUE(repo->BuiltinsReady());
  EXPECT_EQ(repo->CachedBuiltinIDs(), std::vector<std::string>{"small"});
  saveDirect(big);  // fits the 32 MiB budget when saved
  auto ids = repo->CachedBuiltinIDs();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"big", "small"}));
}

TEST_F(RepositoryTest, ListSkipsFilesOfOtherCategories) {
  save(makeTemplate("a"));
  // Its folder says invoice, its content says letter, so List leaves it out. The next two are left
  // out for broken JSON and for an upper-case extension.
  writeText(file("invoice", "moved"), TemplateJSON(makeTemplate("moved", "letter"), true));
  writeText(file("invoice", "junk"), "{");
  writeText(base() / "invoice" / "upper.JSON", TemplateJSON(makeTemplate("upper"), true));
  auto list = repo->List("invoice");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ID, "a");
  // An unknown category gives an empty list, not an error.
  EXPECT_TRUE(repo->List("nope")->empty());
  EXPECT_EQ(repo->ListAll()->size(), 1u);
}

TEST_F(RepositoryTest, FontsSurviveSavesAndLoads) {
  // Writing a package to memory and reading it back is a short way to a template that carries a
  // font bundle.
  auto withFonts = ReadFromString(WriteToString(makeTemplate("f1")));
  ASSERT_TRUE(withFonts) << withFonts.error().Message();
  ASSERT_NE(withFonts->FontBundle(), nullptr);
  save(*withFonts);
  auto loaded = repo->Load("f1");
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->FontBundle(), nullptr);
  EXPECT_TRUE(fontpkg::BundleBinding(loaded->FontBundle(), withFonts->DefaultFontRef).second);

  // Saved again without a bundle: the stored one is taken over.
  Template plain = *loaded;
  // Only the bundle is removed; the fonts list stays. Save finds the stored version and takes over
  // its bundle.
  plain.SetFontBundle(nullptr);
  plain.Name = "Renamed";
  save(plain);
  loaded = repo->Load("f1");
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->FontBundle(), nullptr);

  // Without its sidecar the portable cache still answers for the id.
  ASSERT_TRUE(removeOldFontSidecars(file("invoice", "f1"), {}));
  loaded = repo->Load("f1");
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->FontBundle(), nullptr);
}

TEST_F(RepositoryTest, BrokenSidecarOnlyWarns) {
  auto withFonts = ReadFromString(WriteToString(makeTemplate("f1")));
  ASSERT_TRUE(withFonts);
  save(*withFonts);
  // The sidecar's name depends on the JSON text, so the saved bytes are needed to find the file to
  // spoil.
  std::string json = readText(file("invoice", "f1"));
  writeText(fontSidecarPath(file("invoice", "f1"), json), "not a zip");

  std::ostringstream log;
  applog::Configure(log);
  // The first store remembers the fonts from its own save and would hide the damage; a new one has
  // to read the sidecar.
  auto fresh = NewRepository(base(), Fonts());  // no portable fonts cached
  ASSERT_TRUE(fresh);
  auto loaded = (*fresh)->Load("f1");
  // Put back before the first assertion that can leave the test, so later messages do not go to
  // this test's local stream.
  applog::Configure(std::cerr);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->FontBundle(), nullptr);
  EXPECT_NE(log.str().find("\"msg\":\"Local template fonts could not be loaded\""), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("\"template_id\":\"f1\""), std::string::npos);
}

}  // namespace
}  // namespace folivant::tmpl
