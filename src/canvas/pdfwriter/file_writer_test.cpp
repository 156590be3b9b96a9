/*
 * Checks the bytes a document hands to its output: object order, cross-reference offsets, page
 * sizes and trailer. Most tests draw through PDF into memory and search the resulting text; the
 * image object cache is exercised alone, and an output with a byte budget shows a failed write
 * reaching the caller through Close. The expected object numbers follow from 1 to 3 being
 * reserved, which makes the first page's content 4 and the page itself 5.
 */
#include "canvas/pdfwriter/file_writer.h"

#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_test_util.h"

namespace folivant::canvas::pdfwriter {
namespace {

using testing::Content;
using testing::Document;
using testing::Object;

// Accepts `budget` bytes, then fails every write.
class FailingOutput final : public Output {
 public:
  explicit FailingOutput(size_t budget) : budget_(budget) {}
  base::Status Write(std::string_view bytes) override {
    ++calls;
    // A piece that does not fit is refused whole and leaves the budget as it was, so got holds
    // complete writes only.
    if (bytes.size() > budget_) {
      failedCall = calls;
      return base::Unexpected(base::Error("write: disk full"));
    }
    budget_ -= bytes.size();
    got += bytes;
    return base::Ok();
  }
  std::string got;
  int calls = 0;
  int failedCall = -1;

 private:
  size_t budget_;
};

TEST(FileWriter, EmptyA4Document) {
  const std::string f = Document([](PDF&) {});
  EXPECT_EQ(f.substr(0, 19), std::string("%PDF-1.7\n%\xC5\xA6\xC7\x9F\xC4\x8B\xC6\xA1\n", 19));
  // Object 4 (content) and 5 (page) come first, then 1, 2, 3.
  const size_t o4 = f.find("4 0 obj"), o5 = f.find("\n5 0 obj"), o1 = f.find("\n1 0 obj"),
               o2 = f.find("\n2 0 obj"), o3 = f.find("\n3 0 obj");
  EXPECT_EQ(o4, 19u);
  EXPECT_LT(o4, o5);
  EXPECT_LT(o5, o1);
  EXPECT_LT(o1, o2);
  EXPECT_LT(o2, o3);
  // The scale is 72 points over 25.4 mm, which lets content be drawn in millimetres; by the same
  // factor 210 mm becomes the 595.27559 of the media box.
  EXPECT_EQ(Content(f), "2.8346457 0 0 2.8346457 0 0 cm");
  EXPECT_EQ(Object(f, 5),
            "<</Type/Page/Contents 4 0 R/Group<</Type/Group/CS/DeviceRGB/I true/S/Transparency>>"
            "/MediaBox[0 0 595.27559 841.88976]/Parent 3 0 R/Resources<<>>>>");
  EXPECT_EQ(Object(f, 1), "<</Type/Catalog/Pages 3 0 R>>");
  EXPECT_EQ(Object(f, 3), "<</Type/Pages/Count 1/Kids[5 0 R]>>");
  // Size is 6 for five objects because the free entry 0 counts too.
  EXPECT_NE(f.find("trailer\n<</Info 2 0 R/Root 1 0 R/Size 6>>\nstartxref\n"), std::string::npos);
  EXPECT_TRUE(f.ends_with("\n%%EOF\n"));
}

TEST(FileWriter, CrossReferenceOffsetsPointAtObjects) {
  const std::string f = Document([](PDF& p) {
    p.AddAnchor("a", {});
    p.NewPage(100, 100);
    p.AddOutline("t", 0, 5);
  });
  // The leading line feed keeps the search from matching the tail of startxref; adding 1 steps
  // over it to the table itself.
  const size_t xref = f.rfind("\nxref\n") + 1;
  const size_t sx = f.rfind("startxref\n");
  EXPECT_EQ(std::stoul(f.substr(sx + 10)), xref);
  const size_t countLine = xref + 5;
  const size_t nl = f.find('\n', countLine);
  const std::string head = f.substr(countLine, nl - countLine);
  ASSERT_TRUE(head.starts_with("0 "));
  const int n = std::stoi(head.substr(2));
  size_t at = nl + 1;
  EXPECT_EQ(f.substr(at, 20), "0000000000 65535 f \n");
  // n includes entry 0, so the last object is n - 1. Entries are exactly 20 bytes, which lets the
  // position advance by a fixed step.
  for (int i = 1; i < n; ++i) {
    SCOPED_TRACE(i);
    at += 20;
    const std::string line = f.substr(at, 20);
    ASSERT_TRUE(std::regex_match(line, std::regex("[0-9]{10} 00000 n \n")));
    const size_t off = std::stoul(line.substr(0, 10));
    EXPECT_EQ(f.substr(off, std::to_string(i).size() + 6), std::to_string(i) + " 0 obj");
  }
  EXPECT_EQ(f.substr(at + 20, 8), "trailer\n");
}

// Image objects kept for reuse: one drawn on every page stays found however
// many images drawn once come between (a code per record); those are let go.
TEST(FileWriter, ImageObjectCacheKeepsWhatIsDrawnAgain) {
  ImageObjectCache cache;
  auto digest = [](int i) {
    base::Sha256Digest d{};
    std::memcpy(d.data(), &i, sizeof i);
    return d;
  };
  // Ten generations of digests turn the cache over several times. Digest -1 is looked up every 100
  // adds, well within a generation of 1024, so it is still in one of the two maps, and a hit in
  // the older one moves it back to the recent.
  const int n = 10 * static_cast<int>(ImageObjectCache::kGeneration);
  cache.Add(digest(-1), 7);
  for (int i = 0; i < n; ++i) {
    cache.Add(digest(i), 100 + i);
    if (i % 100 == 0) ASSERT_EQ(cache.Find(digest(-1)), 7) << i;
  }
  EXPECT_EQ(cache.Find(digest(-1)), 7);
  EXPECT_EQ(cache.Find(digest(n - 1)), 100 + n - 1);
  // Digest 0 was never looked up, so it was dropped with its generation; 0 is the answer for a
  // miss.
  EXPECT_EQ(cache.Find(digest(0)), 0);
}

TEST(FileWriter, NewPageKeepsSizeAndSetsMediaBox) {
  StringOutput out;
  PDF pdf(out, nullptr, 210, 297);
  pdf.NewPage(100, 100);
  EXPECT_EQ(pdf.Size(), std::make_pair(210.0, 297.0));
  ASSERT_TRUE(pdf.Close());
  const std::string& f = out.Bytes();
  EXPECT_NE(f.find("/MediaBox[0 0 283.46457 283.46457]"), std::string::npos);
  // The kids are 5 and 7 because each page's content stream takes the number before it, 4 and 6.
  EXPECT_EQ(Object(f, 3), "<</Type/Pages/Count 2/Kids[5 0 R 7 0 R]>>");
  // Compression on by default.
  EXPECT_NE(Object(f, 4).find("/Filter/FlateDecode"), std::string::npos);
}

// Fills three pages with 4000 paths each, enough to pass the writer's 65536-byte buffer several
// times over. The last NewPage leaves an empty fourth page.
void drawMany(PDF& pdf) {
  Path p;
  p.MoveTo(1.123456, 2.654321);
  p.LineTo(100.5, 200.25);
  p.LineTo(3, 150.75);
  for (int page = 0; page < 3; ++page) {
    for (int i = 0; i < 4000; ++i) pdf.RenderPath(p, DefaultDrawingStyle(), Identity.Translate(i * .01, 0));
    pdf.NewPage(210, 297);
  }
}

TEST(FileWriter, WriteErrorStopsTheFileAndCloseAnswersIt) {
  StringOutput whole;
  {
    Options o;
    o.Compress = false;
    PDF pdf(whole, &o, 210, 297);
    drawMany(pdf);
    ASSERT_TRUE(pdf.Close());
  }
  ASSERT_GT(whole.Bytes().size(), 300000u);
  FailingOutput out(150000);
  Options o;
  o.Compress = false;
  PDF pdf(out, &o, 210, 297);
  drawMany(pdf);
  auto st = pdf.Close();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "write: disk full");
  // What arrived is the file's beginning, and nothing was tried after the failure.
  EXPECT_LE(out.got.size(), 150000u);
  // The creation date may differ between the two runs, but it is written at Close behind the
  // pages, beyond what this output accepts, so the prefixes still match.
  EXPECT_EQ(out.got, whole.Bytes().substr(0, out.got.size()));
  EXPECT_EQ(out.calls, out.failedCall);
}

TEST(FileWriter, SecondCloseAndLaterCallsAreRefusedQuietly) {
  StringOutput out;
  PDF pdf(out, nullptr, 10, 10);
  ASSERT_TRUE(pdf.Close());
  const size_t n = out.Bytes().size();
  pdf.NewPage(10, 10);
  pdf.AddLink("x", {});
  // The second Close reports a failure instead of repeating the first success, and the length
  // check shows that it added no bytes.
  EXPECT_FALSE(pdf.Close());
  EXPECT_EQ(out.Bytes().size(), n);
}

TEST(FileWriter, OptionsAreTheCallersRecord) {
  StringOutput out;
  Options o;
  PDF pdf(out, &o, 10, 10);
  pdf.SetImageEncoding(Lossy);
  // The setter's change shows in o because the PDF works on the caller's Options, not on a copy.
  EXPECT_EQ(o.ImageEncoding, Lossy);
  EXPECT_EQ(DefaultOptions().ImageEncoding, Lossless);
  ASSERT_TRUE(pdf.Close());
}

TEST(FileWriter, CanvasWriterWritesOnePage) {
  Canvas c(50, 20);
  std::ostringstream os;
  ASSERT_TRUE(c.Write(os, CanvasWriter()));
  EXPECT_TRUE(os.str().starts_with("%PDF-1.7\n"));
  EXPECT_NE(os.str().find("/MediaBox[0 0 141.73228 56.692913]"), std::string::npos);
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
