/*
 * Checks the page information and page operation functions against small fixture PDFs, mostly
 * through tables of cases whose expected value is the JSON report, the error text or the
 * rectangle. Written results are judged by pdftotext, pdfinfo and qpdf run through fx::Run, so
 * these tools have to be installed for the tests to pass. Tests that write do so under
 * fx::FixtureDir() with fixed names, one set per test, so a new test needs names of its own.
 * Inside a table loop a failing ASSERT ends the whole test, and SCOPED_TRACE names the row that
 * caused it.
 */
#include "pdf/output/page_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"

namespace folivant::pdf {
namespace {

namespace fx = platform::pdf::testing;
namespace fs = std::filesystem;
using platform::pdf::Box;

// Squeezes the text of a PDF into one line for comparison. pdftotext ends each page with a form
// feed, which becomes '|', while spaces and newlines are dropped because they depend on layout;
// pages reading "one" and "two" give "one|two|". The path is put in single quotes for the shell,
// so it must not contain one itself.
std::string pageTexts(const std::string& path) {
  std::string t = fx::Run("pdftotext '" + path + "' - 2>/dev/null"), out;
  for (char c : t) {
    if (c == '\f') {
      out += '|';
    } else if (c != '\n' && c != ' ') {
      out += c;
    }
  }
  return out;
}

TEST(PageInfo, SizesRotationsAndCrops) {
  const struct {
    const char* fixture;
    // Holds the JSON for a readable file or the error message for a refused one, as the loop
    // compares whichever of the two comes back.
    std::string want;
  } cases[] = {
      {"a4.pdf", R"([{"number":1,"width":210,"height":297,"rotation":0,"has_crop":false}])"},
      {"a4-rot90.pdf", R"([{"number":1,"width":297,"height":210,"rotation":90,"has_crop":false}])"},
      {"a4-rotm90.pdf", R"([{"number":1,"width":297,"height":210,"rotation":270,"has_crop":false}])"},
      {"inherited.pdf", R"([{"number":1,"width":297,"height":210,"rotation":90,"has_crop":true},)"
                        R"({"number":2,"width":215.9,"height":279.4,"rotation":0,"has_crop":true}])"},
      {"nomediabox.pdf", "page 1 has no media box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto r = PageInfoFile(fx::Fixture(c.fixture));
    EXPECT_EQ(r ? PageInfoJSON(*r) : r.error().Message(), c.want);
  }
  EXPECT_EQ(PageInfo("").error().Message(), "no PDF data supplied");
  auto bad = PageInfo(fx::FixtureBytes("notpdf.txt"));
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message, which comes from the reader, open.
  EXPECT_EQ(bad.error().Message().rfind("read page boundaries: ", 0), 0u);
}

// The count agrees with the page list, also where a page has no boxes
// (which the list refuses and the count does not need).
TEST(PageInfo, PageCountFile) {
  const struct {
    const char* fixture;
    int pages;
  } cases[] = {{"a4.pdf", 1}, {"inherited.pdf", 2}, {"three.pdf", 3}, {"nomediabox.pdf", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto n = PageCountFile(fx::Fixture(c.fixture));
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, c.pages);
    // nomediabox.pdf gives no list, so for that file only the expected number is checked.
    if (auto list = PageInfoFile(fx::Fixture(c.fixture))) EXPECT_EQ(*n, static_cast<int>(list->size()));
  }
  auto bad = PageCountFile(fx::Fixture("notpdf.txt"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("count pages: ", 0), 0u);
  EXPECT_FALSE(PageCountFile(fx::Fixture("no-such-file.pdf")));
}

// Worked example for the upright row: x runs from 10 mm = 28.35 pt to 110 mm = 311.81 pt. The box
// is measured from the top but PDF y grows upwards, so the top edge is 841.89 - 56.69 = 785.2 and
// the bottom edge 841.89 - 198.43 = 643.46. At 90 degrees the axes swap: the 20 to 70 mm from the
// displayed top become x 56.69 to 198.43, and the 10 to 110 mm from the left become y 28.35 to
// 311.81.
TEST(PageOps, CropRectangles) {
  const Box a4{0, 0, 595.28, 841.89};
  const struct {
    const char* label;
    Box media;
    int rotation;
    CropBox crop;
    // Empty when nothing of the box lies on the page: 300 mm is about 850 pt, beyond the A4 width
    // of 595.28 pt.
    std::optional<Box> want;
  } cases[] = {
      {"upright", a4, 0, {10, 20, 100, 50}, Box{28.35, 643.46, 311.81, 785.2}},
      {"turned 90", a4, 90, {10, 20, 100, 50}, Box{56.69, 28.35, 198.43, 311.81}},
      {"turned -270 is 90", a4, -270, {10, 20, 100, 50}, Box{56.69, 28.35, 198.43, 311.81}},
      {"clamped", a4, 0, {-10, -10, 50, 50}, Box{0, 728.5, 113.39, 841.89}},
      {"outside", a4, 0, {300, 10, 20, 20}, std::nullopt},
      {"offset media box", {100, 100, 695.28, 941.89}, 0, {10, 20, 100, 50}, Box{128.35, 743.46, 411.81, 885.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = cropRectForPage(c.media, c.rotation, c.crop);
    // Both sides must agree on whether there is a rectangle before either is dereferenced below.
    ASSERT_EQ(r.has_value(), c.want.has_value());
    if (!r) continue;
    // The comparison allows only a few units in the last place, so the function itself must have
    // rounded to two decimals; an unrounded 28.3465 would fail against 28.35.
    EXPECT_DOUBLE_EQ(r->X0, c.want->X0);
    EXPECT_DOUBLE_EQ(r->Y0, c.want->Y0);
    EXPECT_DOUBLE_EQ(r->X1, c.want->X1);
    EXPECT_DOUBLE_EQ(r->Y1, c.want->Y1);
  }
  EXPECT_EQ(normalizeRotation(-90), 270);
  EXPECT_EQ(normalizeRotation(720), 0);
  EXPECT_DOUBLE_EQ(round2(1.005), 1.0);  // 1.005 is below the half in binary
  EXPECT_DOUBLE_EQ(round2(-2.345), -2.35);
  EXPECT_EQ(rectKey(1, 2.5, 3.125, 4), "1.00,2.50,3.12,4.00");  // an exact half goes to even
}

// Each row must fail with its exact message, which names the operation by its position from 1 and
// its kind. An empty page list is an error for reorder but not for rotate or crop, where it stands
// for every page. Page numbers refer to the document as earlier operations left it: after page 1
// of 3 is deleted, page 3 is out of range 1..2.
TEST(PageOps, Errors) {
  const std::string three = fx::FixtureBytes("three.pdf");
  using Ops = std::vector<PageOperation>;
  const struct {
    const char* label;
    Ops ops;
    std::string want;
  } cases[] = {
      {"nothing", {}, "no page operations supplied"},
      {"45 degrees", {{"rotate", {}, 45, {}}}, "operation 1 (rotate): rotation must be a multiple of 90, got 45"},
      {"delete all", {{"delete", {1, 2, 3}, 0, {}}}, "operation 1 (delete): a document must keep at least one page"},
      {"page 0", {{"reorder", {0}, 0, {}}}, "operation 1 (reorder): page 0 is out of range 1..3"},
      {"empty reorder", {{"reorder", {}, 0, {}}}, "operation 1 (reorder): reorder needs the new page sequence"},
      {"only 360", {{"rotate", {}, 360, {}}}, "none of the supplied page operations changed the document"},
      {"unknown", {{"Rotate", {}, 90, {}}}, "operation 1 (Rotate): unknown page operation \"Rotate\""},
      {"crop without box", {{"crop", {}, 0, {}}}, "operation 1 (crop): crop needs a box"},
      {"flat crop", {{"crop", {}, 0, CropBox{1, 1, 0, 5}}},
       "operation 1 (crop): crop box must have a positive width and height"},
      {"crop outside", {{"crop", {2}, 0, CropBox{500, 1, 5, 5}}}, "operation 1 (crop): crop box falls outside page 2"},
      {"second fails after first", {{"delete", {1}, 0, {}}, {"rotate", {3}, 90, {}}},
       "operation 2 (rotate): page 3 is out of range 1..2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = ApplyPageOperations(three, c.ops);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  EXPECT_EQ(ApplyPageOperations("", {{"rotate", {}, 90, {}}}).error().Message(), "no PDF data supplied");
  auto unread = ApplyPageOperations(fx::FixtureBytes("notpdf.txt"), {{"rotate", {}, 90, {}}});
  EXPECT_EQ(unread.error().Message().rfind("read pdf: ", 0), 0u);
}

// An operation without effect becomes a warning as long as another one changes the document; if
// none does, the call fails, as the "only 360" row in the Errors test shows. Repeated numbers in a
// delete count once, so {2, 2, 3} removes two pages, whereas reorder may repeat or leave out
// pages. The last {1, 2, 3} changes nothing because it refers to the current order, not the
// original one.
TEST(PageOps, ReportsAndResults) {
  const std::string three = fx::FixtureBytes("three.pdf");
  const struct {
    const char* label;
    std::vector<PageOperation> ops;
    // The raw strings use the delimiter j because report texts such as "deleted 2 page(s)" contain
    // a closing parenthesis followed by a quote, which would end a plain raw string.
    std::string report;
    std::string texts;  // page texts of the result
  } cases[] = {
      {"rotate -90 everything",
       {{"rotate", {}, -90, {}}},
       R"j({"pages_before":3,"pages_after":3,"applied":["rotated 3 page(s) by 270 degrees"],"warnings":[]})j",
       "one|two|three|"},
      {"a no-op then a change",
       {{"rotate", {}, 360, {}}, {"delete", {2, 2, 3}, 0, {}}},
       R"j({"pages_before":3,"pages_after":1,"applied":["deleted 2 page(s)"],)j"
       R"j("warnings":["operation 1 (rotate) changed nothing"]})j",
       "one|"},
      {"delete nothing, reorder",
       {{"delete", {}, 0, {}}, {"reorder", {3, 1, 2}, 0, {}}, {"reorder", {1, 2, 3}, 0, {}}},
       R"j({"pages_before":3,"pages_after":3,"applied":["rebuilt the document as 3 page(s)"],)j"
       R"j("warnings":["operation 1 (delete) changed nothing","operation 3 (reorder) changed nothing"]})j",
       "three|one|two|"},
      {"copies of a page",
       {{"reorder", {1, 1}, 0, {}}},
       R"j({"pages_before":3,"pages_after":2,"applied":["rebuilt the document as 2 page(s)"],"warnings":[]})j",
       "one|one|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = ApplyPageOperations(three, c.ops);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(PageOpsReportJSON(r->second), c.report);
    const fs::path out = fx::FixtureDir() / "ops-result.pdf";
    // The temporary stream is flushed and closed at the end of this statement, so the tools below
    // see the whole file.
    std::ofstream(out, std::ios::binary) << r->first;
    int st = 0;
    fx::Run("qpdf --check '" + out.string() + "' >/dev/null 2>&1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(pageTexts(out), c.texts);
    EXPECT_NE(fx::Run("pdfinfo '" + out.string() + "'").find("Title:           Three"), std::string::npos);
    // The match stops at the letter before the version number, so a new version does not break the
    // test.
    EXPECT_NE(fx::Run("pdfinfo '" + out.string() + "'").find("Producer:        Trevani Folivant v"),
              std::string::npos);
  }
}

// One crop over pages of different sizes gives each page its own rectangle, yet the report counts
// them in a single entry.
TEST(PageOps, CropPassesPerRectangle) {
  auto r = ApplyPageOperations(fx::FixtureBytes("mixed.pdf"), {{"crop", {}, 0, CropBox{10, 20, 100, 50}}});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->second.Applied, std::vector<std::string>{"cropped 3 page(s)"});
  auto doc = platform::pdf::Document::FromBytes(r->first);
  auto pages = doc->Pages();
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_DOUBLE_EQ((*pages)[0].CropBox->Y0, 643.46);
  // The bottom edge lies 20 + 50 = 70 mm below the top of a page 792 pt high: 792 - 198.43 =
  // 593.57.
  EXPECT_DOUBLE_EQ((*pages)[1].CropBox->Y0, 792 - mmToPt(70) > 0 ? round2(792 - mmToPt(70)) : 0);
  EXPECT_DOUBLE_EQ((*pages)[2].CropBox->Y1, 785.2);
  // Inherited rotation and boxes decide the rectangle.
  auto inh = ApplyPageOperations(fx::FixtureBytes("inherited.pdf"), {{"crop", {1}, 0, CropBox{10, 20, 100, 50}}});
  ASSERT_TRUE(inh);
  auto ip = platform::pdf::Document::FromBytes(inh->first)->Pages();
  EXPECT_DOUBLE_EQ((*ip)[0].CropBox->X0, 56.69);
  EXPECT_DOUBLE_EQ((*ip)[0].CropBox->Y1, 311.81);
  EXPECT_EQ((*ip)[0].Rotation, 90);
}

// The operation succeeds on an encrypted file, but the producer entry is not set and a warning
// says so; the title must still be readable afterwards.
TEST(PageOps, EncryptedInputStaysEncrypted) {
  const fs::path out = fx::FixtureDir() / "ops-encrypted.pdf";
  auto r = ApplyPageOperationsFile(fx::Fixture("encrypted.pdf"), out, {{"rotate", {}, 90, {}}});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Warnings, std::vector<std::string>{"producer metadata: the document is encrypted"});
  const std::string info = fx::Run("pdfinfo '" + out.string() + "'");
  EXPECT_NE(info.find("Encrypted:       yes"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           T"), std::string::npos) << info;
}

TEST(PageOps, FileFormWritesAtomically) {
  const fs::path dir = fx::FixtureDir() / "opsdir";
  fs::create_directories(dir);
  const fs::path src = dir / "src.pdf", out = dir / "out.pdf";
  fs::copy_file(fx::Fixture("three.pdf"), src, fs::copy_options::overwrite_existing);
  {
    std::ofstream(out) << "previous";
  }
  // Failures leave the output as it was and no staging file.
  EXPECT_FALSE(ApplyPageOperationsFile(src, out, {{"rotate", {}, 45, {}}}));
  EXPECT_FALSE(ApplyPageOperationsFile(src, out, {}));
  EXPECT_EQ(*base::ReadFile(out), "previous");
  // Over the limit: refused before reading.
  const fs::path big = dir / "big.pdf";
  {
    std::ofstream f(big);
  }
  // Growing an empty file sets its size without writing 256 MiB of data. One byte over the limit
  // is the smallest size that must be refused.
  fs::resize_file(big, kMaxPageOpsBytes + 1);
  auto tooBig = ApplyPageOperationsFile(big, out, {{"rotate", {}, 90, {}}});
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().Message(), "file \"" + big.string() + "\" exceeds the 268435456 byte limit");
  EXPECT_EQ(PageInfoFile(big).error().Message(), tooBig.error().Message());
  fs::remove(big);
  EXPECT_EQ(*base::ReadFile(out), "previous");

  // Success; the source itself may be the output (replaced, never rewritten in place).
  ASSERT_TRUE(ApplyPageOperationsFile(src, out, {{"delete", {1}, 0, {}}}));
  // This has to follow the write to out, which needs all three pages of src; the other way round,
  // out would hold only page two.
  ASSERT_TRUE(ApplyPageOperationsFile(src, src, {{"delete", {3}, 0, {}}}));
  EXPECT_EQ(pageTexts(out), "two|three|");
  EXPECT_EQ(pageTexts(src), "one|two|");
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The earlier out was created by a plain ofstream with default permissions, so mode 0600 shows
  // that the staging file took its place.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Looks for leftovers once at the end, which covers the failed calls as well as the successful
  // ones.
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename().string().rfind(".folivant-pageops-", 0), std::string::npos) << e.path();
  }
}

// Blanks are not a PDF, so both calls fail and the message tells which check was reached: one byte
// over the limit stops at the size check, exactly 268435456 bytes gets as far as the parser.
TEST(PageOps, ByteLimit) {
  std::string data(static_cast<size_t>(kMaxPageOpsBytes) + 1, ' ');
  EXPECT_EQ(ApplyPageOperations(data, {{"rotate", {}, 90, {}}}).error().Message(),
            "pdf exceeds the 256 MiB page operation limit");
  data.pop_back();
  auto at = ApplyPageOperations(data, {{"rotate", {}, 90, {}}});
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Message().rfind("read pdf: ", 0), 0u) << "exactly the limit is read";
}

// Keys an operation does not use may be missing, as the crop without "pages" or "degrees" shows. A
// fractional angle is refused, not truncated, and a single operation must still be wrapped in an
// array.
TEST(PageOps, OperationsFromJSON) {
  auto ops = ParsePageOperationsJSON(
      R"([{"kind":"rotate","pages":[1,3],"degrees":-90},{"kind":"crop","crop":{"x":1.5,"y":2,"width":3,"height":4}}])");
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ((*ops)[0].Pages, (std::vector<int>{1, 3}));
  EXPECT_EQ((*ops)[0].Degrees, -90);
  EXPECT_DOUBLE_EQ((*ops)[1].Crop->X, 1.5);
  EXPECT_FALSE(ParsePageOperationsJSON(R"([{"kind":"rotate","degrees":1.5}])"));
  EXPECT_FALSE(ParsePageOperationsJSON(R"({"kind":"rotate"})"));
}

}  // namespace
}  // namespace folivant::pdf
