// The browser check, the job payloads with their omissions and the progress
// adapters over a throttled emitter on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/job_events.h"
#include "app/open_path.h"
#include "base/error.h"

namespace folivant::app {
namespace {

TEST(ExternalURL, OnlySecureAddressesWithAHostAndNoUserPass) {
  struct Case {
    const char* address;
    const char* error;  // "" passes
  };
  const Case cases[] = {
      {" HTTPS://example.com/x ", ""},
      {"https://example.com", ""},
      {"https://example.com:8443/a?b=c#d", ""},
      {"https://[::1]:8443/", ""},
      {"https://example.com/a b", ""},
      {"https://example.com?to=a@b", ""},  // "@" in the query is no user  // the path is not checked for spaces
      {"", "download URL is required"},
      {" \t\n", "download URL is required"},
      {"http://example.com", "download URL must be HTTPS"},
      {"https:///x", "download URL must be HTTPS"},
      {"https://user@example.com/", "download URL must be HTTPS"},
      {"https://user:pw@example.com/", "download URL must be HTTPS"},
      {"/abs/path", "download URL must be HTTPS"},
      {"/abs/path#https://example.com", "download URL must be HTTPS"},
      {"javascript:alert(1)", "download URL must be HTTPS"},
      {"file:///etc/passwd", "download URL must be HTTPS"},
      {"example.com/x", "download URL is invalid"},
      {"#https://example.com", "download URL is invalid"},
      {"://example.com", "download URL is invalid"},
      {"https://exa mple.com", "download URL is invalid"},
      {"http://[::1", "download URL is invalid"},
      {"https://example.com:8x/", "download URL is invalid"},
      {"https://example.com/%g0", "download URL is invalid"},
      {"https://example.com/\x01", "download URL is invalid"},
      {"https://us er@example.com/", "download URL is invalid"},
  };
  for (const Case& c : cases) {
    base::Status st = validateExternalURL(c.address, "download");
    // The address is added to the failure text, so a broken row can be told from the others.
    if (*c.error == '\0') {
      EXPECT_TRUE(st) << c.address << ": " << st.error().Message();
    } else {
      // ASSERT ends the test on an unexpected pass, since the next line reads an error that would
      // not be there.
      ASSERT_FALSE(st) << c.address;
      EXPECT_EQ(st.error().Message(), c.error) << c.address;
    }
  }
}

// Whole texts are compared, so these cases also fix the order of the keys and the lack of spaces,
// not just which keys appear.
TEST(JobPayloads, EmptyFieldsAndFalseCancelledAreLeftOut) {
  EXPECT_EQ(ToJSON(PDFExportCompleted{.JobID = "j", .Path = "/o/a.pdf"}), R"({"job_id":"j","path":"/o/a.pdf"})");
  EXPECT_EQ(ToJSON(PDFExportCompleted{.JobID = "j", .Cancelled = true}), R"({"job_id":"j","cancelled":true})");
  EXPECT_EQ(ToJSON(PDFExportCompleted{.JobID = "j", .Path = "/o/a.pdf", .Warnings = {"page 2 is composited"}}),
            R"({"job_id":"j","path":"/o/a.pdf","warnings":["page 2 is composited"]})");
  EXPECT_EQ(ToJSON(PDFExportCompleted{.JobID = "j",
                                      .Error = "m",
                                      .ErrorCode = "c",
                                      .ErrorCategory = "k",
                                      .ErrorDetails = {{"font", "X"}}}),
            R"({"job_id":"j","error":"m","error_code":"c","error_category":"k","error_details":{"font":"X"}})");
  EXPECT_EQ(ToJSON(PDFImportCompleted{.JobID = "j"}), R"({"job_id":"j"})");
  EXPECT_EQ(ToJSON(PDFImportCompleted{.JobID = "j", .Error = "e"}), R"({"job_id":"j","error":"e"})");
  EXPECT_EQ(ToJSON(PDFImportCompleted{.JobID = "j", .Cancelled = true}), R"({"job_id":"j","cancelled":true})");
  EXPECT_EQ(ToJSON(PDFImportCompleted{.JobID = "j", .Error = "e", .ErrorCode = "c", .ErrorCategory = "k"}),
            R"({"job_id":"j","error":"e","error_code":"c","error_category":"k"})");
  // Progress is the contrast: its zeros are written out, where the completion events drop what is
  // empty.
  EXPECT_EQ(ToJSON(PDFImportProgress{"j", "pages", 0, 0}), R"({"job_id":"j","stage":"pages","current":0,"total":0})");
}

// A throttled emitter on a clock that moves only when a test adds to now_, with what it lets
// through collected in sent_. The emitter's callbacks reach both through this, so they are
// declared before em_: built earlier and destroyed later.
class AdapterTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::string> sent_;
  throttledStageEmitter em_{[this](const std::string& p) { sent_.push_back(p); }, "completed", [this] { return now_; }};
};

// The clock stands still, so the four records get through because each brings a new stage, not
// because time has passed.
TEST_F(AdapterTest, ExportStagesCountOneOnlyWhenCompleted) {
  auto stage = pdfExportStageEmitter(em_, "j");
  for (const char* s : {"rendering", "securing", "saving", "completed"}) stage(s);
  EXPECT_EQ(sent_, (std::vector<std::string>{
                       R"({"job_id":"j","stage":"rendering","current":0,"total":1})",
                       R"({"job_id":"j","stage":"securing","current":0,"total":1})",
                       R"({"job_id":"j","stage":"saving","current":0,"total":1})",
                       R"({"job_id":"j","stage":"completed","current":1,"total":1})",
                   }));
}

TEST_F(AdapterTest, ImportProgressGoesThroughTheThrottle) {
  auto job = pdfProgressEmitterForJob(em_, "j");
  // The reports run from 0 to 38 ms on the fake clock. Only the first is expected in sent_: the
  // twentieth has the same stage and still comes too early.
  for (int i = 1; i <= 20; ++i) {
    job({"pages", i, 20});
    now_ += std::chrono::milliseconds(2);
  }
  // Sent at 40 ms: the change of stage lets it through at once.
  job({"completed", 20, 20});
  EXPECT_EQ(sent_, (std::vector<std::string>{
                       R"({"job_id":"j","stage":"pages","current":1,"total":20})",
                       R"({"job_id":"j","stage":"completed","current":20,"total":20})",
                   }));
  // The emitter stays usable after "completed". Each call below brings a stage other than the one
  // before it, so all three pass although the clock no longer moves. Their records have no job id.
  sent_.clear();
  pdfProgressEmitter(em_)({"pages", 3, 4});
  templateProgressEmitter(em_)({"validating", 0, 0});
  idmlProgressEmitter(em_)({"stories", 2, 5});
  EXPECT_EQ(sent_, (std::vector<std::string>{
                       R"({"stage":"pages","current":3,"total":4})",
                       R"({"stage":"validating","current":0,"total":0})",
                       R"({"stage":"stories","current":2,"total":5})",
                   }));
}

}  // namespace
}  // namespace folivant::app
