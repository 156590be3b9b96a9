/*
 * Checks optimising and merging against real PDF tools instead of the code's own parser. Results
 * are saved into the fixture folder, then qpdf checks their structure and lists outlines,
 * pdftotext gives the page order, and pdfinfo shows the Producer. The fixture pins the version so
 * that the Producer text can be compared exactly. Further tests pin the error texts, the untouched
 * output after a failed merge, and equal bytes from concurrent calls.
 */
#include "pdf/output/merge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/version.h"
#include "pdf/output/page_ops.h"
#include "pdf/output/producer.h"
#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"

namespace folivant::pdf {
namespace {

namespace fx = platform::pdf::testing;
namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of its statement, so the file is complete before an
// outside tool reads it.
std::string save(const std::string& name, std::string_view data) {
  const fs::path p = fx::FixtureDir() / name;
  std::ofstream(p, std::ios::binary) << data;
  return p.string();
}

// The page texts in order, pages separated by "|".
std::string pageTexts(const std::string& path) {
  std::string t = fx::Run("pdftotext -layout '" + path + "' - 2>/dev/null");
  std::string out;
  for (char c : t) {
    // pdftotext ends each page with a form feed, so a two-page file ends in "|" as well. Spaces
    // and line breaks are dropped because the layout mode pads the text.
    if (c == '\f') {
      out += '|';
    } else if (c != '\n' && c != ' ') {
      out += c;
    }
  }
  return out;
}

void expectChecks(const std::string& path) {
  int st = 0;
  // The output is discarded; only the exit status in `st` counts.
  fx::Run("qpdf --check '" + path + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0) << "qpdf --check " << path;
}

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override { base::SetVersion("5.6.7"); }
};

TEST_F(MergeTest, OptimizeRewritesAndNamesTheProducer) {
  auto empty = OptimizePDF("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  auto bad = OptimizePDF(fx::FixtureBytes("notpdf.txt"));
  ASSERT_FALSE(bad);
  // rfind with position 0 tests for a prefix: it can match only at the very start.
  EXPECT_EQ(bad.error().Message().rfind("optimize pdf: ", 0), 0u) << bad.error().Message();

  for (const char* name : {"three.pdf", "xrefstream.pdf", "form.pdf"}) {
    SCOPED_TRACE(name);
    auto out = OptimizePDF(fx::FixtureBytes(name));
    ASSERT_TRUE(out) << out.error().Message();
    const std::string path = save(std::string("opt-") + name, *out);
    expectChecks(path);
    // Optimising must not change the text or the page order, so the source fixture serves as the
    // expected value.
    EXPECT_EQ(pageTexts(path), pageTexts(fx::Fixture(name)));
    EXPECT_NE(fx::Run("pdfinfo '" + path + "'").find("Producer:        Trevani Folivant v5.6.7"), std::string::npos);
  }
}

TEST_F(MergeTest, ByteMerges) {
  EXPECT_EQ(MergePDFs({}).error().Message(), "no PDFs to merge");
  const std::string text = fx::FixtureBytes("notpdf.txt");
  // Text that is no PDF comes back unchanged, which shows that a single input is never parsed.
  EXPECT_EQ(*MergePDFs({text}), text);
  const std::string a = fx::FixtureBytes("a.pdf"), b = fx::FixtureBytes("b.pdf"), c = fx::FixtureBytes("c.pdf");
  // An empty input is skipped; one left comes back as it is.
  EXPECT_EQ(*MergePDFs({"", a}), a);
  EXPECT_EQ(mergePDFBytes({"", ""}, PDFConfig{}).error().Message(), "no PDFs to merge");

  // The order differs from the alphabetical one, so sorted inputs would show. b.pdf has two pages,
  // hence four in all.
  auto merged = MergePDFs({c, a, b});
  ASSERT_TRUE(merged) << merged.error().Message();
  const std::string path = save("merged-bytes.pdf", *merged);
  expectChecks(path);
  EXPECT_EQ(pageTexts(path), "charlie|alpha|bravoone|bravotwo|");
  EXPECT_NE(fx::Run("pdfinfo '" + path + "'").find("Producer:        Trevani Folivant v5.6.7"), std::string::npos);
  EXPECT_EQ(fx::Run("qpdf --json --json-key=outlines '" + path + "'").find("\"title\""), std::string::npos);

  auto broken = MergePDFs({a, text});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message().rfind("merge pdfs: ", 0), 0u) << broken.error().Message();
}

TEST_F(MergeTest, FileMergesNameOnlyTheBaseName) {
  const fs::path missing = fx::FixtureDir() / "missing.pdf";
  auto one = MergePDFFiles({missing});
  ASSERT_FALSE(one);
  // The outer "read" comes from MergePDFFiles, the inner "open" from readNamed; neither shows the
  // folder.
  EXPECT_EQ(one.error().Message(), "read missing.pdf: open missing.pdf: no such file or directory");
  // Wrapping with %w must keep the cause recognisable to callers.
  EXPECT_TRUE(base::Is(one.error(), base::ErrNotExist));
  auto two = MergePDFFiles({fx::Fixture("a.pdf"), missing});
  ASSERT_FALSE(two);
  // With two paths mergePDFFiles does the opening, so the outer word changes to "open".
  EXPECT_EQ(two.error().Message(), "open missing.pdf: open missing.pdf: no such file or directory");
  EXPECT_EQ(MergePDFFiles({}).error().Message(), "no PDFs to merge");
  // One path: the bytes as they are, even when they are no PDF.
  EXPECT_EQ(*MergePDFFiles({fx::Fixture("notpdf.txt")}), fx::FixtureBytes("notpdf.txt"));

  auto merged = MergePDFFiles({fx::Fixture("b.pdf"), fx::Fixture("a.pdf")});
  ASSERT_TRUE(merged) << merged.error().Message();
  const std::string path = save("merged-files.pdf", *merged);
  expectChecks(path);
  EXPECT_EQ(pageTexts(path), "bravoone|bravotwo|alpha|");
}

TEST_F(MergeTest, MergeIntoAFile) {
  const fs::path out = fx::FixtureDir() / "merged-to-file.pdf";
  EXPECT_EQ(MergePDFFilesToFile({}, out).error().Message(), "no PDFs to merge");
  // The empty list is refused before any staging file is created.
  EXPECT_FALSE(fs::exists(out));

  ASSERT_TRUE(MergePDFFilesToFile({fx::Fixture("a.pdf"), fx::Fixture("b.pdf"), fx::Fixture("c.pdf")}, out));
  expectChecks(out);
  EXPECT_EQ(pageTexts(out), "alpha|bravoone|bravotwo|charlie|");
  const std::string json = fx::Run("qpdf --json --json-key=outlines '" + out.string() + "'");
  const size_t a = json.find("\"title\": \"a.pdf\""), b = json.find("\"title\": \"b.pdf\""),
               c = json.find("\"title\": \"c.pdf\"");
  // Asserted first, since the order checks below mean nothing if the first title was not found.
  ASSERT_NE(a, std::string::npos) << json;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(fx::Run("pdfinfo '" + out.string() + "'").find("Trevani Folivant"), std::string::npos)
      << "the file merge writes no Producer update";

  // One input is rewritten, not copied.
  const fs::path single = fx::FixtureDir() / "merged-one.pdf";
  ASSERT_TRUE(MergePDFFilesToFile({fx::Fixture("a.pdf")}, single));
  EXPECT_NE(*base::ReadFile(single), fx::FixtureBytes("a.pdf"));
  EXPECT_EQ(pageTexts(single), "alpha|");

  // A failing merge keeps what was at the output and leaves no staging file.
  const std::string before = *base::ReadFile(out);
  // The first input is good, so the failure comes with work already done; `out` still holds the
  // merge of three from above.
  auto bad = MergePDFFilesToFile({fx::Fixture("a.pdf"), fx::Fixture("notpdf.txt")}, out);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message().rfind("merge PDF files: ", 0), 0u) << bad.error().Message();
  EXPECT_EQ(*base::ReadFile(out), before);
  // The output lies in the fixture folder, so its staging files would too; the prefix is that of
  // kMergeStagingPattern.
  for (const auto& e : fs::directory_iterator(fx::FixtureDir())) {
    EXPECT_EQ(e.path().filename().string().rfind(".folivant-merge-", 0), std::string::npos) << e.path();
  }
}

// Every call keeps its own library objects: one service used from many
// threads gives each the same bytes as a single call.
TEST_F(MergeTest, ConcurrentCallsGiveIdenticalBytes) {
  const std::string three = fx::FixtureBytes("three.pdf"), a = fx::FixtureBytes("a.pdf");
  auto wantOpt = OptimizePDF(three);
  auto wantMerge = MergePDFs({a, three});
  auto wantOps = ApplyPageOperations(three, {{"rotate", {2}, 90, {}}, {"crop", {}, 0, CropBox{5, 5, 50, 50}}});
  ASSERT_TRUE(wantOpt && wantMerge && wantOps);
  std::vector<std::thread> threads;
  // One int per thread: separate elements may be written without a lock, which the packed bits of
  // a vector<bool> would not allow.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        auto o = OptimizePDF(three);
        auto m = MergePDFs({a, three});
        auto p = ApplyPageOperations(three, {{"rotate", {2}, 90, {}}, {"crop", {}, 0, CropBox{5, 5, 50, 50}}});
        // Threads only count matches, five at best; the expectations run on the main thread after
        // the joins.
        if (o && *o == *wantOpt && m && *m == *wantMerge && p && p->first == wantOps->first) ++same[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 5) << "thread " << t;
}

}  // namespace
}  // namespace folivant::pdf
