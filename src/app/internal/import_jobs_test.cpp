/*
 * Checks that only the holder's id can cancel or free the import slot, and that results live apart
 * from it. Both tests follow one job from its claim to its release, without a real import.
 */
#include "app/internal/import_jobs.h"

#include <gtest/gtest.h>

#include "app/app_imports.h"

namespace folivant::app::internal {
namespace {

TEST(ImportJobs, OneImportAtATimeAndOnlyItsOwnIdTouchesTheSlot) {
  ImportJobs jobs;
  int cancelled = 0;
  ASSERT_TRUE(jobs.claim("job-1", [&] { ++cancelled; }));
  EXPECT_FALSE(jobs.claim("job-2", [] {}));
  EXPECT_FALSE(jobs.cancel("job-2"));
  EXPECT_TRUE(jobs.cancel("job-1"));
  EXPECT_EQ(cancelled, 1);
  jobs.release("job-2");
  // Neither the cancel of job-1 nor the release by job-2 freed the slot.
  EXPECT_FALSE(jobs.claim("job-2", [] {}));
  jobs.release("job-1");
  EXPECT_FALSE(jobs.cancel("job-1"));
  EXPECT_TRUE(jobs.claim("job-2", [] {}));
}

TEST(ImportJobs, AKeptResultIsTakenOnceAndOutlivesTheSlot) {
  ImportJobs jobs;
  ASSERT_TRUE(jobs.claim("job-1", [] {}));
  auto result = std::make_shared<ImportPDFResult>();
  result->Document.meta.title = "kept";
  jobs.keep("job-1", result);
  jobs.release("job-1");
  // Asking for another id answers null and leaves the result of job-1 in place.
  EXPECT_EQ(jobs.take("job-2"), nullptr);
  auto taken = jobs.take("job-1");
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Document.meta.title, "kept");
  // The first take removed the entry, so the same id now has none.
  EXPECT_EQ(jobs.take("job-1"), nullptr);
  // Discarding forgets; an unknown id is ignored.
  jobs.keep("job-3", std::make_shared<ImportPDFResult>());
  jobs.discard("job-3");
  jobs.discard("never");
  EXPECT_EQ(jobs.take("job-3"), nullptr);
}

}  // namespace
}  // namespace folivant::app::internal
