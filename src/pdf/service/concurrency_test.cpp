// One service and one template object shared by many drawings at once, as
// the batch export's workers share them: every drawing gives the bytes of a
// lone drawing, and the template is left exactly as it was. Run in the tsan
// preset as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/scene.h"
#include "fontpkg/index.h"
#include "pdf/service/service.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant::pdf {
namespace {

// Builds one three-page template in memory and puts it under concurrent use. The first test takes
// reference output from a service of its own, then lets eight threads draw the same template
// through a second service and compares each result and the template's JSON with the earlier ones.
// The second test runs font refreshes against font lookups on one service. The font index, the
// service and the template are shared by reference, so they must outlive the joins that end the
// workers.
tmpl::Template sharedTemplate() {
  tmpl::Template t;
  t.ID = "t";
  t.Name = "Shared";
  t.Locale = "en";
  t.Settings.PageSize = "A4";
  t.Settings.Margins = {10, 10, 10, 10};
  t.Settings.BackgroundColor = "#fafafa";
  t.Settings.HeaderFooter.Header = {true, "{{template.name}} {{page.number}}", "right", 9, "#123456"};
  t.Settings.HeaderFooter.Footer = {true, "Page {{page.number}} of {{page.count}}", "center", 0, ""};
  for (int p = 0; p < 3; ++p) {
    models::Page page;
    page.ID = "p" + std::to_string(p);
    page.Order = p;
    for (int i = 0; i < 6; ++i) {
      models::Element e = models::NewElement(i % 2 ? "text" : "shape", "e" + std::to_string(i));
      e.ZIndex = 5 - i;  // drawn in reverse order: the page must stay as stored
      e.Position = {10.0 * i, 20.0 * i};
      e.Rotation = 15.0 * i;
      // Element 3 alone carries a condition; the record in the test gives n the value 2, so the
      // condition is evaluated in every drawing and holds.
      e.Condition = i == 3 ? "n > 1" : "";
      e.Style.FontFamily = i == 1 ? "Foo, DejaVu Sans" : "";
      page.Elements.push_back(e);
    }
    t.Pages.push_back(page);
  }
  return t;
}

std::string drawAll(Service& svc, const tmpl::Template& t, const base::Record& rec) {
  std::string out;
  for (int p = 0; p < static_cast<int>(t.PageCount()); ++p) {
    canvas::Canvas c(210, 297);
    canvas::Context ctx(c);
    auto st = svc.RenderPage(ctx, t, p, &rec, {});
    // A failed page ends the drawing and its message becomes the result, so a failure in one
    // thread shows up as a difference from the reference.
    if (!st) return st.error().Message();
    out += canvas::ReplayJson(c);
  }
  return out;
}

TEST(ConcurrencyTest, SharedServiceAndTemplate) {
  fontpkg::FontIndex index({"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"});
  const tmpl::Template t = sharedTemplate();
  const std::string before = tmpl::TemplateJSON(t, false);
  const base::Record rec{{"n", base::Value(2.0)}};

  Service lone({.FontIndex = &index, .Generator = {}});
  const std::string want = drawAll(lone, t, rec);
  // Without this check two runs failing with the same message would compare equal and the test
  // would pass having drawn nothing.
  ASSERT_NE(want.find(R"("kind":"text")"), std::string::npos) << want;

  Service shared({.FontIndex = &index, .Generator = {}});
  constexpr int kThreads = 8;
  std::vector<std::string> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i) {
    workers.emplace_back([&, i] {
      // A start gate: each worker counts itself in and yields until all eight have, so the
      // drawings overlap instead of running one after another.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each worker writes only its own slot of a vector sized beforehand, so no lock is needed;
      // the main thread reads the slots after the joins.
      got[static_cast<size_t>(i)] = drawAll(shared, t, rec);
      // Lookups and checks meet the drawings in the cache.
      (void)shared.GetFontFamily(i % 2 ? "DejaVu Sans" : "Nothing Here");
      (void)shared.CheckTemplateFonts(&t);
      (void)shared.FontSubstitutions();
    });
  }
  for (std::thread& w : workers) w.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], want) << "thread " << i;
  EXPECT_EQ(tmpl::TemplateJSON(t, false), before);
}

TEST(ConcurrencyTest, RefreshWhileResolving) {
  fontpkg::FontIndex index({"/usr/share/fonts/truetype/dejavu"});
  Service svc({.FontIndex = &index, .Generator = {}});
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] {
      for (int k = 0; k < 3; ++k) {
        // Worker 0 refreshes three times while the other three make nine lookups between them,
        // each of which must succeed whatever state the refresh is in.
        if (i == 0) {
          (void)svc.RefreshSystemFonts();
        } else {
          auto f = svc.GetFontFamily("Foo, DejaVu Sans");
          EXPECT_TRUE(f);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
}

}  // namespace
}  // namespace folivant::pdf
