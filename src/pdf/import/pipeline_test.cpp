/*
 * Runs whole imports on fixture files and checks what comes out: the progress reports in order,
 * the error and its kind, the page sizes, the title and the JSON of the import report. The
 * PDFImport tests go through importFile, which keeps the result together with the progress records
 * and can run a hook inside the progress callback, so a test can cancel or throw at a chosen
 * stage. Tests that look into the document first assert that no error came back, because a failed
 * import carries no document. The last test needs no file and works on a PDFImportReport directly.
 */
#include "pdf/import/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/fault.h"
#include "platform/pdf/testing_import_fixtures.h"

namespace folivant::pdf {
namespace {

using platform::pdf::testing::ImportFixture;

// One string per progress callback, in call order, so the size of reports is also the number of
// callbacks made.
struct ImportRun {
  PDFImportResult result;
  std::vector<std::string> reports;
};

// The record is stored before the hook runs, so the hook's argument counts from 1 and a report
// that cancels or throws is itself still in the list. A null ctx is passed on as it is.
ImportRun importFile(const std::filesystem::path& path, const base::Context* ctx = nullptr,
               std::function<void(int)> onReport = nullptr) {
  ImportRun run;
  run.result = ParsePDFWithContext(ctx, path.string(), [&](const ImportProgress& p) {
    run.reports.push_back(ImportProgressJSON(p));
    if (onReport) onReport(static_cast<int>(run.reports.size()));
  });
  return run;
}

std::vector<std::pair<double, double>> sizesOf(const document::Document& doc) {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : *doc.pages) out.emplace_back(p.width, p.height);
  return out;
}

TEST(PDFImport, StagesOfASuccessfulImport) {
  ImportRun run = importFile(ImportFixture("three.pdf"));
  ASSERT_FALSE(run.result.Err) << run.result.Err->Message();
  // On "pages" reports current is the number of pages already done, so three pages give 0, 1 and
  // 2, and only "completed" reaches 3. The total stays 0 until the page stage. These seven entries
  // are what the cancellation test counts its k from 1 to 7 against.
  EXPECT_EQ(run.reports, (std::vector<std::string>{
                             R"({"stage":"reading","current":0,"total":0})",
                             R"({"stage":"forms","current":0,"total":0})",
                             R"({"stage":"images","current":0,"total":0})",
                             R"({"stage":"pages","current":0,"total":3})",
                             R"({"stage":"pages","current":1,"total":3})",
                             R"({"stage":"pages","current":2,"total":3})",
                             R"({"stage":"completed","current":3,"total":3})",
                         }));
  ASSERT_TRUE(run.result.Document.has_value());
  EXPECT_EQ(run.result.Document->pages->size(), 3u);
  EXPECT_EQ(run.result.Report.PagesImported, 3);
  // Compared as text, so key order counts too. With nothing discarded the "discarded" key is
  // absent, while "warnings" stays and is null.
  EXPECT_EQ(ReportJSON(run.result.Report),
            R"({"pages_imported":3,"images_extracted":0,"texts_extracted":3,"form_fields_imported":0,"warnings":null})");
}

TEST(PDFImport, CancellationIsSeenAtEveryStageReport) {
  // Cancelled from inside the k-th callback: the import ends right after
  // it with the context's error and no document, the "completed" one too.
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    ImportRun run = importFile(ImportFixture("three.pdf"), &ctx, [&, k](int n) {
      if (n == k) cancel();
    });
    ASSERT_TRUE(run.result.Err.has_value());
    EXPECT_TRUE(base::Is(*run.result.Err, base::ErrCanceled));
    EXPECT_EQ(run.result.Err->Message(), "context canceled");
    // Exactly k reports: cancelling in the fourth, the first "pages" one, must stop the import
    // before a fifth. At k = 7 the pages are already done, yet the document is still held back.
    EXPECT_EQ(static_cast<int>(run.reports.size()), k);
    EXPECT_FALSE(run.result.Document.has_value());
  }
  // Cancelled before the start: the callback is never called.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  ImportRun run = importFile(ImportFixture("three.pdf"), &ctx);
  ASSERT_TRUE(run.result.Err.has_value());
  EXPECT_TRUE(base::Is(*run.result.Err, base::ErrCanceled));
  EXPECT_TRUE(run.reports.empty());
}

TEST(PDFImport, FileErrors) {
  const auto dir = ImportFixture("sizes.pdf").parent_path();
  // Only the start of the message is compared, since what follows it for random bytes is the
  // parser's own wording. The invalid flag separates a path that is no usable PDF from one that
  // cannot be opened: a missing file must not match ErrInvalidPDFFile.
  struct Case {
    const char* label;
    std::filesystem::path path;
    std::string prefix;
    bool invalid;
  } cases[] = {
      {"directory", dir, "invalid PDF file: path is a directory", true},
      {"random bytes", ImportFixture("random.bin"), "invalid PDF file: failed to read/validate PDF: ", true},
      {"no pages", ImportFixture("nopages.pdf"), "invalid PDF file: PDF has no pages", true},
      // A device would be read without end.
      {"device", "/dev/zero", "invalid PDF file: path is not a regular file", true},
      {"missing", dir / "missing.pdf", "cannot access file: open " + (dir / "missing.pdf").string() +
                                           ": no such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ImportRun run = importFile(c.path);
    ASSERT_TRUE(run.result.Err.has_value());
    // A message shorter than the prefix makes substr return it whole, so the check fails with both
    // texts printed.
    EXPECT_EQ(run.result.Err->Message().substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(base::Is(*run.result.Err, ErrInvalidPDFFile), c.invalid);
    // "reading" is reported before the path is looked at, and each of these cases fails before
    // "forms", so one report is expected even for a missing file.
    EXPECT_EQ(run.reports, (std::vector<std::string>{R"({"stage":"reading","current":0,"total":0})"}));
    EXPECT_FALSE(run.result.Document.has_value());
  }
}

// Opening a named pipe for reading normally blocks until a writer opens it. Nobody writes to this
// one, so the import has to find out what the path is without such an open, or this test never
// returns.
TEST(PDFImport, APipeWithoutWriterDoesNotHang) {
  const auto fifo = ImportFixture("sizes.pdf").parent_path() / "pipe.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The pipe is removed right after the import and before the assertions, because a failing ASSERT
  // leaves the test at once and a pipe left behind would make the next run's mkfifo fail.
  ImportRun run = importFile(fifo);
  ::unlink(fifo.c_str());
  ASSERT_TRUE(run.result.Err.has_value());
  EXPECT_EQ(run.result.Err->Message(), "invalid PDF file: path is not a regular file");
}

TEST(PDFImport, AFaultBecomesAnInvalidFileError) {
  ImportRun run = importFile(ImportFixture("three.pdf"), nullptr, [](int n) {
    // The fourth report is the first "pages" one, so the fault is thrown in the middle of the
    // import and through its callback. It must come back as an error that matches both
    // ErrInvalidPDFFile and IsFault, not escape as an exception.
    if (n == 4) throw base::Fault("boom");
  });
  ASSERT_TRUE(run.result.Err.has_value());
  EXPECT_EQ(run.result.Err->Message(), "invalid PDF file: import panicked: boom");
  EXPECT_TRUE(base::Is(*run.result.Err, ErrInvalidPDFFile));
  EXPECT_TRUE(base::IsFault(*run.result.Err));
}

TEST(PDFImport, PageSizesRotationsAndUserUnit) {
  ImportRun sizes = importFile(ImportFixture("sizes.pdf"));
  ASSERT_FALSE(sizes.result.Err);
  EXPECT_EQ(sizesOf(*sizes.result.Document),
            (std::vector<std::pair<double, double>>{{595, 842}, {200, 100}, {200, 100}, {612, 792}}));
  // ReportJSON writes "discarded" only for a non-empty list, so not finding the word means nothing
  // was dropped.
  EXPECT_EQ(ReportJSON(sizes.result.Report).find("discarded"), std::string::npos);
  ImportRun unit = importFile(ImportFixture("userunit.pdf"));
  ASSERT_FALSE(unit.result.Err);
  // The user unit is multiplied into the page size: 1224 by 1584 is 612 by 792 doubled.
  EXPECT_EQ(sizesOf(*unit.result.Document), (std::vector<std::pair<double, double>>{{1224, 1584}}));
}

TEST(PDFImport, OutlineAndTagsAreDiscardedInKindOrder) {
  ImportRun run = importFile(ImportFixture("outline-tagged.pdf"));
  ASSERT_FALSE(run.result.Err);
  // Both counts are 1 because these features are counted by being there, not by their entries. The
  // list is sorted by kind, so "document_outline" comes first.
  EXPECT_EQ(ReportJSON(run.result.Report),
            R"({"pages_imported":3,"images_extracted":0,"texts_extracted":3,"form_fields_imported":0,)"
            R"("discarded":[{"kind":"document_outline","count":1},{"kind":"tagged_structure","count":1}],)"
            R"("warnings":null})");
}

TEST(PDFImport, TitleIsTheBaseNameWithoutItsExtension) {
  ImportRun report = importFile(ImportFixture("annual.report.pdf"));
  ASSERT_FALSE(report.result.Err);
  EXPECT_EQ(report.result.Document->meta.title, "annual.report");
  // The dot here belongs to the directory, not to the name, so nothing may be cut off. Above, only
  // the last extension goes and the inner dot of "annual.report" stays.
  ImportRun plain = importFile(ImportFixture("a.b/plain"));
  ASSERT_FALSE(plain.result.Err);
  EXPECT_EQ(plain.result.Document->meta.title, "plain");
}

TEST(PDFImport, DamagedPagesBecomeWarnings) {
  ImportRun run = importFile(ImportFixture("damaged.pdf"));
  ASSERT_FALSE(run.result.Err);
  ASSERT_EQ(run.result.Report.Warnings.size(), 2u);
  // rfind with position 0 looks only at the start, so this is a starts-with test; the rest of the
  // message is shown if it fails.
  EXPECT_EQ(run.result.Report.Warnings[0].rfind("page 2: content extraction: ", 0), 0u)
      << run.result.Report.Warnings[0];
  EXPECT_EQ(run.result.Report.Warnings[1].rfind("page 3: content read: ", 0), 0u) << run.result.Report.Warnings[1];
  // The damaged pages 2 and 3 stay in the document, so page numbers still agree with the source
  // file.
  EXPECT_EQ(run.result.Document->pages->size(), 3u);
}

TEST(PDFImport, AnUnreadablePageDictionaryGivesALetterPage) {
  ImportRun run = importFile(ImportFixture("deep-page.pdf"));
  ASSERT_FALSE(run.result.Err);
  EXPECT_EQ(run.result.Report.Warnings,
            (std::vector<std::string>{"page 1: cannot read page dict: objects nested too deeply"}));
  // Page 1 falls back to 612 by 792 because its own size could not be read; page 2 keeps its 200
  // by 300, so one bad dictionary does not affect its neighbour.
  EXPECT_EQ(sizesOf(*run.result.Document), (std::vector<std::pair<double, double>>{{612, 792}, {200, 300}}));
}

TEST(PDFImport, ImportsSideBySideAgree) {
  // Imports share nothing mutable: the same file on several threads gives
  // the same pages and report.
  const auto path = ImportFixture("sizes.pdf");
  ImportRun alone = importFile(path);
  ASSERT_FALSE(alone.result.Err);
  // Sized before the threads start: each thread writes only its own element, and the vector must
  // not grow while they hold references into it. The results are read only after the joins.
  std::vector<ImportRun> runs(4);
  std::vector<std::thread> threads;
  for (auto& r : runs) threads.emplace_back([&r, &path] { r = importFile(path); });
  for (auto& t : threads) t.join();
  for (const ImportRun& r : runs) {
    ASSERT_FALSE(r.result.Err);
    EXPECT_EQ(sizesOf(*r.result.Document), sizesOf(*alone.result.Document));
    EXPECT_EQ(ReportJSON(r.result.Report), ReportJSON(alone.result.Report));
    EXPECT_EQ(r.reports, alone.reports);
  }
}

TEST(PDFImport, PageContentLimitAtAndPastIt) {
  ImportRun at = importFile(ImportFixture("content-64m.pdf"));
  ASSERT_FALSE(at.result.Err);
  EXPECT_TRUE(at.result.Report.Warnings.empty());
  ImportRun past = importFile(ImportFixture("content-64m1.pdf"));
  ASSERT_FALSE(past.result.Err);
  // 67108864 is 64 * 1024 * 1024. Content of exactly that size passes without a warning; past it
  // the content is given up with a warning, but the import succeeds and the page keeps its size.
  EXPECT_EQ(past.result.Report.Warnings,
            (std::vector<std::string>{
                "page 1: content read: decoded page content exceeds the 67108864 byte import limit"}));
  EXPECT_EQ(sizesOf(*past.result.Document), (std::vector<std::pair<double, double>>{{300, 400}}));
}

TEST(PDFImportReport, AddAndSortDiscarded) {
  PDFImportReport r;
  // Zero and negative counts are ignored altogether, so they do not even create an entry.
  r.addDiscarded("b", 0);
  r.addDiscarded("b", -3);
  EXPECT_TRUE(r.Discarded.empty());
  r.addDiscarded("tagged_structure", 1);
  r.addDiscarded("annotation", 2);
  r.addDiscarded("tagged_structure", 4);
  r.sortDiscarded();
  // Three additions make two entries: the two "tagged_structure" counts, 1 and 4, add up to 5, and
  // sorting moves "annotation" ahead although it was added later.
  ASSERT_EQ(r.Discarded.size(), 2u);
  EXPECT_EQ(r.Discarded[0].Kind, "annotation");
  EXPECT_EQ(r.Discarded[0].Count, 2);
  EXPECT_EQ(r.Discarded[1].Kind, "tagged_structure");
  EXPECT_EQ(r.Discarded[1].Count, 5);
}

}  // namespace
}  // namespace folivant::pdf
