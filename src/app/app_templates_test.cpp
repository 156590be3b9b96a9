// The template operations' file writing, the preview slots and the pixel
// box. The slot bound is watched through a stand-in renderer that counts
// the previews inside it and holds them until the test lets them go.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>

#include "app/app.h"
#include "app/template_ops.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "models/element.h"
#include "pdf/service/service.h"
#include "platform/shell/fake_shell.h"
#include "template/folv.h"
#include "template/repository.h"
#include "template/template.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeShell;

// Upper limit for every wait in these tests, long enough that a loaded machine does not cause a
// failure. The concurrency tests start previews on their own threads, wait until the renderer
// reports how many are inside, and then open its gate. The fixture gives each test a real App over
// a temporary folder, with only the shell and the renderer replaced, so calls pass through the
// app's own slot and error handling. The renderer's answer spells out the pixel size it was asked
// for, which lets a test check the box from the returned image data.
constexpr auto kWait = std::chrono::seconds(60);

// The long side is kept and the other is scaled and rounded: 1132 * 210 / 297 is 800.4, giving
// 800, and 640 * 210 / 297 is 452.5 and a little more, giving 453. Sizes that are zero, negative
// or not finite fall back to the A-series shape.
TEST(PreviewBox, Table) {
  // NaN fails every ordering comparison, so a check such as "not above zero" would not catch it
  // written the other way round; infinity passes a plain "above zero" test. Both need their own
  // rows.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    int longSide;
    double w, h;
    std::pair<int, int> want;
  } cases[] = {
      {1132, 210, 297, {800, 1132}},   // A4 portrait
      {1132, 297, 210, {1132, 800}},   // landscape
      {640, 210, 297, {453, 640}},     // thumbnail
      {1600, 210, 297, {1131, 1600}},  // catalogue
      {0, 210, 297, {800, 1132}},      // a long side below 1 is 1132
      {-5, 210, 297, {800, 1132}},
      {1132, 0, 0, {800, 1132}},       // no size: upright A-series box
      {1132, -1, 297, {800, 1132}},
      {1132, 210, 0, {800, 1132}},
      {640, 0, 0, {453, 640}},
      {1132, nan, 297, {800, 1132}},
      {1132, inf, 297, {800, 1132}},   // would divide infinity by infinity
      {3, 1, 2, {2, 3}},               // 1.5 rounds away from zero
      {5, 1, 10, {1, 5}},              // 0.5 rounds up to 1
      {1, 1000, 1, {1, 1}},            // never 0
      {100, 100, 100, {100, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(previewBox(c.longSide, c.w, c.h), c.want) << c.longSide << " " << c.w << "x" << c.h;
  }
}

// SaveTemplateAs uses this to decide whether to append ".folv". Both slash kinds separate
// components, a dot in a folder name does not count, and a trailing dot does.
TEST(HasFileExtension, OnlyTheLastComponentCounts) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"/a/report", false},       {"/a/report.folv", true},  {"/a/my.docs/report", false},
      {"C:\\my.docs\\report", false}, {"C:\\docs\\r.JSON", true}, {"report.", true},
      {"/a/b/", false},           {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasFileExtension(c.path), c.want) << c.path;
}

// A default report must give empty arrays rather than null or missing keys, so a reader can loop
// over both without a check.
TEST(TemplatePreflightReport, EmptyListsAreArrays) {
  EXPECT_EQ(base::JsonCompact(TemplatePreflightReportToJson({})), R"({"fonts":[],"images":[]})");
}

// Counts the previews inside it; each waits at the gate until it opens.
class CountingRenderer final : public pdf::Generator {
 public:
  // The tests here only ask for page previews; a call to either export method gets an error
  // instead of a made-up result.
  base::Result<std::string> Generate(const tmpl::Template&, const base::Record*, exportjob::RenderOptions) override {
    return base::Unexpected(base::Error("not used"));
  }
  base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context&, base::StagingFiles&, const tmpl::Template&,
                                        const base::Record*, const exportjob::RenderOptions&,
                                        const pdf::ExportRun&) override {
    return base::Unexpected(base::Error("not used"));
  }
  base::Result<std::string> GeneratePagePreview(const tmpl::Template& t, const base::Record* record, int pageIndex,
                                                int widthPx, int heightPx) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The record is copied because the pointer belongs to the caller and may be gone when the
      // test looks. It is noted before the exits below, so failing previews record it as well.
      lastRecord_ = record ? std::optional<base::Record>(*record) : std::nullopt;
    }
    // Tested before the range check, so page 7 throws even though the fixture's template has a
    // single page. The lock above has been released by then.
    if (pageIndex == kFaultPage) throw std::runtime_error("stand-in fault");
    // Returns before the counting starts, so a bad page index never shows up in the active count.
    if (pageIndex < 0 || pageIndex >= t.PageCount()) {
      return base::Unexpected(base::Errorf("page index out of range: %d", pageIndex));
    }
    // Held from the count to the return, except while the wait below releases it. That release is
    // what lets a second preview come in while the first is still inside.
    std::unique_lock<std::mutex> lock(mu_);
    ++active_;
    // The highest count is kept because a brief overlap could come and go between two looks at
    // `active_`.
    maxActive_ = std::max(maxActive_, active_);
    // Wakes waitActive and activeWithin, which sleep on the same condition variable as the
    // previews at the gate.
    cv_.notify_all();
    // The cap only keeps a broken test from hanging; the test opens the gate.
    cv_.wait_for(lock, kWait, [&] { return open_; });
    --active_;
    cv_.notify_all();
    return base::Sprintf("png %dx%d", widthPx, heightPx);
  }

  // Any value beyond the fixture template's pages and different from the other indexes used would
  // do.
  static constexpr int kFaultPage = 7;

  // The gate stays as set: once open, later previews pass straight through until a test closes it
  // again.
  void setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = open;
    cv_.notify_all();
  }
  // Waits for exactly `n`, and answers false when the time runs out, so callers assert on the
  // result.
  bool waitActive(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return active_ == n; });
  }
  // Whether `n` previews are inside within `d`. Used only to look for a
  // third preview that must never get in: correct code passes under any load.
  bool activeWithin(int n, std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, d, [&] { return active_ >= n; });
  }
  // The record the last preview was drawn with (none: no data).
  std::optional<base::Record> lastRecord() {
    std::lock_guard<std::mutex> lock(mu_);
    return lastRecord_;
  }
  int maxActive() {
    std::lock_guard<std::mutex> lock(mu_);
    return maxActive_;
  }

 private:
  // Guards all the fields below, which are touched both by the preview threads and by the test's
  // own thread.
  std::mutex mu_;
  std::condition_variable cv_;
  int active_ = 0;
  int maxActive_ = 0;
  // Starts closed, so a test that does not expect to block has to open the gate before its first
  // preview.
  bool open_ = false;
  std::optional<base::Record> lastRecord_;
};

class TemplateOpsTest : public ::testing::Test {
 protected:
  // Each ASSERT ends the setup early, and the test body is then skipped, though TearDown still
  // runs. That is why TearDown must cope with a renderer that was never created.
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-templates-test-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "out");

    AppOptions o;
    o.Shell = shell_;
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_ / "tmp";
    // The app builds the renderer itself, later, so the factory is given the address of the field
    // to fill in. The fixture thereby gets a pointer to an object the PDF service owns.
    CountingRenderer** slot = &renderer_;
    o.Services.PDF = [slot]() -> base::Result<std::unique_ptr<pdf::Service>> {
      return std::make_unique<pdf::Service>(pdf::ServiceOptions{
          .Generator = [slot](const pdf::GeneratorParts&) -> std::unique_ptr<pdf::Generator> {
            auto g = std::make_unique<CountingRenderer>();
            *slot = g.get();
            return g;
          }});
    };
    o.ShutdownWait = kWait;
    app_ = std::make_unique<App>(std::move(o));
    app_->startup(base::Context::Background());
    // The template operations are used only after this event. Calling them straight after startup
    // could find the store not yet ready.
    ASSERT_TRUE(shell_->WaitForEvent("templates:ready", 1, kWait));
    ASSERT_NE(renderer_, nullptr);
    // Stored through the public call, so it has an id the previews can load and one A4 page, the
    // source of the 800 by 1132 size expected below.
    auto t = app_->templates().CreateTemplate("Invoice", "invoice", "A4");
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    template_ = *t;
  }
  void TearDown() override {
    // Opened first so that a preview still waiting after a failed test can finish before the app
    // is destroyed.
    if (renderer_ != nullptr) renderer_->setOpen(true);
    // Destroys the app before its folders are deleted. `renderer_` dangles from here on.
    app_.reset();
    std::error_code ec;
    // The error-code form does not throw for a folder that cannot be removed, so cleanup cannot
    // fail the test.
    fs::remove_all(root_, ec);
  }

  // Mirrors the renderer's answer: for 800 and 1132 it is the data URL prefix followed by the
  // base64 of "png 800x1132".
  std::string want(int w, int h) const {
    return std::string(kPNGDataURLPrefix) + base::Base64Encode(base::Sprintf("png %dx%d", w, h));
  }

  fs::path root_;
  // The logger writes into this stream, so it is declared before `app_` and outlives it.
  std::ostringstream logs_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<App> app_;
  // Not owned; null until the service factory has run.
  CountingRenderer* renderer_ = nullptr;
  tmpl::Template template_;
};

// Six calls compete for two slots. With the gate closed the first two stay inside, so a third
// could enter only if the bound were broken.
TEST_F(TemplateOpsTest, AtMostTwoPreviewsRenderAtOnce) {
  std::vector<std::future<base::Result<std::string>>> calls;
  for (int i = 0; i < 6; ++i) {
    // The explicit async policy gives each call its own thread; a deferred call would not start
    // until get() and the count would never reach two. The futures' destructors wait for their
    // calls, so the references captured here stay valid on an early return too.
    calls.push_back(std::async(std::launch::async, [&] { return app_->templates().GeneratePreview(template_.ID, {}); }));
  }
  ASSERT_TRUE(renderer_->waitActive(2));
  // The half second can only reveal a fault, not cause a false failure, since waiting longer
  // changes nothing when the bound holds.
  EXPECT_FALSE(renderer_->activeWithin(3, std::chrono::milliseconds(500)));
  renderer_->setOpen(true);
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, want(800, 1132));
  }
  // Checked after all six have finished, so it also covers the four that entered once the gate was
  // open.
  EXPECT_EQ(renderer_->maxActive(), 2);
}

// Three ways to fail are each taken three times, one more than there are slots. An exit that kept
// its slot would use up both in two rounds and block the third.
TEST_F(TemplateOpsTest, EveryWayOutGivesTheSlotBack) {
  renderer_->setOpen(true);
  for (int i = 0; i < 3; ++i) {
    auto range = app_->templates().GeneratePagePreview(template_.ID, {}, 5);
    ASSERT_FALSE(range.has_value());
    ASSERT_FALSE(range.error().Causes().empty());
    // The boundary wraps the error, so the renderer's own text is found in the first cause and not
    // in the outer message.
    EXPECT_EQ(range.error().Causes()[0].Message(), "page index out of range: 5");
    auto missing = app_->templates().GeneratePreview("nope", {});
    EXPECT_FALSE(missing.has_value());
    auto fault = app_->templates().GeneratePagePreview(template_.ID, {}, CountingRenderer::kFaultPage);
    ASSERT_FALSE(fault.has_value());
    // The exception has become an ordinary error result that still carries its text; it does not
    // reach the caller as a throw.
    EXPECT_NE(fault.error().Causes()[0].Message().find("stand-in fault"), std::string::npos);
  }
  // Both slots are free again: two previews get inside the renderer together.
  renderer_->setOpen(false);
  // The gate is closed again, so both calls have to be inside at the same time. They also take the
  // other two preview paths, with long sides of 640 and 1600.
  auto a = std::async(std::launch::async, [&] { return app_->templates().GenerateThumbnail(template_.ID); });
  auto b = std::async(std::launch::async, [&] { return app_->templates().GenerateCatalogPagePreview(template_.ID, 0); });
  ASSERT_TRUE(renderer_->waitActive(2));
  renderer_->setOpen(true);
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra.has_value() && rb.has_value());
  EXPECT_EQ(*ra, want(453, 640));
  EXPECT_EQ(*rb, want(1131, 1600));
}

TEST_F(TemplateOpsTest, CataloguePreviewsUseSampleDataOnlyForBuiltins) {
  renderer_->setOpen(true);
  // A second repository on the folder the app uses. What it writes can be loaded by the app under
  // its id.
  auto repo = tmpl::NewRepository(root_ / "config" / "Folivant" / "templates");
  ASSERT_TRUE(repo.has_value());
  // Cloned from the stored template, so it has the same A4 page, and the only differences that
  // matter here are the built-in flag and the language.
  tmpl::Template builtin = template_.Clone("builtin-de", "Rechnung");
  builtin.Builtin = true;
  builtin.Locale = "de";
  ASSERT_TRUE((*repo)->SaveDirect(&builtin).has_value());
  auto german = tmpl::BuiltinPreviewData("de");
  ASSERT_TRUE(german.has_value());

  base::Record given{{"name", base::Value("Ann")}};
  struct Case {
    const char* what;
    std::function<base::Result<std::string>()> call;
    // Empty means that the renderer was handed no record at all, which is not the same as an empty
    // one.
    std::optional<base::Record> want;
  } cases[] = {
      {"thumbnail of a built-in", [&] { return app_->templates().GenerateThumbnail("builtin-de"); }, *german},
      {"catalogue of a built-in", [&] { return app_->templates().GenerateCatalogPagePreview("builtin-de", 0); }, *german},
      {"thumbnail of a user template", [&] { return app_->templates().GenerateThumbnail(template_.ID); }, std::nullopt},
      {"catalogue of a user template", [&] { return app_->templates().GenerateCatalogPagePreview(template_.ID, 0); },
       std::nullopt},
      {"preview of a built-in keeps the given data", [&] { return app_->templates().GeneratePreview("builtin-de", given); },
       given},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.call();
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    // The call has returned by now and nothing else is rendering, so the last record is the one
    // from this case.
    EXPECT_EQ(renderer_->lastRecord(), c.want);
  }
}

TEST_F(TemplateOpsTest, FailedRenameKeepsTheFinishedFile) {
  // One name for each branch of exportTemplate, since both must end in the same staged write.
  for (const char* name : {"t.json", "t.folv"}) {
    SCOPED_TRACE(name);
    const fs::path target = root_ / "out" / name;
    // A folder with something in it cannot be replaced by a file.
    fs::create_directories(target / "inside");
    // Called directly, without the boundary around it, so the message can be read from the error
    // itself.
    auto st = app_->templates().exportTemplate(template_, target.string());
    ASSERT_FALSE(st.has_value());
    const std::string msg = st.error().Message();
    const std::string marker = "; the finished file is kept at ";
    auto at = msg.find(marker);
    ASSERT_NE(at, std::string::npos) << msg;
    // The path has to be the last thing in the message, because everything after the marker is
    // taken as the file name.
    const fs::path kept = msg.substr(at + marker.size());
    EXPECT_EQ(kept.parent_path(), target.parent_path());
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0) << kept;
    // Confirms the exact permission bits whatever umask the tests run under.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    auto bytes = base::ReadFile(kept);
    ASSERT_TRUE(bytes.has_value());
    if (std::string(name).ends_with(".folv")) {
      EXPECT_EQ(bytes->substr(0, 4), "FOLV");
      auto back = tmpl::ReadFolvFile(kept);
      ASSERT_TRUE(back.has_value()) << back.error().Message();
      EXPECT_EQ(back->ID, template_.ID);
    } else {
      // The line break and two spaces show that the indented JSON form was written, not the
      // compact one.
      EXPECT_NE(bytes->find("\n  \"id\": \"" + template_.ID + "\""), std::string::npos);
    }
    fs::remove_all(target);
    fs::remove(kept);
  }
}

TEST_F(TemplateOpsTest, ExportReplacesTheTargetAndLeavesNothingElse) {
  // The upper-case suffix takes the JSON branch and must be kept in the file's name.
  const fs::path target = root_ / "out" / "t.JSON";
  {
    std::ofstream old(target);
    old << "old";
  }
  ASSERT_TRUE(app_->templates().exportTemplate(template_, target.string()).has_value());
  auto bytes = base::ReadFile(target);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->starts_with("{\n  \"id\": "));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "out")) names.push_back(e.path().filename().string());
  // The listing includes dot files, so a staging file left behind would appear here.
  EXPECT_EQ(names, std::vector<std::string>{"t.JSON"});

  // A template that was never stored has no JSON form to write.
  tmpl::Template unsaved = template_;
  unsaved.ID = "never-stored";
  EXPECT_FALSE(app_->templates().exportTemplate(unsaved, (root_ / "out" / "u.json").string()).has_value());
  // The load fails before anything is written, so the refused export leaves no trace at the
  // target.
  EXPECT_FALSE(fs::exists(root_ / "out" / "u.json"));
}

TEST_F(TemplateOpsTest, PreflightOfNeverSavedAndMissingTemplates) {
  // Only the id differs from a stored template, so the check has to work from the object passed in
  // and not demand a stored copy.
  tmpl::Template fresh = template_;
  fresh.ID = "never-saved";
  auto report = app_->templates().CheckTemplateForExport(&fresh, 0, false);
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  EXPECT_TRUE(report->Images.empty());

  auto none = app_->templates().CheckTemplateForExport(nullptr, 0, false);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Causes()[0].Message(), "template is required");

  // An unusable id is not "never saved": the store's refusal is the answer.
  tmpl::Template bad = template_;
  // The blank makes the id unacceptable to the store, which must not be mistaken for an id that is
  // valid but unknown.
  bad.ID = "a b";
  EXPECT_FALSE(app_->templates().CheckTemplateForExport(&bad, 0, false).has_value());
}

TEST_F(TemplateOpsTest, SaveStampsTimeAndAddElementDoesNot) {
  auto stored = app_->templates().GetTemplate(template_.ID);
  ASSERT_TRUE(stored.has_value());
  // Taken from the stored copy, so the comparison is between two values that have both been
  // written and read back.
  const tmpl::Timestamp before = stored->UpdatedAt;
  auto e = app_->templates().AddElement(template_.ID, template_.Pages[0].ID, "text");
  ASSERT_TRUE(e.has_value()) << e.error().Message();
  auto after = app_->templates().GetTemplate(template_.ID);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->UpdatedAt, before);
  ASSERT_EQ(after->Pages[0].Elements.size(), 1u);
  EXPECT_EQ(after->Pages[0].Elements[0].ID, e->ID);

  tmpl::Template edited = *after;
  // Reset to the empty time so that the stamp is visible even if the clock has not moved on since
  // the template was created.
  edited.UpdatedAt = tmpl::Timestamp{};
  ASSERT_TRUE(app_->templates().SaveTemplate(&edited).has_value());
  EXPECT_NE(edited.UpdatedAt, tmpl::Timestamp{});
  auto saved = app_->templates().GetTemplate(template_.ID);
  ASSERT_TRUE(saved.has_value());
  // The caller's object and the stored copy must carry the same stamp, which shows that the time
  // was set before the save.
  EXPECT_EQ(saved->UpdatedAt, edited.UpdatedAt);
}

}  // namespace
}  // namespace folivant::app
