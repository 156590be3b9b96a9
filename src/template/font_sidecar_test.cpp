/*
 * Checks naming, saving, loading and cleanup of font sidecars against real files in scratch
 * folders. Most cases begin with a template that has been through a package write and read, which
 * gives it a bundle, and then save a sidecar to inspect, damage or load. The same JSON string has
 * to be used for saving and loading, since its hash picks the file and is also stored inside it.
 * Refused loads are identified by their exact message, so a change of wording in the loader shows
 * up here.
 */
#include "template/font_sidecar.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/bytes.h"
#include "template/package_p.h"
#include "template/package_test_util.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

using platform::zip::Method;
using namespace testutil;

// A template read from a package: it has an in-memory bundle.
Template withBundle() {
  auto t = ReadFromString(WriteToString(OnePage()));
  EXPECT_TRUE(t) << t.error().Message();
  return *t;
}

std::string read(const std::filesystem::path& p) {
  auto b = base::ReadFile(p);
  EXPECT_TRUE(b) << b.error().Message();
  return b ? *b : "";
}

// Returns nothing because ASSERT_TRUE can only be used in a void function; read has to return a
// value and therefore uses EXPECT_TRUE.
void write(const std::filesystem::path& p, std::string_view bytes) {
  ASSERT_TRUE(base::WriteFileAtomic(p, bytes));
}

TEST(FontSidecarPath, ExtensionRules) {
  std::string hash = base::Sha256Hex("{}");
  EXPECT_EQ(templateJSONHash("{}"), hash);
  EXPECT_EQ(fontSidecarPath("/s/invoice/a.json", "{}").string(), "/s/invoice/a." + hash + ".folvfonts");
  EXPECT_EQ(fontSidecarPath("/s/a.b.json", "{}").string(), "/s/a.b." + hash + ".folvfonts");
  // The dot in the folder name must not be taken for the start of an extension.
  EXPECT_EQ(fontSidecarPath("/s.d/noext", "{}").string(), "/s.d/noext." + hash + ".folvfonts");
}

TEST(ReferencedFontRefs, DistinctSorted) {
  Template t = OnePage();
  // "b" comes from the default and again from e2, and e3 has no ref at all, so two refs remain and
  // "a" sorts first although it was found second.
  t.DefaultFontRef = "b";
  t.Pages[0].Elements[0].Style.FontRef = "a";
  t.Pages[0].AddElement(models::NewElement("text", "e2"));
  t.Pages[0].Elements[1].Style.FontRef = "b";
  t.Pages[0].AddElement(models::NewElement("text", "e3"));
  EXPECT_EQ(referencedFontRefs(t), (std::vector<std::string>{"a", "b"}));
}

TEST(FontSidecar, SaveLoadRoundTrip) {
  ScratchDir dir;
  Template t = withBundle();
  // A binding nobody references is not written.
  t.Fonts.push_back(fontpkg::Binding{"unused", "X", "X", {}});
  // Taken after the extra binding is added, so the hash covers the template as saved. The same
  // string then goes to the save, the file and the load.
  std::string json = TemplateJSON(t, true);
  auto jsonPath = dir / "t1.json";
  auto saved = saveFontSidecar(jsonPath, json, t, Fonts());
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(*saved, fontSidecarPath(jsonPath, json));
  write(jsonPath, json);

  auto entries = ListEntries(read(*saved));
  // Three JSON entries and at least one face file.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "fonts.json");
  EXPECT_EQ(entries[1].name, "bindings.json");
  EXPECT_EQ(entries[2].name, "template-link.json");
  // The exact text also fixes the order of the keys and the absence of spaces.
  EXPECT_EQ(entries[2].data, "{\"template_id\":\"t1\",\"json_sha256\":\"" + base::Sha256Hex(json) + "\"}");
  for (std::size_t i = 3; i < entries.size(); ++i) {
    // 8 is the ZIP number for deflate.
    EXPECT_EQ(entries[i].method, 8);
    // Skips a folder prefix of six characters, as in "fonts/", and compares the next 64 with the
    // hash of the entry's data.
    EXPECT_EQ(entries[i].name.substr(6, 64), base::Sha256Hex(entries[i].data));
  }
  // The temporary file starts with 0600, so this shows that the mode was widened before the
  // rename.
  EXPECT_EQ(std::filesystem::status(*saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));

  auto parsed = ParseTemplateJSON(json);
  ASSERT_TRUE(parsed);
  Template loaded = *parsed;
  ASSERT_TRUE(loadFontSidecar(jsonPath, json, loaded));
  ASSERT_NE(loaded.FontBundle(), nullptr);
  // One binding and not two: "unused" stood in the Fonts list, but no default or element referred
  // to it.
  EXPECT_EQ(loaded.FontBundle()->bindings().size(), 1u);
  EXPECT_TRUE(fontpkg::BundleBinding(loaded.FontBundle(), t.DefaultFontRef).second);

  // No sidecar for other JSON bytes: nothing changes.
  Template other = *parsed;
  // A single trailing space changes the hash and with it the file name, so the loader finds no
  // file and reports success.
  ASSERT_TRUE(loadFontSidecar(jsonPath, json + " ", other));
  EXPECT_EQ(other.FontBundle(), nullptr);
}

TEST(FontSidecar, NothingToSave) {
  ScratchDir dir;
  Template plain = OnePage();
  auto none = saveFontSidecar(dir / "a.json", "{}", plain, Fonts());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  Template builtin = withBundle();
  // The template still has its bundle and its refs, so the flag alone has to cause the empty path.
  builtin.Builtin = true;
  auto b = saveFontSidecar(dir / "a.json", "{}", builtin, Fonts());
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->empty());

  Template unreferenced = withBundle();
  // Both sources of refs have to be cleared, the default and the elements; either one left in
  // place could still lead to a sidecar.
  unreferenced.DefaultFontRef.clear();
  for (auto& e : unreferenced.Pages[0].Elements) e.Style.FontRef.clear();
  auto u = saveFontSidecar(dir / "a.json", "{}", unreferenced, Fonts());
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->empty());
  // Covers all three saves above, and also shows that no temporary file was left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FontSidecar, LoadFailures) {
  ScratchDir dir;
  Template t = withBundle();
  std::string json = TemplateJSON(t, true);
  auto jsonPath = dir / "t1.json";
  auto saved = saveFontSidecar(jsonPath, json, t, Fonts());
  ASSERT_TRUE(saved) << saved.error().Message();
  const std::string good = read(*saved);
  const std::string base = saved->filename().string();
  auto parsed = ParseTemplateJSON(json);
  ASSERT_TRUE(parsed);

  // Unpacks the good archive, applies one change and packs it again. The result is a well-formed
  // ZIP whose sizes and checksums fit, so a refusal comes from the sidecar's own rules and not
  // from a damaged archive.
  auto rebuilt = [&](const std::function<void(std::vector<ListedEntry>&)>& change) {
    auto entries = ListEntries(good);
    change(entries);
    std::vector<std::tuple<std::string, Method, std::string>> z;
    for (auto& e : entries) z.emplace_back(e.name, Method::kDeflate, e.data);
    return Zip(z);
  };
  struct Row {
    const char* name;
    std::function<void()> setup;
    // Left empty where the message contains a face's entry name, which is known only from the
    // archive; the loop then builds the expected text itself.
    std::string want;
  };
  std::vector<Row> rows = {
      {"extra entry", [&] { write(*saved, rebuilt([](auto& es) { es.push_back({"x.txt", 8, "x"}); })); },
       "font sidecar contains unexpected entry \"x.txt\""},
      {"repeated entry", [&] { write(*saved, rebuilt([](auto& es) { es.push_back(es[0]); })); },
       "font sidecar repeats entry \"fonts.json\""},
      {"unsafe entry", [&] { write(*saved, rebuilt([](auto& es) { es.push_back({"../x", 8, ""}); })); },
       "font sidecar has an unsafe entry \"../x\""},
      {"no link", [&] { write(*saved, rebuilt([](auto& es) { es.erase(es.begin() + 2); })); },
       "font sidecar has no bounded template link"},
      {"no manifest", [&] { write(*saved, rebuilt([](auto& es) { es.erase(es.begin()); })); },
       "font sidecar has no bounded manifest"},
      {"other template", [&] {
         write(*saved, rebuilt([&](auto& es) {
           // Entry 2 is the link. The hash stays right and only the id differs, so the id
           // comparison has to fail on its own.
           es[2].data = "{\"template_id\":\"t2\",\"json_sha256\":\"" + base::Sha256Hex(json) + "\"}";
         }));
       },
       "font sidecar does not match the saved template"},
      {"face of another size", [&] {
         // Entry 3 is the first face file. One more byte makes its ZIP size differ from the size
         // in the manifest, which is noticed before the face is unpacked.
         write(*saved, rebuilt([](auto& es) { es[3].data += "x"; }));
       },
       ""},
      {"not a zip", [&] { write(*saved, "hello"); }, "open font sidecar: not a zip archive"},
      {"folder", [&] {
         // The file has to go first, as a folder cannot be created over it.
         std::filesystem::remove(*saved);
         std::filesystem::create_directory(*saved);
       },
       "font sidecar \"" + base + "\" is not a bounded regular file"},
      {"symbolic link", [&] {
         std::filesystem::remove_all(*saved);
         // The link's target is a good archive, so the load can only be refused because the path
         // is a link.
         write(dir / "real", good);
         std::filesystem::create_symlink(dir / "real", *saved);
       },
       "font sidecar \"" + base + "\" is not a bounded regular file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The row before may have left a folder or a link under this name. Each row must begin with
    // the good file as a plain one.
    std::filesystem::remove_all(*saved);
    write(*saved, good);
    r.setup();
    // A fresh copy without a bundle, so that the last check of the loop shows that this row's
    // failure set nothing.
    Template loaded = *parsed;
    auto st = loadFontSidecar(jsonPath, json, loaded);
    ASSERT_FALSE(st);
    if (r.want.empty()) {
      // The reader's error reaches the caller through the bundle's.
      EXPECT_EQ(st.error().Message(), "validate font sidecar: font sidecar is missing \"" +
                                          ListEntries(good)[3].name + "\" at its declared size");
    } else {
      EXPECT_EQ(st.error().Message(), r.want);
    }
    EXPECT_EQ(loaded.FontBundle(), nullptr);
  }
}

TEST(FontSidecar, SizeLimitOfTheFile) {
  ScratchDir dir;
  std::string json = "{}";
  auto path = fontSidecarPath(dir / "t1.json", json);
  Template t = OnePage();
  // Exactly the limit passes the file test (and fails later as a ZIP);
  // one byte more fails it.
  {
    std::ofstream f(path, std::ios::binary);
    // Seeking to the last position and writing one byte gives a file of exactly the limit without
    // writing 66 MiB.
    f.seekp(kMaxFontSidecarBytes - 1);
    f.put('\0');
  }
  auto st = loadFontSidecar(dir / "t1.json", json, t);
  ASSERT_FALSE(st);
  // Searching from position 0 only tests that the message starts with this text; what the ZIP
  // reader adds after it is left open.
  EXPECT_EQ(st.error().Message().rfind("open font sidecar: ", 0), 0u) << st.error().Message();
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    // Opened for appending, so the file grows from 69206016 to 69206017 bytes.
    f.put('\0');
  }
  st = loadFontSidecar(dir / "t1.json", json, t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "font sidecar \"" + path.filename().string() + "\" is not a bounded regular file");
}

TEST(RemoveOldFontSidecars, MatchesExactlyItsOwn) {
  ScratchDir dir;
  // h1 is a valid hash that should go and h2 one that is kept. The upper-case digits and, further
  // down, h1 cut to 63 characters look similar but must not be taken for sidecars.
  std::string h1(64, 'a'), h2(64, 'b'), upper(64, 'A');
  std::vector<std::string> names = {
      "a." + h1 + ".folvfonts", "a." + h2 + ".folvfonts",  "a." + upper + ".folvfonts",
      "a.b." + h1 + ".folvfonts", "a.json",              "a.b.json",
      "a." + h1.substr(1) + ".folvfonts",
  };
  for (const auto& n : names) write(dir / n, "x");
  // Of the seven files only the one with h1 under "a" may disappear.
  ASSERT_TRUE(removeOldFontSidecars(dir / "a.json", dir / ("a." + h2 + ".folvfonts")));
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"a." + h2 + ".folvfonts", "a." + upper + ".folvfonts",
                                         "a.b." + h1 + ".folvfonts", "a.json", "a.b.json",
                                         "a." + h1.substr(1) + ".folvfonts"}));
  // "a.b" never takes "a"'s sidecars, and an empty keep removes all of its own.
  ASSERT_TRUE(removeOldFontSidecars(dir / "a.b.json", ""));
  EXPECT_FALSE(std::filesystem::exists(dir / ("a.b." + h1 + ".folvfonts")));
  EXPECT_TRUE(std::filesystem::exists(dir / ("a." + h2 + ".folvfonts")));
  // A folder that cannot be opened is an error and not a case of nothing to remove.
  auto missing = removeOldFontSidecars(dir / "nope" / "a.json", "");
  EXPECT_FALSE(missing);
}

TEST(FontSidecar, BundleOverTheLimitIsRefused) {
  // A bundle whose files total one byte over 64 MiB.
  fontpkg::Bundle::FileMap files;
  // The key "h" is no real hash and the face map is empty; for this test only the total of the
  // file sizes counts.
  files["h"] = std::make_shared<const std::string>(kMaxLocalFontBundleBytes + 1, 'x');
  Template t = OnePage();
  t.SetFontBundle(std::make_shared<const fontpkg::Bundle>(fontpkg::Bundle::FaceMap{}, files,
                                                          fontpkg::Bundle::BindingMap{}));
  ScratchDir dir;
  auto st = saveFontSidecar(dir / "a.json", "{}", t, Fonts());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "local font bundle exceeds the 67108864 byte limit");
  // Exactly the limit passes the size test (nothing referenced: no sidecar).
  files["h"] = std::make_shared<const std::string>(kMaxLocalFontBundleBytes, 'x');
  t.SetFontBundle(std::make_shared<const fontpkg::Bundle>(fontpkg::Bundle::FaceMap{}, files,
                                                          fontpkg::Bundle::BindingMap{}));
  auto ok = saveFontSidecar(dir / "a.json", "{}", t, Fonts());
  ASSERT_TRUE(ok) << ok.error().Message();
}

}  // namespace
}  // namespace folivant::tmpl
