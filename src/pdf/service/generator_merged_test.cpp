// The merged document of a batch: records drawn by several workers land in
// one file in record order with one copy of each font; a failing record adds
// no page; a cancelled batch neither hangs nor leaves staging files; and
// templates that need a document per record go the per-record way.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "export/batch.h"
#include "exportjob/render_options.h"
#include "fontpkg/index.h"
#include "pdf/output/producer.h"
#include "pdf/service/generator.h"
#include "platform/pdf/document.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

namespace fs = std::filesystem;

fontpkg::FontIndex& testIndex() {
  static fontpkg::FontIndex index({"/usr/share/fonts/truetype/dejavu"});
  return index;
}

// Two pages: the record's name in regular and bold type, and a QR code of
// `code` forced to version 1, which a long code cannot fit (the record fails).
tmpl::Template namesTemplate(const std::string& link = "") {
  tmpl::Template t;
  t.ID = "t";
  t.Name = "Merged";
  t.Settings.PageSize = "A4";
  for (int p = 0; p < 2; ++p) {
    models::Page page;
    page.ID = "p" + std::to_string(p);
    models::Element text = models::NewElement("text", "name");
    text.Position = {20, 20};
    text.Size = {150, 12};
    text.Content = "Page " + std::to_string(p + 1) + " of {{name}}";
    text.Style.FontFamily = "DejaVu Sans";
    text.Style.FontWeight = p == 0 ? "normal" : "bold";
    text.LinkTarget = link;
    page.Elements.push_back(text);
    models::Element qr = models::NewElement("barcode", "qr");
    qr.Position = {20, 60};
    qr.Size = {30, 30};
    qr.Content = "{{code}}";
    qr.QRVersion = 1;
    page.Elements.push_back(qr);
    t.Pages.push_back(page);
  }
  return t;
}

std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

// The OutputConditionIdentifier of each output intent in the file's
// catalog, as qpdf reads the file.
std::vector<std::string> outputConditions(const fs::path& pdf) {
  std::vector<std::string> out;
  base::Json j = base::Json::parse(run("qpdf --json=2 --json-key=qpdf '" + pdf.string() + "'"), nullptr, false);
  if (!j.is_object() || !j.contains("qpdf") || !j["qpdf"].is_array() || j["qpdf"].size() < 2) return out;
  const base::Json& objects = j["qpdf"][1];
  auto value = [&](const base::Json& ref) -> const base::Json* {
    if (!ref.is_string()) return &ref;
    const std::string key = "obj:" + ref.get<std::string>();
    if (!objects.contains(key) || !objects[key].contains("value")) return nullptr;
    return &objects[key]["value"];
  };
  const base::Json* root = value(objects["trailer"]["value"]["/Root"]);
  if (root == nullptr || !root->contains("/OutputIntents")) return out;
  const base::Json* intents = value((*root)["/OutputIntents"]);
  if (intents == nullptr || !intents->is_array()) return out;
  for (const base::Json& ref : *intents) {
    const base::Json* intent = value(ref);
    if (intent == nullptr || !intent->contains("/OutputConditionIdentifier")) continue;
    out.push_back((*intent)["/OutputConditionIdentifier"].get<std::string>());
  }
  return out;
}

struct MergedBatchTest : ::testing::Test {
  fs::path dir;
  std::unique_ptr<Service> svc;
  std::vector<base::Record> records;

  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "merged-test-*");
    ASSERT_TRUE(d);
    dir = *d;
    svc = NewService({.FontIndex = &testIndex(), .Generator = PipelineGeneratorFactory()});
    for (int i = 0; i < 12; ++i) {
      records.push_back({{"name", base::Value("Rec" + std::to_string(i) + "x")},
                         {"code", base::Value(i == 5 ? std::string(100, 'x') : "C" + std::to_string(i))}});
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  batchexport::RunOutcome merge(const tmpl::Template& t, const base::Context& ctx,
                                const batchexport::ProgressFunc& progress = {}, int workers = 4,
                                const std::string& name = "all.pdf", const exportjob::RenderOptions& render = {},
                                std::string_view mode = batchexport::kModeMerged) {
    batchexport::Options o;
    o.Mode = std::string(mode);
    o.OutputDir = dir.string();
    o.MergedFilename = name;
    o.Concurrency = workers;
    return batchexport::Run(ctx, svc.get(), &t, records, o, render, progress);
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(".folivant-")) out.push_back(e.path().filename());
    }
    return out;
  }
};

TEST_F(MergedBatchTest, RecordsInOrderWithOneCopyOfEachFont) {
  const tmpl::Template t = namesTemplate();
  auto direct = svc->BeginMergedPDF(dir / "probe.pdf", t, 3, {});
  EXPECT_NE(direct, nullptr) << "a plain template is merged directly";
  direct.reset();
  EXPECT_TRUE(leftovers().empty()) << "an unfinished document leaves nothing";

  batchexport::RunOutcome out = merge(t, base::Context::Background());
  ASSERT_FALSE(out.error) << out.error->Message();
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->Succeeded, 11);
  EXPECT_EQ(out.result->Failed, 1);
  ASSERT_EQ(out.result->Errors.size(), 1u);
  EXPECT_TRUE(out.result->Errors[0].starts_with("record 6: ")) << out.result->Errors[0];
  const std::string pdf = (dir / "all.pdf").string();
  EXPECT_EQ(out.result->MergedFile, pdf);

  auto pages = svc->PageInfoFile(pdf);
  ASSERT_TRUE(pages) << pages.error().Message();
  EXPECT_EQ(pages->size(), 22u);
  EXPECT_NE(run("qpdf --check '" + pdf + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
  // Page 2k+1 and 2k+2 belong to the k-th record that rendered.
  std::vector<int> order;
  for (int i = 0; i < 12; ++i) {
    if (i != 5) order.push_back(i);
  }
  for (size_t k = 0; k < order.size(); ++k) {
    for (int p = 1; p <= 2; ++p) {
      const int page = static_cast<int>(2 * k) + p;
      const std::string text = run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                   pdf + "' - 2>&1");
      const std::string want = "Page " + std::to_string(p) + " of Rec" + std::to_string(order[k]) + "x";
      EXPECT_NE(text.find(want), std::string::npos) << "page " << page << ": " << text;
    }
  }
  // One outline item per rendered record, titled as the part file it
  // would have been.
  const std::string outlines = run("qpdf --json --json-key=outlines '" + pdf + "' 2>&1");
  EXPECT_EQ(outlines.find("00000005.pdf"), std::string::npos) << "the failed record has none";
  EXPECT_NE(outlines.find("\"00000011.pdf\""), std::string::npos) << outlines;
  EXPECT_LT(outlines.find("00000004.pdf"), outlines.find("00000006.pdf"));
  // pdffonts: two header lines, then one line per font object.
  const std::string fonts = run("pdffonts '" + pdf + "' 2>&1");
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
  EXPECT_TRUE(leftovers().empty());
}

// The file's bytes with the dates and the file identifier blanked.
std::string masked(const fs::path& file) {
  auto bytes = base::ReadFile(file);
  EXPECT_TRUE(bytes);
  std::string s = bytes ? *bytes : "";
  for (const std::string key : {"/CreationDate(", "/ModDate(", "/ID["}) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1)) {
      const char end = key.back() == '(' ? ')' : ']';
      for (size_t i = at + key.size(); i < s.size() && s[i] != end; ++i) s[i] = '0';
    }
  }
  return s;
}

// However many workers draw the records, the file is the same: the glyph
// codes, object numbers and page order do not depend on which record was
// drawn first.
TEST_F(MergedBatchTest, OneWorkerAndManyGiveTheSameFile) {
  const tmpl::Template t = namesTemplate();
  for (int i = 0; i < 40; ++i) {
    // Names that keep bringing new glyphs.
    records.push_back({{"name", base::Value(std::string(1, static_cast<char>('A' + i % 26)) + "q" +
                                            std::string(1, static_cast<char>('a' + (i * 7) % 26)))},
                       {"code", base::Value("K" + std::to_string(i))}});
  }
  std::string want;
  for (const int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    const std::string name = "w" + std::to_string(workers) + ".pdf";
    batchexport::RunOutcome out = merge(t, base::Context::Background(), {}, workers, name);
    ASSERT_FALSE(out.error) << out.error->Message();
    ASSERT_TRUE(out.result);
    EXPECT_EQ(out.result->Succeeded, 51);
    const std::string got = masked(dir / name);
    EXPECT_NE(got.find("%%EOF"), std::string::npos);
    if (want.empty()) {
      want = got;
    } else {
      EXPECT_TRUE(got == want) << "the file differs from one worker's";
    }
  }
}

// The Producer stands in the writer's own information dictionary: the file
// is written once, with one cross-reference section, and is readable by
// others as before.
TEST_F(MergedBatchTest, ProducerIsWrittenByTheWriter) {
  const tmpl::Template t = namesTemplate();
  batchexport::RunOutcome out = merge(t, base::Context::Background(), {}, 3, "fast.pdf");
  ASSERT_FALSE(out.error) << out.error->Message();
  auto got = base::ReadFile(dir / "fast.pdf");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->find("%%EOF"), got->rfind("%%EOF")) << "no update follows the document";
  auto doc = platform::pdf::Document::FromBytes(*got);
  ASSERT_TRUE(doc);
  auto info = doc->Object(doc->InfoEntry()->AsRef());
  ASSERT_TRUE(info);
  EXPECT_EQ(producerMetadata(), *doc->TextOf(*info->Find("Producer")));
  EXPECT_EQ(fs::status(dir / "fast.pdf").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(leftovers().empty());
}

// The document on its own: an index given twice or out of range is refused
// without hanging, a skipped one adds nothing, and Finish writes the file.
TEST_F(MergedBatchTest, DocumentRefusesRepeatedIndices) {
  const tmpl::Template t = namesTemplate();
  auto doc = svc->BeginMergedPDF(dir / "doc.pdf", t, 3, {});
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->AddRecord(0, records[0]));
  EXPECT_FALSE(doc->AddRecord(0, records[0]));
  EXPECT_FALSE(doc->AddRecord(3, records[0]));
  doc->Skip(1);
  EXPECT_TRUE(doc->AddRecord(2, records[2]));
  EXPECT_TRUE(doc->Finish());
  doc.reset();
  auto pages = svc->PageInfoFile(dir / "doc.pdf");
  ASSERT_TRUE(pages) << pages.error().Message();
  EXPECT_EQ(pages->size(), 4u);
  EXPECT_TRUE(leftovers().empty());
}

// Records added out of order from several threads: a record ahead whose
// pages need glyphs no lower record has numbered yet (its '2' and '3') waits
// until the lower ones are settled, and the file is the one added in order.
TEST_F(MergedBatchTest, RecordsAheadWithNewGlyphsGiveTheFileInOrder) {
  const tmpl::Template t = namesTemplate();
  auto inOrder = svc->BeginMergedPDF(dir / "in-order.pdf", t, 4, {});
  ASSERT_NE(inOrder, nullptr);
  EXPECT_TRUE(inOrder->AddRecord(0, records[0]));
  inOrder->Skip(1);
  EXPECT_TRUE(inOrder->AddRecord(2, records[2]));
  EXPECT_TRUE(inOrder->AddRecord(3, records[3]));
  ASSERT_TRUE(inOrder->Finish());

  auto doc = svc->BeginMergedPDF(dir / "ahead.pdf", t, 4, {});
  ASSERT_NE(doc, nullptr);
  doc->Skip(1);
  base::Status third, second;
  std::thread ahead3([&] { third = doc->AddRecord(3, records[3]); });
  std::thread ahead2([&] { second = doc->AddRecord(2, records[2]); });
  EXPECT_TRUE(doc->AddRecord(0, records[0]));
  ahead2.join();
  ahead3.join();
  EXPECT_TRUE(second);
  EXPECT_TRUE(third);
  ASSERT_TRUE(doc->Finish());
  EXPECT_TRUE(masked(dir / "ahead.pdf") == masked(dir / "in-order.pdf")) << "the file differs from the one in order";
}

TEST_F(MergedBatchTest, CancelledBatchFinishesWhatStarted) {
  const tmpl::Template t = namesTemplate();
  base::CancelableContext cc = base::WithCancel(base::Context::Background());
  batchexport::RunOutcome out = merge(t, cc.ctx, [&](const batchexport::Progress& p) {
    if (p.current == 2) cc.cancel();
  });
  ASSERT_TRUE(out.result);
  EXPECT_TRUE(out.result->Cancelled);
  ASSERT_FALSE(out.error) << out.error->Message();
  auto pages = svc->PageInfoFile(dir / "all.pdf");
  ASSERT_TRUE(pages) << pages.error().Message();
  EXPECT_EQ(static_cast<int64_t>(pages->size()), 2 * out.result->Succeeded);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(MergedBatchTest, TemplatesNeedingTheirOwnDocumentGoPerRecord) {
  const tmpl::Template linked = namesTemplate("https://example.com/");
  EXPECT_EQ(svc->BeginMergedPDF(dir / "x.pdf", linked, 3, {}), nullptr);
  const tmpl::Template plain = namesTemplate();
  EXPECT_EQ(svc->BeginMergedPDF(dir / "x.pdf", plain, 3, {.Optimize = true}), nullptr);
  EXPECT_EQ(svc->BeginMergedPDF(dir / "x.pdf", plain, 3, {.ColorMode = "cmyk"}), nullptr);
  EXPECT_EQ(svc->BeginMergedPDF(dir / "missing-folder/x.pdf", plain, 3, {}), nullptr);

  // The per-record way gives the same pages.
  batchexport::RunOutcome out = merge(linked, base::Context::Background());
  ASSERT_FALSE(out.error) << out.error->Message();
  EXPECT_EQ(out.result->Succeeded, 11);
  auto pages = svc->PageInfoFile(dir / "all.pdf");
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->size(), 22u);
  EXPECT_TRUE(leftovers().empty());
}

// Every file of a CMYK batch states the printing condition the user named,
// whichever way the batch was written: merged from per-record parts, or one
// file per record; an RGB batch states none.
TEST_F(MergedBatchTest, CMYKBatchesCarryTheNamedOutputIntent) {
  exportjob::RenderOptions cmyk{.ColorMode = "cmyk"};
  cmyk.OutputIntent = DefaultOutputIntent();
  cmyk.OutputIntent->ConditionIdentifier = "FOGRA39";
  cmyk.OutputIntent->Condition = "Coated FOGRA39";
  struct Case {
    const char* name;
    tmpl::Template t;
    std::string_view mode;
    exportjob::RenderOptions render;
    std::vector<std::string> want;  // per file
  };
  const Case cases[] = {
      {"merged", namesTemplate(), batchexport::kModeMerged, cmyk, {"u:FOGRA39"}},
      {"merged with links", namesTemplate("https://example.com/"), batchexport::kModeMerged, cmyk, {"u:FOGRA39"}},
      {"merged default intent", namesTemplate(), batchexport::kModeMerged, {.ColorMode = "cmyk"},
       {"u:CGATS TR 001"}},
      {"per record", namesTemplate(), batchexport::kModePerRecord, cmyk, {"u:FOGRA39"}},
      {"merged RGB", namesTemplate(), batchexport::kModeMerged, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    fs::create_directories(out);
    const fs::path saved = dir;
    dir = out;
    batchexport::RunOutcome got = merge(c.t, base::Context::Background(), {}, 4, "all.pdf", c.render, c.mode);
    dir = saved;
    ASSERT_FALSE(got.error) << got.error->Message();
    std::vector<std::string> files = got.result->Files;
    if (!got.result->MergedFile.empty()) files = {got.result->MergedFile};
    ASSERT_EQ(files.size(), c.mode == batchexport::kModeMerged ? 1u : 11u);
    for (const std::string& f : files) {
      SCOPED_TRACE(f);
      EXPECT_NE(run("qpdf --check '" + f + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
      EXPECT_EQ(outputConditions(f), c.want);
    }
  }
}

}  // namespace
}  // namespace folivant::pdf
