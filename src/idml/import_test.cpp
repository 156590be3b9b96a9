/*
 * Checks the shared import helpers without opening a package: id cleaning from a table of cases,
 * the report and progress JSON as whole strings, and the progress reporter. Because whole strings
 * are compared, a renamed or reordered key fails here. The reporter is tried without a callback,
 * with one that throws, and from eight threads at once.
 */
#include "idml/import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace folivant::idml {
namespace {

TEST(IdmlImport, SanitizeID) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"$ID/a b/[c]", "a_b_c"},
      {"ParagraphStyle/$ID/[No paragraph style]", "ParagraphStyle_No_paragraph_style"},
      {"u1a", "u1a"},
      {"", ""},
      {"$I$ID/D/x", "$ID_x"},  // one pass: removing "$ID/" does not make a new one
      {"$id/x", "$id_x"},
      {"a\tb", "a\tb"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeID(c.in), c.want) << c.in;
}

TEST(IdmlImport, ReportOperationsAndJSON) {
  ImportReport r;
  EXPECT_EQ(ReportToJSON(r),
            R"({"PagesImported":0,"ObjectsCreated":0,"StoriesCreated":0,"StylesImported":0,"Warnings":null,)"
            R"("Flattened":null,"ExternalLinks":null,"UnresolvedLinks":null})");
  r.StylesImported = 3;
  r.warn("could not read styles %s: %v", "Resources/Styles.xml", base::Error("boom"));
  r.warn("unparseable color %q (space=%s, values=%q)", "A \"b\"", "CMYK", "1 2");
  r.flatten("flattened %g at %g", 1.5e6, 0.25);
  r.unresolvedLink("file:///a.png");
  r.unresolvedLink("file:///b.png");
  r.unresolvedLink("file:///a.png");
  appendUnique(r.ExternalLinks, "file:///x");
  appendUnique(r.ExternalLinks, "file:///x");
  // The repeated a.png and x links appear once, in first place. Quotes in the colour name are
  // escaped twice, by %q and then by JSON.
  EXPECT_EQ(ReportToJSON(r),
            R"({"PagesImported":0,"ObjectsCreated":0,"StoriesCreated":0,"StylesImported":3,)"
            R"("Warnings":["could not read styles Resources/Styles.xml: boom",)"
            R"x("unparseable color \"A \\\"b\\\"\" (space=CMYK, values=\"1 2\")"],)x"
            R"("Flattened":["flattened 1.5e+06 at 0.25"],"ExternalLinks":["file:///x"],)"
            R"("UnresolvedLinks":["file:///a.png","file:///b.png"]})");
}

TEST(IdmlImport, ProgressReporter) {
  progressReporter none;
  none.report(kStageReading, 0, 0);  // no callback: nothing happens
  // The free function accepts a null reporter, unlike the method.
  report(nullptr, kStageStyles, 0, 1);

  std::vector<std::string> seen;
  progressReporter r([&](const ImportProgress& p) { seen.push_back(ProgressToJSON(p)); });
  r.report(kStageStories, 1, 2);
  report(&r, kStageCompleted, 3, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"stage":"stories","current":1,"total":2})",
                                            R"({"stage":"completed","current":3,"total":3})"}));

  // A failing callback releases the mutex.
  progressReporter throwing([](const ImportProgress&) { throw std::runtime_error("no"); });
  EXPECT_THROW(throwing.report(kStageAssets, 0, 2), std::runtime_error);
  // The second call can throw only if the first one released the mutex; otherwise it would not get
  // as far as the callback.
  EXPECT_THROW(throwing.report(kStageAssets, 1, 2), std::runtime_error);
}

TEST(IdmlImport, ProgressCallbackNeverRunsTwiceAtOnce) {
  std::atomic<int> inside{0}, overlaps{0}, calls{0};
  progressReporter r([&](const ImportProgress&) {
    // fetch_add returns the value before the addition, so anything but 0 means another thread is
    // inside the callback.
    if (inside.fetch_add(1) != 0) ++overlaps;
    // Gives other threads a chance to run while this one is inside, which makes an overlap more
    // likely to show.
    std::this_thread::yield();
    inside.fetch_sub(1);
    ++calls;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) r.report(kStageAssets, i, 500);
    });
  }
  for (std::thread& t : threads) t.join();
  // 8 threads with 500 reports each make 4000; the counters are read after all threads have
  // joined.
  EXPECT_EQ(calls.load(), 4000);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace folivant::idml
