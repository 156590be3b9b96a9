/*
 * Checks the .folv package from both ends: what the writer puts into the bytes, and what the
 * readers accept or refuse. A test typically builds a one-page template or a hand-made zip in
 * memory, then passes it through the stream reader, the file reader or both. Exact messages,
 * limits and entry order are compared, so rewording an error in the reader or writer breaks tests
 * here.
 */
#include "template/folv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "base/fmt.h"
#include "template/package_fonts.h"
#include "template/package_p.h"
#include "template/package_test_util.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

using platform::zip::Method;
using namespace testutil;

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The error text of reading the bytes both as a file and as a stream; the
// two must agree.
std::string readError(const ScratchDir& dir, const std::string& bytes) {
  auto path = dir / "in.folv";
  writeFile(path, bytes);
  auto fromFile = ReadFolvFile(path);
  auto fromStream = ReadFromString(bytes);
  // A success on either side returns this fixed text, which matches no expected message, so the
  // caller's comparison fails; the errors are read only when both reads failed.
  if (fromFile || fromStream) return "read succeeded";
  EXPECT_EQ(fromFile.error().Message(), fromStream.error().Message());
  return fromFile.error().Message();
}

std::string templateJSONOnly(const Template& t) { return TemplateJSON(t, false); }

TEST(Folv, WritesHeaderThenEntriesInOrder) {
  Template t = OnePage();
  std::string pkg = WriteToString(t);
  ASSERT_GE(pkg.size(), 9u);
  EXPECT_EQ(pkg.substr(0, 9), Header());
  auto entries = ListEntries(pkg);
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "mimetype");
  // Zip method numbers: 0 is stored, 8 is deflate. A stored mimetype stays readable as plain text
  // in the package.
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(entries[0].data, "application/vnd.folivant.template");
  EXPECT_EQ(entries[1].name, "template.json");
  EXPECT_EQ(entries[1].method, 8);
  EXPECT_EQ(entries[2].name, "fonts.json");
  // Starts empty so the first font name passes; the strict comparison below then demands ascending
  // names without duplicates.
  std::string last;
  for (std::size_t i = 3; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].method, 8);
    // Asserted, not just expected, because the next line cuts the name at position 6 and substr
    // throws on a shorter one. The 64 characters after the folder are a SHA-256 in hex: 32 bytes,
    // two digits each.
    ASSERT_EQ(entries[i].name.substr(0, 6), "fonts/");
    EXPECT_EQ(entries[i].name.substr(6, 64), base::Sha256Hex(entries[i].data));
    EXPECT_GT(entries[i].name, last);
    last = entries[i].name;
  }
  // The caller's template is untouched.
  EXPECT_TRUE(t.Fonts.empty());
  // Packing puts font refs into its own copy, so this one stays empty.
  EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, "");
}

TEST(Folv, RoundTripBindsFonts) {
  Template t = OnePage();
  auto back = ReadFromString(WriteToString(t));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->ID, "t1");
  ASSERT_NE(back->FontBundle(), nullptr);
  ASSERT_EQ(back->Fonts.size(), 1u);
  EXPECT_EQ(back->Fonts[0].requested, "Helvetica");
  EXPECT_EQ(back->Fonts[0].family, "Liberation Sans");
  // With a single binding, the template default and the element must point at the same ref.
  EXPECT_EQ(back->DefaultFontRef, back->Fonts[0].ref);
  EXPECT_EQ(back->Pages[0].Elements[0].Style.FontRef, back->Fonts[0].ref);
  EXPECT_TRUE(ValidatePortableFonts(*back));

  // The same through a file read in place, with progress.
  ScratchDir dir;
  ASSERT_TRUE(WriteFolvFile(dir / "a.folv", t, Fonts()));
  std::vector<std::string> stages;
  auto fromFile = readFolvFile(dir / "a.folv", [&](std::string_view stage, int64_t cur, int64_t total) {
    stages.push_back(base::Sprintf("%s %d/%d", stage, cur, total));
  });
  ASSERT_TRUE(fromFile) << fromFile.error().Message();
  EXPECT_EQ(templateJSONOnly(*fromFile), templateJSONOnly(*back));
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages[0], "template 0/0");
  EXPECT_EQ(stages[1].substr(0, 6), "fonts ");
}

TEST(Folv, BareArchiveReadsLikeAPackage) {
  Template t = OnePage();
  std::string pkg = WriteToString(t);
  // Cutting the nine header bytes leaves an ordinary zip, which the readers take as well.
  std::string bare = pkg.substr(9);
  auto back = ReadFromString(bare);
  ASSERT_TRUE(back) << back.error().Message();
  ScratchDir dir;
  writeFile(dir / "bare.zip", bare);
  EXPECT_TRUE(IsFolvFile(dir / "bare.zip"));
  auto fromFile = ReadFolvFile(dir / "bare.zip");
  ASSERT_TRUE(fromFile) << fromFile.error().Message();
}

TEST(Folv, IsFolvFile) {
  ScratchDir dir;
  struct Row {
    const char* name;
    std::string bytes;
    bool want;
  };
  std::string onlyTemplate = Zip({{"template.json", Method::kDeflate, "{}"}});
  // Versions 1 and 2 count as .folv files although reading refuses them, as HeaderErrors shows;
  // version 4 and a damaged version 3 header do not count. A good header alone is not enough
  // either: a zip with template.json must follow.
  std::vector<Row> rows = {
      {"bare zip with template.json", onlyTemplate, true},
      {"header then that zip", Header() + onlyTemplate, true},
      {"header only", Header(), false},
      {"zip without template.json", Zip({{"x.json", Method::kStore, "{}"}}), false},
      {"text", "hello, world\n", false},
      {"legacy version 1", std::string("FOLV\x01payload", 12), true},
      {"legacy version 2", std::string("FOLV\x02", 5), true},
      {"version 4", std::string("FOLV\x04xxxx", 9), false},
      {"bad version 3 header", std::string("FOLV\x03xxxx", 9), false},
      {"empty", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    writeFile(dir / "f", r.bytes);
    EXPECT_EQ(IsFolvFile(dir / "f"), r.want);
  }
  EXPECT_FALSE(IsFolvFile(dir / "missing"));
  EXPECT_FALSE(IsFolvFile(dir.path()));
}

TEST(Folv, HeaderErrors) {
  ScratchDir dir;
  struct Row {
    const char* name;
    std::string bytes;
    std::string want;
  };
  // The first row joins two literals because a hex escape takes in all hex digits that follow:
  // with abcd in the same literal, the escape would not end at byte 3. The 7-byte row has a known
  // version but stops inside the nine-byte header. The last row passes the header check and fails
  // only when the zip is opened.
  std::vector<Row> rows = {
      {"bad version 3 header", std::string("FOLV\x03") + "abcd", "invalid Folivant package header"},
      {"short version 3 header", std::string("FOLV\x03\r\n", 7), "invalid Folivant package header"},
      {"version 4", std::string("FOLV\x04", 5) + "rest", "unsupported .folv format version: 4"},
      {"legacy 1", std::string("FOLV\x01", 5) + "payload", "legacy .folv format version 1 is not supported"},
      {"legacy 2", std::string("FOLV\x02", 5), "legacy .folv format version 2 is not supported"},
      {"text", "hello world", "not a Folivant template file (bad magic)"},
      {"header only", Header(), "failed to open folv package: not a zip archive"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(readError(dir, r.bytes), r.want);
  }
}

// Covers input shorter than the five bytes of magic and version. readError cannot serve here
// because the two readers word it differently: "FOL" from a stream ends in EOF, from a file in
// unexpected EOF.
TEST(Folv, ShortStreams) {
  struct Row {
    std::string bytes;
    std::string want;
  };
  // The empty stream and prefixes of the magic report EOF; four bytes that do not match the magic
  // report unexpected EOF.
  std::vector<Row> rows = {
      {"", "failed to read folv header: EOF"},
      {"FOL", "failed to read folv header: EOF"},
      {"FOLV", "failed to read folv header: EOF"},
      {"abcd", "failed to read folv header: unexpected EOF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    auto got = ReadFromString(r.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), r.want);
  }
  // A file of fewer than 5 bytes goes to the header reader too.
  ScratchDir dir;
  writeFile(dir / "f", "FOL");
  auto got = ReadFolvFile(dir / "f");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "failed to read folv header: unexpected EOF");
}

TEST(Folv, EntryChecks) {
  ScratchDir dir;
  std::string json = TemplateJSON(OnePage(), false);
  struct Row {
    const char* name;
    std::vector<std::tuple<std::string, Method, std::string>> entries;
    std::string want;
  };
  // The first row has a valid template.json, yet the bad name behind it still spoils the package.
  // The other name rows hold no template.json and still report the name, so names are checked
  // before the missing entry is. Names are quoted and escaped: a backslash is doubled, byte 0xFF
  // is printed as \xff.
  std::vector<Row> rows = {
      {"parent element", {{"template.json", Method::kStore, json}, {"../x", Method::kStore, ""}},
       "folv package holds an unsafe entry name: \"../x\""},
      {"absolute", {{"/abs", Method::kStore, ""}}, "folv package holds an unsafe entry name: \"/abs\""},
      {"backslash", {{"a\\b", Method::kStore, ""}}, "folv package holds an unsafe entry name: \"a\\\\b\""},
      {"dot element", {{"a/./b", Method::kStore, ""}}, "folv package holds an unsafe entry name: \"a/./b\""},
      {"empty element", {{"a//b", Method::kStore, ""}}, "folv package holds an unsafe entry name: \"a//b\""},
      {"invalid UTF-8", {{"a\xff", Method::kStore, ""}}, "folv package holds an unsafe entry name: \"a\\xff\""},
      {"no template.json", {{"mimetype", Method::kStore, "x"}}, "folv package is missing template.json"},
      {"bad JSON", {{"template.json", Method::kStore, "{"}}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string got = readError(dir, Header() + Zip(r.entries));
    // An empty want marks the row whose message ends in the parser's own words. rfind at position
    // 0 matches only a prefix.
    if (r.want.empty()) {
      EXPECT_EQ(got.rfind("failed to parse template.json: ", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, r.want);
    }
  }
}

// A name ending in a slash is a directory and is passed over, even "../", whereas the file entry
// "../x" in EntryChecks is refused.
TEST(Folv, DirectoriesAreSkippedAndDuplicatesRefused) {
  Template a = OnePage();
  Template b = OnePage();
  b.Name = "Second";
  a.Fonts.clear();
  // Packages without fonts.json need templates without refs.
  for (auto& p : a.Pages) p.Elements.clear();
  for (auto& p : b.Pages) p.Elements.clear();
  std::string zip = Zip({{"../", Method::kStore, ""},
                         {"template.json", Method::kStore, TemplateJSON(a, false)},
                         {"dir/", Method::kStore, ""},
                         {"template.json", Method::kDeflate, TemplateJSON(b, false)}});
  // Zip tools differ on which of two same-named entries they take, so a
  // second one is refused.
  auto got = ReadFromString(zip);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "folv package holds the entry \"template.json\" twice");
  // Directories alone are skipped.
  zip = Zip({{"../", Method::kStore, ""},
             {"dir/", Method::kStore, ""},
             {"template.json", Method::kDeflate, TemplateJSON(b, false)}});
  got = ReadFromString(zip);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->Name, "Second");
  EXPECT_EQ(got->FontBundle(), nullptr);
  (void)a;
}

TEST(Folv, EntryCountLimit) {
  ScratchDir dir;
  auto make = [](std::size_t n) {
    std::vector<std::tuple<std::string, Method, std::string>> entries;
    Template t = OnePage();
    t.Pages[0].Elements.clear();
    // template.json is the first entry and the loop adds e1 to e(n-1), so make(4096) holds exactly
    // 4096 entries.
    entries.emplace_back("template.json", Method::kStore, TemplateJSON(t, false));
    for (std::size_t i = 1; i < n; ++i) entries.emplace_back("e" + std::to_string(i), Method::kStore, "");
    return Zip(entries);
  };
  auto ok = ReadFromString(make(4096));
  EXPECT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(readError(dir, make(4097)), "folv package holds 4097 entries, limit is 4096");
}

// The limits apply to the sizes the zip declares, so tiny entries with patched size fields test
// them without 256 MiB of data.
TEST(Folv, DeclaredSizeLimits) {
  ScratchDir dir;
  Template t = OnePage();
  t.Pages[0].Elements.clear();
  std::string json = TemplateJSON(t, false);
  auto make = [&](uint32_t a, uint32_t b) {
    std::string zip = Zip({{"template.json", Method::kStore, json},
                           {"x1", Method::kStore, "1"},
                           {"x2", Method::kStore, "2"}});
    SetDeclaredSize(zip, "x1", a);
    SetDeclaredSize(zip, "x2", b);
    return zip;
  };
  const uint32_t kEntry = 134217728;
  // At the per-entry limit: accepted (the entries are never read).
  auto ok = ReadFromString(make(kEntry, 1));
  EXPECT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(readError(dir, make(kEntry + 1, 1)), "entry \"x1\" exceeds the 134217728 byte limit");
  // The sum: exactly 256 MiB with template.json passes, one byte more fails.
  uint32_t rest = kEntry - static_cast<uint32_t>(json.size());
  auto sumOk = ReadFromString(make(kEntry, rest));
  EXPECT_TRUE(sumOk) << sumOk.error().Message();
  auto sumBad = ReadFromString(make(kEntry, rest + 1));
  ASSERT_FALSE(sumBad);
  EXPECT_TRUE(sumBad.error().SameAs(errTemplatePayloadTooLarge()));
  EXPECT_EQ(sumBad.error().Message(), "template payload exceeds the 268435456 byte limit");
}

TEST(Folv, DamagedEntryFailsToRead) {
  Template t = OnePage();
  t.Pages[0].Elements.clear();
  std::string json = TemplateJSON(t, false);
  std::string zip = Zip({{"template.json", Method::kStore, json}});
  // A zip local file header has 30 fixed bytes, then the 13-character name template.json, so with
  // no extra field the data starts at offset 43 and this is its sixth byte. As the entry is
  // stored, the flip changes one JSON character and the CRC-32 kept in the zip no longer matches.
  zip[30 + 13 + 5] ^= 0x20;  // a byte inside the stored JSON
  auto got = ReadFromString(zip);
  ASSERT_FALSE(got);
  // The message speaks of reading, not parsing: the damage is found before the JSON parser runs.
  EXPECT_EQ(got.error().Message().rfind("failed to read \"template.json\": ", 0), 0u) << got.error().Message();
}

TEST(BoundedRead, ExactlyTheBoundPassesOneMoreFails) {
  auto source = [](std::string data) {
    // Held through a pointer because the lambda's call operator is const, and so that copies of
    // the reader continue from one common position.
    auto pos = std::make_shared<std::size_t>(0);
    return ChunkReader([data, pos](char* buf, std::size_t n) -> base::Result<std::size_t> {
      // At the end of the data this is 0, which tells boundedRead that nothing more follows.
      std::size_t k = std::min(n, data.size() - *pos);
      std::memcpy(buf, data.data() + *pos, k);
      *pos += k;
      return k;
    });
  };
  auto ok = boundedRead(source(std::string(100, 'a')), 100);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 100u);
  auto bad = boundedRead(source(std::string(101, 'a')), 100);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().SameAs(errTemplatePayloadTooLarge()));
  auto failing = boundedRead([](char*, std::size_t) -> base::Result<std::size_t> { return base::Error("boom"); }, 10);
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().Message(), "boom");
}

TEST(Folv, WriteRefusesUnknownFormattingLocaleBeforeWriting) {
  // "en-gb" differs only in case from the en-GB expected below, so case counts.
  for (const char* fl : {"", "de", "en-gb"}) {
    SCOPED_TRACE(fl);
    Template t = OnePage();
    t.FormatLocale = fl;
    std::ostringstream out;
    auto st = WriteFolv(out, t, Fonts());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), base::Sprintf("unsupported formatting locale %q", fl));
    EXPECT_EQ(out.str(), "");
  }
  // An older schema is written as it is and migrated when read.
  Template old = OnePage();
  // The writer checks the locale only for the current schema, so 1.1.0 with an empty locale is let
  // through; the reader then raises the version and fills in en-GB.
  old.Version = "1.1.0";
  old.FormatLocale = "";
  auto back = ReadFromString(WriteToString(old));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Version, "1.4.0");
  EXPECT_EQ(back->FormatLocale, "en-GB");
}

TEST(Folv, FailedFileWriteKeepsTargetAndLeavesNoTemp) {
  ScratchDir dir;
  auto target = dir / "out.folv";
  writeFile(target, "old bytes");
  Template t = OnePage();
  // This family cannot be embedded with the test fonts, so packing fails after the temporary file
  // has been made.
  t.Pages[0].Elements[0].Style.FontFamily = "A Sans";
  auto st = WriteFolvFile(target, t, Fonts());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "template cannot be packaged: A Sans could not be embedded");
  EXPECT_EQ(readFile(target), "old bytes");
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "out.folv");
  }
  // A successful write replaces the target, mode 0644.
  ASSERT_TRUE(WriteFolvFile(target, OnePage(), Fonts()));
  EXPECT_EQ(readFile(target).substr(0, 9), Header());
  // The temporary file starts as 0600; chmod then sets 0644 exactly, whatever the umask.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

// The folder "no" does not exist and the writer does not create it. Only the prefix is compared
// because the cause follows it.
TEST(Folv, MissingFolderFailsToCreateTemp) {
  ScratchDir dir;
  auto st = WriteFolvFile(dir / "no" / "out.folv", OnePage(), Fonts());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message().rfind("failed to create temp file: ", 0), 0u) << st.error().Message();
}

}  // namespace
}  // namespace folivant::tmpl
