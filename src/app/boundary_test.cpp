#include "app/boundary.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/context.h"
#include "base/files.h"
#include "sequence/sequence.h"
#include "template/repository.h"

namespace folivant::app {
namespace {

struct Captured {
  std::ostringstream out;
  applog::Logger log = applog::New(out, false, 100);
  int lines() const {
    std::string s = out.str();
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
};

TEST(Boundary, ClassifiesTheTypedErrorsAndSentinels) {
  struct Case {
    const char* name;
    base::Error err;
    const char* code;
    const char* category;
    const char* message;
  };
  const char* kUnavailable = "A required service is unavailable. Restart Folivant and try again.";
  const char* kNotFound = "The requested item could not be found.";
  const char* kInvalid = "The provided information is invalid.";
  const Case cases[] = {
      {"cancelled behind the operation's text", base::Errorf("could not render the document: %w", base::ErrCanceled),
       "operation_cancelled", "cancelled", "The operation was cancelled."},
      {"deadline", base::Wrap(base::ErrDeadlineExceeded, "fetch"), "operation_timed_out", "unavailable",
       "The operation timed out. Please try again."},
      {"service unavailable", errServiceUnavailable("Settings storage"), "service_unavailable", "unavailable",
       kUnavailable},
      {"resource", errResourceNotFound("page"), "not_found", "not_found", kNotFound},
      {"template sentinel", base::Wrap(tmpl::ErrTemplateNotFound, "load"), "not_found", "not_found", kNotFound},
      {"sequence sentinel", sequence::ErrSequenceNotFound, "not_found", "not_found", kNotFound},
      {"missing file", base::PathError("open", "/nope", ENOENT), "not_found", "not_found", kNotFound},
      {"svg", errSVGImport("The SVG has no drawable content."), "svg_import_invalid", "invalid_input",
       "The SVG has no drawable content."},
      {"invalid input", errInvalidInput("template path is required"), "invalid_input", "invalid_input", kInvalid},
      {"invalid template id", tmpl::ErrInvalidTemplateID, "invalid_input", "invalid_input", kInvalid},
      {"anything else", base::Error("disk on fire"), "internal_error", "internal",
       "The operation could not be completed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundaryErrorPayload p = classifyBoundaryError(c.err);
    EXPECT_EQ(p.Version, 1);
    EXPECT_EQ(p.Code, c.code);
    EXPECT_EQ(p.Category, c.category);
    EXPECT_EQ(p.Message, c.message);
    EXPECT_TRUE(p.Details.empty());
  }
}

TEST(Boundary, ExportDestinationCarriesItsFileNameAndUnwraps) {
  base::Error cause("rename: permission denied");
  base::Error err = errExportDestinationUnavailable("out.pdf", cause);
  EXPECT_EQ(err.Message(), "PDF export destination is unavailable");
  EXPECT_TRUE(base::Is(err, cause));
  BoundaryErrorPayload p = classifyBoundaryError(err);
  EXPECT_EQ(p.Code, "export_destination_unavailable");
  EXPECT_EQ(p.Category, "unavailable");
  EXPECT_EQ(p.Details, (std::map<std::string, std::string>{{"filename", "out.pdf"}}));
  EXPECT_TRUE(classifyBoundaryError(errExportDestinationUnavailable("", cause)).Details.empty());
}

TEST(Boundary, TextIsThePrefixedCompactPayload) {
  Captured c;
  base::Error b = toBoundaryError(c.log, "settings", errServiceUnavailable("Settings storage"));
  EXPECT_EQ(b.Message(),
            R"(FOLIVANT_ERROR:{"version":1,"code":"service_unavailable","category":"unavailable",)"
            R"("message":"A required service is unavailable. Restart Folivant and try again."})");
  ASSERT_EQ(b.Causes().size(), 1u);
  EXPECT_EQ(b.Causes()[0].Message(),
            "Settings storage is unavailable because it failed to start; check the application log and restart "
            "Folivant");
  EXPECT_EQ(c.lines(), 0) << "unavailable services are not logged";

  BoundaryErrorPayload p;
  p.Code = "x";
  p.Category = "internal";
  p.Message = "m";
  p.Details = {{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(BoundaryPayloadJSON(p),
            R"({"version":1,"code":"x","category":"internal","message":"m","details":{"a":"1","b":"2"}})");
}

TEST(Boundary, InternalFailuresAreLoggedOnceAndPassThroughUnchanged) {
  Captured c;
  EXPECT_FALSE(toBoundaryError(c.log, "op", std::optional<base::Error>()).has_value());
  EXPECT_EQ(c.lines(), 0);

  base::Error plain("disk on fire");
  base::Error first = toBoundaryError(c.log, "disable_gpu_acceleration", plain);
  EXPECT_EQ(c.lines(), 1);
  std::string line = c.out.str();
  EXPECT_NE(line.find(R"("msg":"Boundary binding failed","operation":"disable_gpu_acceleration",)"
                      R"("category":"internal","code":"internal_error","error":"disk on fire")"),
            std::string::npos)
      << line;
  EXPECT_TRUE(base::Is(first, plain)) << "unwrapping reaches the cause";

  // Wrapped again by a caller and handed back: the same error, no new record.
  base::Error again = toBoundaryError(c.log, "outer", base::Wrap(first, "outer step"));
  EXPECT_TRUE(again.SameAs(first));
  EXPECT_EQ(c.lines(), 1);
  EXPECT_EQ(classifyBoundaryError(base::Wrap(first, "x")).Code, "internal_error");
}

}  // namespace
}  // namespace folivant::app
