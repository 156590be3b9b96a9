/*
 * Checks the ownership rules of both slots, with counters in place of real cancel functions. A PDF
 * export refuses a second claim until its holder releases the slot, while a new batch pushes the
 * old one out.
 */
#include "app/internal/export_jobs.h"

#include <gtest/gtest.h>

namespace folivant::app::internal {
namespace {

TEST(ExportJobs, OnePDFExportAtATimeAndOnlyItsOwnIdTouchesTheSlot) {
  PDFExportSlot jobs;
  int cancelled1 = 0, cancelled2 = 0;
  ASSERT_TRUE(jobs.claimPDFExport("job-1", [&] { ++cancelled1; }));
  EXPECT_FALSE(jobs.claimPDFExport("job-2", [&] { ++cancelled2; }));
  EXPECT_FALSE(jobs.cancelPDFExport("job-2"));
  EXPECT_TRUE(jobs.cancelPDFExport("job-1"));
  EXPECT_EQ(cancelled1, 1);
  jobs.releasePDFExport("job-2");  // not the holder: the slot stays taken
  // The cancelled job-1 still holds the slot, as cancelling does not free it.
  EXPECT_FALSE(jobs.claimPDFExport("job-2", [&] { ++cancelled2; }));
  jobs.releasePDFExport("job-1");
  EXPECT_FALSE(jobs.cancelPDFExport("job-1"));
  ASSERT_TRUE(jobs.claimPDFExport("job-2", [&] { ++cancelled2; }));
  // The refused claims never stored their functions, and the accepted one was not cancelled.
  EXPECT_EQ(cancelled2, 0);
}

TEST(ExportJobs, ANewBatchCancelsTheRunningOneWhoseEndThenLeavesTheNewOne) {
  BatchExportSlot jobs;
  jobs.cancelBatch();  // none running
  int first = 0, second = 0;
  const uint64_t t1 = jobs.startBatch([&] { ++first; });
  const uint64_t t2 = jobs.startBatch([&] { ++second; });
  EXPECT_NE(t1, t2);
  EXPECT_EQ(first, 1);
  // The first batch ends after the second took the slot: the second stays.
  jobs.endBatch(t1);
  jobs.cancelBatch();
  EXPECT_EQ(second, 1);
  EXPECT_EQ(first, 1);
  jobs.endBatch(t2);
  jobs.cancelBatch();
  // With the entry gone, the last cancelBatch() had nothing to call, so the count stays at 1.
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace folivant::app::internal
