// The generation pipeline: geometry of links and annotations, the file path's
// staging files and cancellation, previews, the single page, and many
// generations of one template at once (run in the tsan preset too).
#include "pdf/service/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

#include "base/bytes.h"
#include "base/files.h"
#include "base/staging_files.h"
#include "export/batch.h"
#include "exportjob/render_options.h"
#include "fontpkg/index.h"
#include "platform/image/decode.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

namespace fs = std::filesystem;

// Runs the PDF service end to end on small templates of rectangles and checks the exported files,
// stage order, warnings, error texts and preview pixels. The fixture gives each test its own
// temporary folder and a service whose pipeline reports every stage it enters to an observer,
// which records the names and can cancel a context at a chosen one. Staging files are recognised
// by their name prefix in that folder, so a test can tell whether an export cleaned up. The
// geometry and small-piece tests call the helper functions directly, without a service. The font
// index is built once and shared by the tests.
fontpkg::FontIndex& testIndex() {
  static fontpkg::FontIndex index({"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"});
  return index;
}

// A rectangle 20 mm wide and 10 mm high with its top left corner at (x, y), measured from the top
// of the page. The expected numbers in the geometry tests are derived from this size.
models::Element shape(const std::string& id, double x, double y) {
  models::Element e = models::NewElement("shape", id);
  e.ShapeType = "rectangle";
  e.Position = {x, y};
  e.Size = {20, 10};
  e.Style.FillColor = "#3366cc";
  return e;
}

// The rectangle has the id e1 on every page, so an error text that names e1 does not tell which
// page it came from.
tmpl::Template shapesTemplate(int pages) {
  tmpl::Template t;
  t.ID = "t";
  t.Name = "Pipeline";
  t.Settings.PageSize = "A4";
  for (int p = 0; p < pages; ++p) {
    models::Page page;
    page.ID = "p" + std::to_string(p);
    page.Elements.push_back(shape("e1", 10, 10));
    t.Pages.push_back(page);
  }
  return t;
}

struct GeneratorTest : ::testing::Test {
  fs::path dir;
  std::vector<std::string> stages;
  // The batch test runs generations on several workers at once, each telling
  // this observer its stages.
  std::mutex stagesMu;
  std::unique_ptr<Service> svc;
  base::CancelableContext cctx = base::WithCancel(base::Context::Background());
  // A test sets this to a stage name, and the observer then cancels cctx as that stage is
  // announced. Only an export that was given cctx.ctx is affected; those run with the background
  // context go on.
  std::string cancelAt;

  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "generator-test-*");
    ASSERT_TRUE(d);
    dir = *d;
    svc = NewService({.FontIndex = &testIndex(), .Generator = PipelineGeneratorFactory([this](std::string_view s) {
                        // The lock covers both the list and the comparison with cancelAt. Tests
                        // read stages without it, which holds because they do so after the export
                        // has returned.
                        std::lock_guard lock(stagesMu);
                        stages.emplace_back(s);
                        if (s == cancelAt) cctx.cancel();
                      })});
  }
  void TearDown() override { fs::remove_all(dir); }

  // Names of the staging files lying directly in dir. Subfolders are not searched, so a test that
  // exports into one has to look there itself.
  std::vector<std::string> staging() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(".folivant-")) out.push_back(e.path().filename());
    }
    return out;
  }
};

TEST(GeneratorGeometry, LinkRectangles) {
  struct Case {
    double rotation;
    // On a page 297 mm high the shape spans x 10 to 30 and, counted from the bottom, y 277 to 287.
    // A turn of 90 degrees about its centre (20, 282) swaps the half extents 10 and 5, giving x 15
    // to 25 and y 272 to 292; 180 degrees gives the first box again.
    std::array<double, 4> want;
  } cases[] = {{0, {10, 277, 30, 287}}, {90, {15, 272, 25, 292}}, {180, {10, 277, 30, 287}}};
  for (const Case& c : cases) {
    models::Element e = shape("e", 10, 10);
    e.Rotation = c.rotation;
    const auto r = linkAnnotationRect(e, 297);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.want[i], 1e-9) << c.rotation << " " << i;
  }
  models::Element e = shape("e", 10, 10);
  e.Rotation = 90;
  const auto pts = pdfAnnotationRect(e, 297);
  // The 90 degree box from above in points, at 72/25.4 per millimetre: 15 mm becomes 42.519685 and
  // 272 mm becomes 771.02362.
  const double want[] = {42.519685, 771.02362, 70.866142, 827.71654};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(pts[i], want[i], 1e-5);
}

TEST(GeneratorGeometry, QuadsUseThePageHeightAndNoRotation) {
  models::Element e = shape("e", 0, 0);
  e.Rotation = 45;
  e.AnnotationQuads.push_back({{10, 20, 30, 20, 10, 25, 30, 25}});
  const std::vector<double> q = pdfAnnotationQuads(e, 297);
  // Four corners as x, y pairs in points, with y flipped against the page height: (10, 20) becomes
  // (10, 277) mm, which is (28.346457, 785.19685). The element's 45 degree rotation must leave no
  // trace in them.
  const double want[] = {28.346457, 785.19685, 85.03937, 785.19685, 28.346457, 771.02362, 85.03937, 771.02362};
  ASSERT_EQ(q.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[static_cast<size_t>(i)], want[i], 1e-4);
}

TEST(GeneratorPieces, SmallTests) {
  std::vector<models::Element> els = {models::NewElement("text", "a"), models::NewElement("image", "b"),
                                      models::NewElement("text", "c"), models::NewElement("image", "d"),
                                      models::NewElement("text", "e")};
  // The types are not listed in order of appearance: text comes first in the elements, yet image
  // leads the result.
  EXPECT_EQ(elementTypeCardinality(els), "image:2,text:3");
  EXPECT_EQ(elementTypeCardinality({}), "");
  models::Page page;
  page.Elements = els;
  EXPECT_FALSE(pageUsesBlendModes(page));
  // An explicit "normal" counts the same as no blend mode, so such a page is not composited.
  page.Elements[1].Style.BlendMode = "normal";
  EXPECT_FALSE(pageUsesBlendModes(page));
  page.Elements[2].Style.BlendMode = "multiply";
  page.Elements[2].Visible = false;  // invisible still counts
  EXPECT_TRUE(pageUsesBlendModes(page));
  EXPECT_EQ(preparedTemplate(nullptr).error().Message(), "template is nil");
  tmpl::Template empty;
  EXPECT_EQ(preparedTemplate(&empty).error().Message(), "template has no pages");
  page.Elements[0].ZIndex = 2;
  // Raising the ZIndex of a moves it from the head of the list to the end of the drawing order,
  // and b, the next in the list, then leads.
  const auto order = orderedElements(page);
  EXPECT_EQ(order.back()->ID, "a");
  EXPECT_EQ(order.front()->ID, "b");
}

TEST_F(GeneratorTest, FileExportLeavesNoStagingAndKeepsTheTargetOnFailure) {
  tmpl::Template t = shapesTemplate(2);
  t.Pages[0].Elements[0].LinkTarget = "#page-2";
  t.Pages[0].Elements[0].AnnotationType = "comment";
  const fs::path out = dir / "out.pdf";
  ASSERT_TRUE(svc->GeneratePDFFileContext(base::Context::Background(), out, t, nullptr, {}));
  EXPECT_TRUE(staging().empty());
  auto bytes = base::ReadFile(out);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->starts_with("%PDF-"));
  EXPECT_NE(bytes->find("Trevani Folivant v"), std::string::npos);
  // Pages are announced one by one, counted from 1. Forms, optimize and cmyk are missing because
  // neither the template nor the options call for them.
  EXPECT_EQ((std::vector<std::string>{"page-1", "page-2", "annotations"}), stages);

  // A failing annotation step and a cancelled CMYK step leave the old bytes.
  tmpl::Template bad = t;
  // The bad type sits on the second page and is reported by the annotation step, after the pages
  // were drawn, so a staged file already exists when the export fails.
  bad.Pages[1].Elements[0].AnnotationType = "note";
  auto failed = svc->GeneratePDFFileContext(base::Context::Background(), out, bad, nullptr, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "annotation e1 has invalid type \"note\"");
  EXPECT_TRUE(staging().empty());
  EXPECT_EQ(*base::ReadFile(out), *bytes);

  // The observer cancels while the cmyk stage is being announced, so the pages are drawn by then
  // and the export has staged work to discard.
  cancelAt = "cmyk";
  exportjob::RenderOptions cmyk;
  cmyk.ColorMode = "cmyk";
  auto cancelled = svc->GeneratePDFFileContext(cctx.ctx, out, t, nullptr, cmyk);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message(), "context canceled");
  EXPECT_TRUE(staging().empty());
  EXPECT_EQ(*base::ReadFile(out), *bytes);
}

TEST_F(GeneratorTest, StagesRunOnlyWhenAsked) {
  tmpl::Template t = shapesTemplate(1);
  // The text field alone brings in the forms stage; no option asks for it.
  t.Pages[0].Elements.push_back(models::NewElement("text_field", "f1"));
  exportjob::RenderOptions o;
  o.Optimize = true;
  o.ColorMode = "CMYK";  // only exactly "cmyk" converts
  o.Quality = "low";
  ASSERT_TRUE(svc->GeneratePDFFileContext(base::Context::Background(), dir / "a.pdf", t, nullptr, o));
  EXPECT_EQ((std::vector<std::string>{"page-1", "forms", "optimize", "annotations"}), stages);
  EXPECT_TRUE(staging().empty());
  // The observer only appends, so the list has to be emptied before the next export or the names
  // of both runs would stand in it.
  stages.clear();
  auto mem = svc->GeneratePDF(t, nullptr, o);
  ASSERT_TRUE(mem);
  EXPECT_EQ((std::vector<std::string>{"page-1", "forms", "optimize", "annotations"}), stages);
}

// Every way of exporting walks the one stage list: for each template,
// options and run they announce the same stages, which are the list's
// applicable ones; the finished file is the last stage's own staging file
// (a plain export's is the one the drawing wrote), and it is all that stays
// staged.
TEST_F(GeneratorTest, EveryExportRunsTheSameStages) {
  tmpl::Template plain = shapesTemplate(1);
  tmpl::Template form = shapesTemplate(2);
  form.Pages[1].Elements.push_back(models::NewElement("text_field", "f1"));
  exportjob::RenderOptions none, optimise, cmyk;
  optimise.Optimize = true;
  cmyk.ColorMode = "cmyk";
  // The passwords travel in ExportRun and not in the render options, so a default run means an
  // export without encryption.
  ExportRun plainRun, encrypted;
  encrypted.Security.UserPassword = "u";
  encrypted.Security.OwnerPassword = "o";
  struct Case {
    const tmpl::Template* t;
    const exportjob::RenderOptions* o;
    const ExportRun* run;
    std::vector<std::string> want;
    std::string_view finished;  // the finished file's pattern
  } cases[] = {
      {&plain, &none, &plainRun, {"page-1", "annotations"}, kRenderStagingPattern},
      {&form, &none, &plainRun, {"page-1", "page-2", "forms", "annotations"}, kFormsStagingPattern},
      {&form, &optimise, &plainRun, {"page-1", "page-2", "forms", "optimize", "annotations"}, kOptimizeStagingPattern},
      {&plain, &cmyk, &plainRun, {"page-1", "cmyk", "annotations"}, kCMYKStagingPattern},
      {&plain, &none, &encrypted, {"page-1", "annotations", "encrypt"}, kSecureStagingPattern},
  };
  for (const Case& c : cases) {
    stages.clear();
    {
      // The staging files belong to this object. The inner block ends its life before the folder
      // is checked again, and by then the finished file, which nobody moved into place, must be
      // gone as well.
      base::StagingFiles files(dir);
      auto finished = svc->GeneratePDFStaged(base::Context::Background(), files, *c.t, nullptr, *c.o, *c.run);
      ASSERT_TRUE(finished) << finished.error().Message();
      EXPECT_EQ(stages, c.want);
      const fs::path& file = finished->File;
      // Only the part of the pattern before the '*' is compared, since the rest of the name
      // differs from file to file.
      EXPECT_TRUE(file.filename().string().starts_with(c.finished.substr(0, c.finished.find('*')))) << file;
      EXPECT_EQ(files.staged(), std::vector<fs::path>{file});
      EXPECT_EQ(staging(), std::vector<std::string>{file.filename().string()});
      // One mode for a finished export, whichever road puts it in place:
      // owner only when encrypted.
      EXPECT_EQ(fs::status(file).permissions(), c.run == &encrypted ? fs::perms(0600) : fs::perms(0644));
      // The message is evaluated only when the expectation fails, so Warnings[0] is not read from
      // an empty list.
      EXPECT_TRUE(finished->Warnings.empty()) << finished->Warnings[0];
    }
    EXPECT_TRUE(staging().empty());
    std::vector<std::string> listed;
    // ExportStageNames leaves out the page stages, so they are put in front here, counted from 1
    // as the observer hears them.
    for (int p = 0; p < static_cast<int>(c.t->PageCount()); ++p) listed.push_back("page-" + std::to_string(p + 1));
    for (std::string_view name : PipelineGenerator::ExportStageNames(*c.t, *c.o, *c.run)) listed.emplace_back(name);
    EXPECT_EQ(listed, c.want);
    // The two calls below take no ExportRun, so the encrypted case can only be checked through the
    // staged export above.
    if (c.run != &plainRun) continue;
    stages.clear();
    ASSERT_TRUE(svc->GeneratePDFFileContext(base::Context::Background(), dir / "a.pdf", *c.t, nullptr, *c.o));
    EXPECT_EQ(stages, c.want);
    stages.clear();
    ASSERT_TRUE(svc->GeneratePDF(*c.t, nullptr, *c.o));
    EXPECT_EQ(stages, c.want);
  }
}

// A failed optimisation is no failure of the export: the document goes on
// as it was, the optimisation's staging file is gone, and the export's
// warnings name it.
TEST_F(GeneratorTest, FailedOptimisationIsNamedInTheWarnings) {
  const fs::path notPDF = dir / "not.pdf";
  // The name lacks the staging prefix, so this input does not show up in staging() and the check
  // for an empty list below concerns the optimiser's own file.
  ASSERT_TRUE(base::WriteFileAtomic(notPDF, "not a PDF"));
  base::StagingFiles files(dir);
  std::vector<std::string> warnings;
  // No value means there is no new file and the caller keeps the one it had; the reason goes into
  // warnings and not into an error.
  EXPECT_EQ(optimizedStage(files, notPDF, warnings), std::nullopt);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(std::string(kOptimizeFailedWarning) + ": ")) << warnings[0];
  EXPECT_TRUE(files.staged().empty());
  EXPECT_TRUE(staging().empty());
}

// One page gets the singular wording; from two on it is plural, with "and" before the last number
// and commas between the earlier ones.
TEST(CompositedPagesWarning, NamesThePages) {
  EXPECT_EQ(compositedPagesWarning({3}),
            "page 3 is composited as one picture for its blend modes; its text cannot be selected");
  EXPECT_EQ(compositedPagesWarning({1, 2}),
            "pages 1 and 2 are composited as pictures for their blend modes; their text cannot be selected");
  EXPECT_EQ(compositedPagesWarning({2, 3, 5}),
            "pages 2, 3 and 5 are composited as pictures for their blend modes; their text cannot be selected");
}

// The outcome of an export is returned whole: the pages composited for
// their blend modes, then the CMYK conversion's findings; the drawing's
// notes apart. The file in place gets the export mode whatever the umask.
TEST_F(GeneratorTest, TheOutcomeCarriesTheWarningsOfEveryStage) {
  tmpl::Template t = shapesTemplate(3);
  t.Pages[1].Elements[0].Style.BlendMode = "multiply";
  t.Pages[2].Elements[0].Style.BlendMode = "screen";
  exportjob::RenderOptions cmyk;
  cmyk.ColorMode = "cmyk";
  // Under this mask a file created with 0644 would end up as 0600, so the check below passes only
  // if the mode is set explicitly. The mask holds for the whole process and is put back before the
  // first ASSERT, which would leave the test on failure.
  const mode_t before = ::umask(077);
  auto done = svc->GeneratePDFFileContext(base::Context::Background(), dir / "a.pdf", t, nullptr, cmyk);
  ::umask(before);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(done->File, dir / "a.pdf");
  EXPECT_EQ(fs::status(dir / "a.pdf").permissions(), fs::perms(0644));
  ASSERT_FALSE(done->Warnings.empty());
  // Page indices 1 and 2 are named as pages 2 and 3. Only the first entry is compared, because the
  // CMYK conversion may add its findings after it.
  EXPECT_EQ(done->Warnings[0],
            "pages 2 and 3 are composited as pictures for their blend modes; their text cannot be selected");
  EXPECT_TRUE(done->Notes.empty());
  EXPECT_EQ(done->AllWarnings(), done->Warnings);

  // A page without blend modes and no CMYK: nothing to say.
  auto plain = svc->GeneratePDFFileContext(base::Context::Background(), dir / "b.pdf", shapesTemplate(1), nullptr, {});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->AllWarnings().empty());
}

TEST_F(GeneratorTest, Failures) {
  tmpl::Template none;
  EXPECT_EQ(svc->GeneratePDF(none, nullptr, {}).error().Message(), "template has no pages");
  tmpl::Template t = shapesTemplate(1);
  t.Pages[0].Elements[0].Type = "video";
  auto st = svc->GeneratePDFFileContext(base::Context::Background(), dir / "x.pdf", t, nullptr, {});
  ASSERT_FALSE(st);
  // The render error counts pages from 0, unlike the stage names and the blend mode warning, which
  // count from 1.
  EXPECT_EQ(st.error().Message(), "failed to render page 0: render element \"e1\": unknown element type: video");
  EXPECT_FALSE(fs::exists(dir / "x.pdf"));
  EXPECT_TRUE(staging().empty());

  tmpl::Template h = shapesTemplate(1);
  // A highlight takes its area from AnnotationQuads, which shape() leaves empty, so the element's
  // own position and size do not stand in for them.
  h.Pages[0].Elements[0].AnnotationType = "highlight";
  EXPECT_EQ(svc->GeneratePDF(h, nullptr, {}).error().Message(), "highlight e1: missing quadrilaterals");

  tmpl::Template two = shapesTemplate(2);
  EXPECT_EQ(svc->GeneratePagePreview(two, nullptr, 5, 10, 10).error().Message(), "page index out of range: 5");
  EXPECT_EQ(svc->GeneratePagePreview(two, nullptr, 0, -1, 600).error().Message(), "invalid preview size: -1x600");
  EXPECT_EQ(svc->GenerateSinglePage(two, 2, nullptr).error().Message(), "page index out of range");
  // Zero passes the check for negative sizes and makes the scale min(0/210, 600/297) = 0. The
  // failure then comes from the rasterizing step and is returned as an error carrying this prefix.
  auto zero = svc->GeneratePagePreview(two, nullptr, 0, 0, 600);
  ASSERT_FALSE(zero);
  EXPECT_TRUE(zero.error().Message().starts_with("preview generation panicked: ")) << zero.error().Message();
}

TEST_F(GeneratorTest, PreviewFitsTheBox) {
  tmpl::Template t = shapesTemplate(1);
  // The height limits both cases. Without bleed the scale is 600/297 and the width 210 × 2.0202 =
  // 424; with 3 mm all round the canvas is 216 × 303 mm, so the width is 216 × 600/303 = 428.
  for (auto [bleed, w] : {std::pair{0.0, 424}, {3.0, 428}}) {
    t.Settings.Bleed = {bleed, bleed, bleed, bleed};
    auto png = svc->GeneratePreview(t, nullptr, 800, 600);
    ASSERT_TRUE(png) << png.error().Message();
    // Reads a big-endian 32-bit number. In a PNG the width stands at byte 16, after the 8-byte
    // signature and the 8 bytes of chunk length and type, and the height follows at byte 20.
    auto be = [&](size_t at) {
      return (static_cast<uint8_t>((*png)[at]) << 24) | (static_cast<uint8_t>((*png)[at + 1]) << 16) |
             (static_cast<uint8_t>((*png)[at + 2]) << 8) | static_cast<uint8_t>((*png)[at + 3]);
    };
    EXPECT_EQ(be(16), w);
    EXPECT_EQ(be(20), 600);
  }
}

TEST_F(GeneratorTest, PreviewCompositesTranslucentSVGGroups) {
  // An SVG image of two overlapping half-red squares in a group of
  // opacity .5, filling a 40 × 20 mm box at (10, 10) on white, previewed at
  // 1 px per mm. Composited as one layer: alpha .375 (green 159) where one
  // square lies, .9375 × .5 = .46875 (green 135) where both do; drawn shape
  // by shape, the overlap would be .375 over .375 (green 100).
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">)"
      R"(<g opacity=".5"><rect width="15" height="10" fill="#f00" fill-opacity=".75"/>)"
      R"(<rect x="5" width="15" height="10" fill="#f00" fill-opacity=".75"/></g></svg>)";
  tmpl::Template t = shapesTemplate(1);
  // The rectangle from shapesTemplate covers part of the same area and would change the probed
  // pixels.
  t.Pages[0].Elements.clear();
  models::Element e = models::NewElement("image", "svg");
  e.Position = {10, 10};
  e.Size = {40, 20};
  e.Source = "data:image/svg+xml;base64," + base::Base64Encode(svg);
  e.Style.ObjectFit = "fill";
  t.Pages[0].Elements.push_back(e);
  auto png = svc->GeneratePreview(t, nullptr, 210, 297);
  ASSERT_TRUE(png) << png.error().Message();
  auto img = platform::image::Decode(*png);
  ASSERT_TRUE(img.has_value());
  ASSERT_EQ(img->Width(), 210);
  struct Probe {
    int x, y;
    uint8_t alpha;
  };
  // The picture is stretched to twice its size, so the first square covers x 10 to 40 and the
  // second 20 to 50, overlapping from 20 to 40. Hence 15 and 45 meet one square (.375 × 255 = 96),
  // 30 meets both (.46875 × 255 = 120) and 5 lies outside, where the preview stays transparent.
  for (const Probe& p : {Probe{15, 20, 96}, Probe{30, 20, 120}, Probe{45, 20, 96}, Probe{5, 20, 0}}) {
    const platform::image::Pixel px = img->At(p.x, p.y);
    // Colours are premultiplied by alpha, so pure red has a red value equal to its alpha.
    EXPECT_EQ(px, (platform::image::Pixel{p.alpha, 0, 0, p.alpha})) << p.x;
  }
}

TEST_F(GeneratorTest, BatchWorkersShareOneTemplate) {
  const tmpl::Template t = shapesTemplate(2);
  std::vector<base::Record> records;
  for (int i = 0; i < 8; ++i) records.push_back({{"name", base::Value("R" + std::to_string(i))}});
  batchexport::Options o;
  // The test does not create this folder; the batch run has to.
  o.OutputDir = (dir / "batch").string();
  o.Concurrency = 4;
  batchexport::RunOutcome run =
      batchexport::Run(base::Context::Background(), svc.get(), &t, records, o, {}, batchexport::ProgressFunc{});
  ASSERT_FALSE(run.error) << run.error->Message();
  ASSERT_TRUE(run.result);
  // With no mode set the batch writes one file per record, so eight records give eight files.
  EXPECT_EQ(run.result->Files.size(), 8u);
  for (const std::string& f : run.result->Files) {
    auto b = base::ReadFile(f);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->starts_with("%PDF-"));
  }
  // staging() looks only at dir itself, so the batch's own folder is searched here.
  for (const auto& e : fs::directory_iterator(dir / "batch")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".folivant-")) << e.path();
  }
}

}  // namespace
}  // namespace folivant::pdf
