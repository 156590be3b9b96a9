/*
 * Tests how image data URLs leave a template for package assets and come back. It starts with the
 * media type and data URL parsers, goes on to extraction and a full write and read of a package
 * file, and ends with restoring from hand-made archives. Payloads are generated byte patterns, so
 * their sizes and hashes can be worked out again for the expected values.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/fmt.h"
#include "template/package_p.h"
#include "template/package_test_util.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

using platform::zip::Method;
using namespace testutil;

// Byte i is (i * 7 + seed) mod 256, so seed 1 gives 1, 8, 15 and so on. Another seed gives other
// content and with it another asset key.
std::string bytesOf(std::size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return s;
}

std::string dataURL(std::string_view mime, std::string_view bytes) {
  return "data:" + std::string(mime) + ";base64," + base::Base64Encode(bytes);
}

TEST(ValidMimeType, Table) {
  struct Row {
    const char* text;
    bool want;
  };
  // A type needs one slash with text on both sides. A second slash, a semicolon, a space, DEL
  // (0x7f) and the non-ASCII bytes of the umlaut are outside the allowed characters.
  const Row rows[] = {
      {"image/png", true},        {"image/svg+xml", true}, {"application/vnd.a-b_c.d", true},
      {"text/plain", true},       {"/png", false},         {"image/", false},
      {"image", false},           {"image/png/x", false},  {"image/png;charset=x", false},
      {"image/ png", false},      {"imäge/png", false},    {"", false},
      {"image/p\x7fng", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(validMimeType(r.text), r.want);
  }
}

TEST(DecodeDataURL, OnlyCanonicalBase64WithAPlainMediaType) {
  std::string b = base::Base64Encode("hello!");  // "aGVsbG8h"
  struct Row {
    std::string text;
    bool ok;
  };
  // The scheme and the base64 marker are matched case-sensitively, and a charset parameter stays
  // in the media type, where its semicolon is refused. An empty payload is valid and decodes to no
  // bytes. In "aGl=" the l stands for 37, binary 100101, whose low two bits belong to no byte and
  // must be zero; the k of "aGk=" is 36, 100100, and passes.
  const Row rows[] = {
      {"data:image/png;base64," + b, true},
      {"Data:image/png;base64," + b, false},
      {"data:image/png;BASE64," + b, false},
      {"data:image/png;charset=x;base64," + b, false},
      {"data:image/png;base64", false},
      {"data:;base64," + b, false},
      {"data:image/png," + b, false},
      {"data:image/png;base64,aGVsbG8", false},     // missing padding
      {"data:image/png;base64,aGVs\nbG8h", false},  // line break
      {"data:image/png;base64,aGk=", true},
      {"data:image/png;base64,aGl=", false},  // non-zero spare bits
      {"data:image/png;base64,", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = decodeDataURL(r.text);
    EXPECT_EQ(got.has_value(), r.ok);
    if (got && r.text.find(b) != std::string::npos) {
      EXPECT_EQ(got->bytes, "hello!");
      EXPECT_EQ(got->mime, "image/png");
    }
  }
}

TEST(ExtractAssets, ThresholdSharingAndFirstOccurrence) {
  Template t = OnePage();
  models::Page& p = t.Pages[0];
  // Exactly at the threshold: 1024 bytes move out, while the 1023 of element "small" stay. Decoded
  // bytes are counted, not the longer base64 text.
  std::string big = bytesOf(1024);
  t.Metadata.Thumbnail = dataURL("image/png", big);
  for (const char* id : {"a", "b", "c"}) {
    p.AddElement(models::NewElement("image", id));
    p.Elements.back().Source = dataURL("image/png", big);
  }
  p.AddElement(models::NewElement("image", "small"));
  p.Elements.back().Source = dataURL("image/png", bytesOf(1023));
  p.AddElement(models::NewElement("image", "gif"));
  p.Elements.back().Source = dataURL("image/gif", big);  // same bytes, another type
  p.AddElement(models::NewElement("image", "other"));
  p.Elements.back().Source = dataURL("image/x-other", bytesOf(2000, 3));
  p.AddElement(models::NewElement("image", "qr"));
  p.Elements.back().QRIconSource = dataURL("image/png", bytesOf(3000, 5));
  Template before = t;

  ExtractedAssets out = extractAssets(t);
  EXPECT_EQ(TemplateJSON(t, false), TemplateJSON(before, false));  // the source is untouched
  std::string key = base::Sha256Hex(big);
  std::string ref = "folv:asset/" + key;
  EXPECT_EQ(out.t.Metadata.Thumbnail, ref);
  const auto& els = out.t.Pages[0].Elements;
  // Index 0 is the element OnePage already holds, so a, b and c are 1 to 3, small is 4, gif 5,
  // other 6 and qr 7.
  EXPECT_EQ(els[1].Source, ref);
  EXPECT_EQ(els[3].Source, ref);
  EXPECT_EQ(els[4].Source, before.Pages[0].Elements[4].Source);  // 1023 bytes stay
  EXPECT_EQ(els[5].Source, ref);
  EXPECT_EQ(els[7].QRIconSource, before.Pages[0].Elements[7].QRIconSource);  // not a taking part
  // Six values move out but hold only two contents. The key hashes the bytes alone, so the GIF
  // value joins the entry that the thumbnail, visited first, made as a PNG.
  ASSERT_EQ(out.manifest.Assets.size(), 2u);
  const assetEntry& e = out.manifest.Assets.at(key);
  EXPECT_EQ(e.Path, "assets/" + key + ".png");
  EXPECT_EQ(e.Mime, "image/png");
  EXPECT_EQ(e.Size, 1024);
  std::string otherKey = base::Sha256Hex(bytesOf(2000, 3));
  // This media type has no extension of its own, so the path falls back to ".bin".
  EXPECT_EQ(out.manifest.Assets.at(otherKey).Path, "assets/" + otherKey + ".bin");
  EXPECT_EQ(out.manifest.Assets.at(otherKey).Mime, "image/x-other");
  EXPECT_EQ(out.bytes.at(key), big);
  EXPECT_EQ(assetManifestJSON(out.manifest).substr(0, 12), "{\"assets\":{\"");
}

TEST(Assets, PackageRoundTripIsByteIdenticalAndReportsOnce) {
  Template t = OnePage();
  std::string big = bytesOf(5000);
  std::string url = dataURL("image/png", big);
  t.Metadata.Thumbnail = url;
  for (const char* id : {"a", "b", "c"}) {
    t.Pages[0].AddElement(models::NewElement("image", id));
    t.Pages[0].Elements.back().Source = url;
  }
  t.Pages[0].AddElement(models::NewElement("image", "svg"));
  t.Pages[0].Elements.back().Source = dataURL("image/svg+xml", std::string(3000, '<'));
  ScratchDir dir;
  ASSERT_TRUE(WriteFolvFile(dir / "a.folv", t, Fonts()));
  std::string pkg;
  {
    auto b = base::ReadFile(dir / "a.folv");
    ASSERT_TRUE(b);
    pkg = *b;
  }
  auto entries = ListEntries(pkg);
  std::vector<std::string> assetNames;
  for (const auto& e : entries) {
    // The prefix matches both "assets.json" and the files under "assets/". ZIP method 0 means
    // stored: assetDeflated picks deflate for SVG but not for PNG.
    if (e.name.rfind("assets", 0) == 0) assetNames.push_back(e.name + (e.method == 0 ? " stored" : " deflated"));
  }
  std::string key = base::Sha256Hex(big);
  std::string svgKey = base::Sha256Hex(std::string(3000, '<'));
  std::vector<std::string> want = {"assets.json deflated"};
  std::vector<std::string> files = {"assets/" + key + ".png stored", "assets/" + svgKey + ".svg deflated"};
  // The files are expected in ascending name order, and which hash is lower can't be seen from the
  // payloads.
  std::sort(files.begin(), files.end());
  want.insert(want.end(), files.begin(), files.end());
  EXPECT_EQ(assetNames, want);

  std::vector<std::string> progress;
  auto back = readFolvFile(dir / "a.folv", [&](std::string_view stage, int64_t cur, int64_t total) {
    if (stage == "assets") progress.push_back(base::Sprintf("%d/%d", cur, total));
  });
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Metadata.Thumbnail, url);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(back->Pages[0].Elements[i].Source, url);
  EXPECT_EQ(back->Pages[0].Elements[4].Source, t.Pages[0].Elements[4].Source);
  // The thumbnail and three elements share the PNG and one element holds the SVG. Progress counts
  // an asset when it is first restored; repeats are filled from the values already rebuilt and
  // report nothing.
  EXPECT_EQ(progress, (std::vector<std::string>{"0/2", "1/2", "2/2"}));
}

// restoreAssets against a hand-made package: (manifest JSON, files, template
// value) -> error text.
TEST(RestoreAssets, Failures) {
  std::string bytes = bytesOf(1500);
  std::string key = base::Sha256Hex(bytes);
  auto manifestFor = [&](std::string path, std::string mime) {
    assetManifest m;
    m.Assets[key] = assetEntry{std::move(path), std::move(mime), 1500};
    return m;
  };
  struct Row {
    const char* name;
    assetManifest manifest;
    std::string entryName;
    std::string entryData;
    std::string value;
    std::string want;
  };
  // After the good row, the rows follow the order of checks in restoreAssets: manifest key, path
  // prefix, media type, entry lookup, content hash. Each passes the checks before the one it is
  // meant to fail, so moving a check can change the expected text.
  std::vector<Row> rows = {
      {"ok", manifestFor("assets/" + key + ".png", "image/png"), "assets/" + key + ".png", bytes,
       "folv:asset/" + key, ""},
      {"unknown key", manifestFor("assets/x", "image/png"), "assets/x", bytes, "folv:asset/nope",
       "folv package references unknown asset \"nope\""},
      {"empty key", manifestFor("assets/x", "image/png"), "assets/x", bytes, "folv:asset/",
       "folv package references unknown asset \"\""},
      {"outside", manifestFor("fonts/x", "image/png"), "fonts/x", bytes, "folv:asset/" + key,
       "asset \"" + key + "\" points outside assets/"},
      {"bad mime", manifestFor("assets/x", "image/png;x=1"), "assets/x", bytes, "folv:asset/" + key,
       "asset \"" + key + "\" declares an invalid media type"},
      {"missing entry", manifestFor("assets/x", "image/png"), "assets/y", bytes, "folv:asset/" + key,
       "folv package is missing assets/x"},
      {"altered", manifestFor("assets/x", "image/png"), "assets/x", bytes + "!", "folv:asset/" + key,
       "asset \"" + key + "\" does not match its content hash"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string zip = Zip({{r.entryName, Method::kStore, r.entryData}});
    auto archive = platform::zip::Archive::OpenMemory(zip);
    ASSERT_TRUE(archive);
    PackageEntries entries;
    // This is a bare pointer, so the archive must stay alive until restoreAssets returns.
    entries.archive = &*archive;
    // The archive has a single entry, hence index 0. The name is registered by hand because
    // readPackageEntry looks entries up here, not in the archive.
    entries.byName[r.entryName] = PackageEntries::Ref{0, *archive->Stat(0)};
    Template t = OnePage();
    t.Pages[0].Elements[0].Source = r.value;
    auto st = restoreAssets(t, r.manifest, entries, nullptr);
    if (r.want.empty()) {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_EQ(t.Pages[0].Elements[0].Source, dataURL("image/png", bytes));
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), r.want);
    }
  }
}

TEST(Assets, ReferenceWithoutAssetsJSONStays) {
  Template t = OnePage();
  t.Pages[0].Elements.clear();
  t.Pages[0].AddElement(models::NewElement("image", "a"));
  t.Pages[0].Elements[0].Style.FontFamily = "";
  t.Pages[0].Elements[0].Source = "folv:asset/abc";
  // The package holds the template alone. With no manifest to look in, the reader keeps the
  // reference text instead of reporting an unknown asset.
  std::string zip = Zip({{"template.json", Method::kDeflate, TemplateJSON(t, false)}});
  auto back = ReadFromString(zip);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Pages[0].Elements[0].Source, "folv:asset/abc");
}

}  // namespace
}  // namespace folivant::tmpl
