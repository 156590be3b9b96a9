/*
 * Runs the PDF service against a generator whose answers depend on a mode string, so argument
 * forwarding and fault handling can be checked without a real PDF. A Fixture hands the service a
 * factory for that generator and keeps a plain pointer to it, through which a test switches the
 * mode and reads back the recorded arguments. A fault raised in the generator is expected back as
 * an error with a label before its text. The other tests use a service built without a generator,
 * or call the guard directly.
 */
#include "pdf/service/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/fault.h"
#include "base/fmt.h"
#include "canvas/canvas.h"
#include "canvas/scene.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

// A generator that answers from a script: a fault, an error or bytes.
class ScriptedGenerator : public Generator {
 public:
  std::string mode = "ok";
  int calls = 0;
  int lastPage = -1;
  std::string lastQuality;

  // Shared by the three overrides, so one mode steers them alike. The count goes up before the
  // mode is looked at, so calls that end in a fault or an error are counted too.
  base::Result<std::string> answer() {
    ++calls;
    if (mode == "fault") base::Panic("boom");
    if (mode == "error") return base::Unexpected(base::Error("template has no pages"));
    return std::string("%PDF");
  }
  base::Result<std::string> Generate(const tmpl::Template&, const base::Record*, exportjob::RenderOptions o) override {
    lastQuality = o.Quality;
    return answer();
  }
  base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context&, base::StagingFiles& staging,
                                                        const tmpl::Template&, const base::Record*, const exportjob::RenderOptions& o,
                                                        const ExportRun&) override {
    lastQuality = o.Quality;
    // Only the outcome of the script matters here, and its bytes are dropped. A fault or an error
    // leaves before a staging file is created; otherwise the file is handed back with nothing
    // written to it by this generator.
    FV_TRY(answer());
    FV_ASSIGN_OR_RETURN(std::filesystem::path file, staging.createClosed(".folivant-render-*.pdf"));
    return exportjob::ExportOutcome{.File = file};
  }
  base::Result<std::string> GeneratePagePreview(const tmpl::Template&, const base::Record*, int page, int,
                                                int) override {
    // Recorded before the script answers, so the page number is kept even when the call fails.
    lastPage = page;
    return answer();
  }
};

struct Fixture {
  // Not owning: the factory's unique_ptr goes to the service, so this pointer must not be used
  // after svc is gone. It stays null until the factory has run.
  ScriptedGenerator* gen = nullptr;
  std::unique_ptr<Service> svc;
  Fixture() {
    // The factory captures this and writes to gen, so a Fixture has to stay at its address for as
    // long as the factory can be called.
    svc = NewService({.Generator = [this](const GeneratorParts&) {
      auto g = std::make_unique<ScriptedGenerator>();
      gen = g.get();
      return g;
    }});
  }
};

TEST(ServiceTest, GenerationForwardsAndGuards) {
  Fixture f;
  tmpl::Template t;
  const base::Record rec;
  exportjob::RenderOptions opts;
  opts.Quality = "high";
  ASSERT_TRUE(f.svc->GeneratePDF(t, &rec, opts));
  EXPECT_EQ(f.gen->lastQuality, "high");
  // The process id keeps test runs in parallel processes from sharing one output file.
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("service-test-" + std::to_string(::getpid()) + ".pdf");
  ASSERT_TRUE(f.svc->GeneratePDFFile(out, t, rec, opts));
  EXPECT_TRUE(std::filesystem::exists(out));  // the staged file renamed into place
  std::filesystem::remove(out);
  ASSERT_TRUE(f.svc->GeneratePagePreview(t, &rec, 2, 10, 10));
  EXPECT_EQ(f.gen->lastPage, 2);
  // The call before left lastPage at 2, so a 0 here shows that the preview without a page number
  // asked for the first page.
  ASSERT_TRUE(f.svc->GeneratePreview(t, &rec, 10, 10));
  EXPECT_EQ(f.gen->lastPage, 0);

  f.gen->mode = "error";
  auto e = f.svc->GeneratePDF(t, &rec, opts);
  ASSERT_FALSE(e);
  // An ordinary error comes through word for word; the "panicked" label is kept for faults.
  EXPECT_EQ(e.error().Message(), "template has no pages");

  f.gen->mode = "fault";
  // The initialisers make all five calls while the mode is still "fault", before the loop compares
  // anything. Both preview calls share one label, and the three generation calls share the other.
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {f.svc->GeneratePDF(t, &rec, opts).error().Message(), "PDF generation panicked: boom"},
      {f.svc->GeneratePDFFile("x.pdf", t, rec, opts).error().Message(), "PDF generation panicked: boom"},
      {f.svc->GeneratePDFFileContext(base::Context::Background(), "x.pdf", t, &rec, opts).error().Message(),
       "PDF generation panicked: boom"},
      {f.svc->GeneratePreview(t, &rec, 1, 1).error().Message(), "preview generation panicked: boom"},
      {f.svc->GeneratePagePreview(t, &rec, 0, 1, 1).error().Message(), "preview generation panicked: boom"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // The service stays usable after a fault.
  f.gen->mode = "ok";
  EXPECT_TRUE(f.svc->GeneratePDF(t, &rec, opts));
}

TEST(ServiceTest, WithoutGenerator) {
  auto svc = NewService();
  tmpl::Template t;
  auto r = svc->GeneratePDF(t, nullptr, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), ErrNoGenerator));
  // Merging needs no generator: the empty list is refused with its own message, not with
  // ErrNoGenerator.
  auto m = svc->MergePDFFilesToFile({}, "out.pdf");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "no PDFs to merge");
}

TEST(ServiceTest, RenderPageIndexOutOfRange) {
  auto svc = NewService();
  tmpl::Template t;
  t.Pages.resize(3);
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  // With three pages the valid indexes are 0 to 2, so -1 and 3 are the nearest values outside at
  // either end.
  for (int index : {-1, 3}) {
    auto st = svc->RenderPage(ctx, t, index, nullptr, {});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), base::Sprintf("page index out of range: %d", index));
  }
  // Has to come before the valid call below, which may draw: it shows that the refused calls left
  // the canvas untouched.
  EXPECT_TRUE(c.Empty());
  ASSERT_TRUE(svc->RenderPage(ctx, t, 2, nullptr, {}));
}

TEST(ServiceTest, GuardLabels) {
  // The return type is spelled out because the body returns nothing; it would otherwise be deduced
  // as void, and the guard could not hand back a Status.
  auto st = recoverPanic(kLabelPDFGeneration, []() -> base::Status { base::Panic("boom"); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "PDF generation panicked: boom");
  auto ok = recoverPanic(kLabelPDFMerge, []() -> base::Result<int> { return 3; });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
}

}  // namespace
}  // namespace folivant::pdf
