/*
 * Checks how errors from many modules become a boundary payload of version, code, category,
 * message and details. Many tests build an error, often wrapped in further text, and compare what
 * classifyBoundaryError answers. Others send it through toBoundaryError with a captured logger,
 * which brings in the logging and the prefixed JSON text. Small builders make the font errors that
 * several tests need. The ring of recent errors outlives a single test, so the test that reads it
 * clears it before and after.
 */
#include "app/boundary.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/context.h"
#include "base/files.h"
#include "base/utf8.h"
#include "fontpkg/builder.h"
#include "idml/importer.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"
#include "pdf/service/service.h"
#include "pdf/service/service.h"
#include "print/print.h"
#include "sequence/sequence.h"
#include "template/package_fonts.h"
#include "template/repository.h"
#include "update/update.h"

namespace folivant::app {
namespace {

// Collects log output in memory so a test can count and search the records. out must stay declared
// before log: members are built in declaration order, and log is built from the stream.
struct Captured {
  std::ostringstream out;
  applog::Logger log = applog::New(out, false, 100);
  // Counts newlines, so the answer equals the number of records as long as each one ends in a
  // single newline; text without one counts as 0.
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
  // These fixed texts keep the error's own wording from the user: "page", "/nope" and "template
  // path is required" appear in the errors below but not in the expected messages.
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
    // The rows share the same assertion lines, so the name is what tells a reader which row
    // failed.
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
  // The cause stays reachable by unwrapping although the message above leaves its text, "rename:
  // permission denied", out.
  EXPECT_TRUE(base::Is(err, cause));
  BoundaryErrorPayload p = classifyBoundaryError(err);
  EXPECT_EQ(p.Code, "export_destination_unavailable");
  EXPECT_EQ(p.Category, "unavailable");
  EXPECT_EQ(p.Details, (std::map<std::string, std::string>{{"filename", "out.pdf"}}));
  // An empty file name gives no "filename" entry at all, rather than one with an empty value.
  EXPECT_TRUE(classifyBoundaryError(errExportDestinationUnavailable("", cause)).Details.empty());
  // Where the finished file was kept reaches the user, wrapped or not.
  p = classifyBoundaryError(
      base::Errorf("export: %w", errExportDestinationUnavailable("out.pdf", cause, "/tmp/.folivant-x.pdf")));
  EXPECT_EQ(p.Details, (std::map<std::string, std::string>{{"filename", "out.pdf"}, {"kept_at", "/tmp/.folivant-x.pdf"}}));
  // The leading space matters: the sentence is appended to the ordinary message, so the check
  // covers the join as well as the path.
  EXPECT_TRUE(p.Message.ends_with(" The finished PDF is kept at /tmp/.folivant-x.pdf.")) << p.Message;
}

TEST(Boundary, TextIsThePrefixedCompactPayload) {
  Captured c;
  base::Error b = toBoundaryError(c.log, "settings", errServiceUnavailable("Settings storage"));
  // Empty details leave the "details" key out of the JSON altogether. The comparison is on the
  // exact text, so key order and the lack of spaces are part of what is checked.
  EXPECT_EQ(b.Message(),
            R"(FOLIVANT_ERROR:{"version":1,"code":"service_unavailable","category":"unavailable",)"
            R"("message":"A required service is unavailable. Restart Folivant and try again."})");
  // The boundary error holds the original as its single cause. The longer text naming "Settings
  // storage" is therefore still there for code that unwraps, while the payload shows the general
  // message.
  ASSERT_EQ(b.Causes().size(), 1u);
  EXPECT_EQ(b.Causes()[0].Message(),
            "Settings storage is unavailable because it failed to start; check the application log and restart "
            "Folivant");
  EXPECT_EQ(c.lines(), 0) << "unavailable services are not logged";

  // Version is left unset and still comes out as 1. The details go in as b, a and come out as a,
  // b, because the map orders its keys and so keeps the text stable.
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
  // No error in means no error out, and the count below shows that such a call writes no record.
  EXPECT_FALSE(toBoundaryError(c.log, "op", std::optional<base::Error>()).has_value());
  EXPECT_EQ(c.lines(), 0);

  base::Error plain("disk on fire");
  base::Error first = toBoundaryError(c.log, "disable_gpu_acceleration", plain);
  EXPECT_EQ(c.lines(), 1);
  std::string line = c.out.str();
  // The fields are searched for as one unbroken piece, so their order and adjacency are checked
  // too, not just their presence.
  EXPECT_NE(line.find(R"("msg":"Boundary binding failed","operation":"disable_gpu_acceleration",)"
                      R"("category":"internal","code":"internal_error","error":"disk on fire")"),
            std::string::npos)
      << line;
  EXPECT_TRUE(base::Is(first, plain)) << "unwrapping reaches the cause";

  // Wrapped again by a caller and handed back: the same error, no new record.
  base::Error again = toBoundaryError(c.log, "outer", base::Wrap(first, "outer step"));
  // The text "outer step" and the operation "outer" are both dropped in favour of the first
  // boundary error. The count of 1 below still comes from the first call, so nested bindings do
  // not log one failure twice.
  EXPECT_TRUE(again.SameAs(first));
  EXPECT_EQ(c.lines(), 1);
  EXPECT_EQ(classifyBoundaryError(base::Wrap(first, "x")).Code, "internal_error");
}

// Turns (requested, level) pairs into one typed export error, keeping their order. The order
// matters because the message names the first fonts and merely counts the rest.
base::Error exportFonts(const std::vector<std::pair<std::string, std::string>>& warnings) {
  pdf::ExportFontError e;
  for (const auto& [requested, level] : warnings) {
    pdf::FontSubstitution s;
    s.Requested = requested;
    s.Level = level;
    e.Warnings.push_back(s);
  }
  return base::MakeTyped(std::move(e));
}

// Same idea as exportFonts, but the second value is a reason. The entry is filled by position,
// with reason third, so reordering the string fields of that struct would still compile and put
// the reason in the wrong place.
base::Error packaging(const std::vector<std::pair<std::string, std::string>>& blocked) {
  tmpl::FontPackagingError e;
  for (const auto& [requested, reason] : blocked) e.Blocked.push_back({requested, "", reason, "", {}});
  return base::MakeTyped(std::move(e));
}

TEST(Boundary, RowsDecideInOrder) {
  // Each error matches two rows; the earlier row wins.
  struct Case {
    const char* name;
    base::Error err;
    const char* code;
  };
  // Together the rows pin a chain: remote, cancellation, unavailable service, not found, font
  // packaging, exact font, SVG, invalid input. Export fonts are pinned just ahead of not found.
  // Several rows list the losing cause first, as in {ErrNotExist, errServiceUnavailable("PDF")},
  // which must still give service_unavailable; the order of the causes therefore does not decide.
  const Case cases[] = {
      {"remote before cancellation",
       orvaneclient::newError("draft_conflict", "conflict", "Someone else changed it.", 409, base::ErrCanceled),
       "draft_conflict"},
      {"cancellation before an unavailable service",
       base::Error("both", {base::ErrCanceled, errServiceUnavailable("PDF")}), "operation_cancelled"},
      {"export fonts before not found", base::Error("both", {exportFonts({{"A", "missing"}}), base::ErrNotExist}),
       "pdf_font_missing"},
      {"unavailable service before not found",
       base::Error("both", {base::ErrNotExist, errServiceUnavailable("PDF")}), "service_unavailable"},
      {"not found before font packaging", base::Error("both", {packaging({{"A", "missing"}}), base::ErrNotExist}),
       "not_found"},
      {"font packaging before the exact-font sentinel",
       base::Error("both", {tmpl::ErrPackageFontMissing, packaging({{"A", "missing"}})}), "font_not_embeddable"},
      {"exact font before svg", base::Error("both", {errSVGImport("bad"), tmpl::ErrPackageFontMissing}),
       "font_exact_missing"},
      {"svg before invalid input", base::Error("both", {errInvalidInput("r"), errSVGImport("bad")}),
       "svg_import_invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyBoundaryError(c.err).Code, c.code);
  }
}

TEST(Boundary, ModulesSentinelsFindTheirRows) {
  struct Case {
    const base::Error* sentinel;
    const char* code;
  };
  // Both PDF sentinels come from one module but need different codes: a password-protected file
  // has its own, while an invalid file shares invalid_input with the other bad inputs.
  const Case cases[] = {
      {&printing::ErrPrintingUnsupported, "service_unavailable"},
      {&update::ErrUpdatesUnavailable, "service_unavailable"},
      {&orvaneclient::ErrProfileNotFound, "not_found"},
      {&orvaneclient::ErrCredentialNotFound, "not_found"},
      {&tmpl::ErrPackageFontMissing, "font_exact_missing"},
      {&printing::ErrInvalidPrintInput, "invalid_input"},
      {&orvaneclient::ErrInvalidProfile, "invalid_input"},
      {&idml::ErrInvalidIDMLFile, "invalid_input"},
      {&pdf::ErrInvalidPDFFile, "invalid_input"},
      {&pdf::ErrPasswordProtected, "pdf_password_protected"},
      {&tmpl::ErrInvalidTemplateFile, "invalid_input"},
      {&sequence::ErrInvalidSequence, "invalid_input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentinel->Message());
    // Wrapping the sentinel under "step: " makes each row depend on unwrapping; comparing the
    // outer error alone would not find its row.
    EXPECT_EQ(classifyBoundaryError(base::Errorf("step: %w", *c.sentinel)).Code, c.code);
  }
}

TEST(Boundary, UnreadablePDFNamesWhatWasDamaged) {
  // The sentinel's text is cut when it leads: "invalid PDF file: PDF has no pages" leaves "PDF has
  // no pages" after the colon. Behind other text it stays, so "import: invalid PDF file" is shown
  // whole. The bare sentinel leaves nothing to add, and the message then ends without a colon.
  const std::pair<base::Error, const char*> cases[] = {
      {base::Errorf("%w: failed to read/validate PDF: %w", pdf::ErrInvalidPDFFile,
                    base::Error("x.pdf: unable to find trailer dictionary while recovering damaged file")),
       "The PDF file could not be read: x.pdf: unable to find trailer dictionary while recovering damaged file."},
      {base::Errorf("%w: PDF has no pages", pdf::ErrInvalidPDFFile), "The PDF file could not be read: PDF has no pages."},
      {base::Errorf("import: %w", pdf::ErrInvalidPDFFile), "The PDF file could not be read: import: invalid PDF file."},
      {pdf::ErrInvalidPDFFile, "The PDF file could not be read."},
  };
  for (const auto& [err, message] : cases) {
    const BoundaryErrorPayload p = classifyBoundaryError(err);
    EXPECT_EQ(p.Code, "invalid_input");
    EXPECT_EQ(p.Message, message);
  }
}

TEST(Boundary, RemoteErrorsKeepTheirCodeAndMessage) {
  BoundaryErrorPayload p = classifyBoundaryError(base::Wrap(
      orvaneclient::newError("draft_conflict", "conflict", "Someone else changed it.", 409, base::ErrCanceled),
      "save draft"));
  // The remote message is kept as it is, without the "save draft" wrapping. The status becomes the
  // text "409", and the remote kind is repeated in the details next to the category derived from
  // it.
  EXPECT_EQ(p, (BoundaryErrorPayload{1, "draft_conflict", "conflict", "Someone else changed it.",
                                     {{"http_status", "409"}, {"orvane_kind", "conflict"}}}));
  // Status 0 stands for no HTTP status, so "http_status" is left out instead of being shown as
  // "0".
  BoundaryErrorPayload noStatus = classifyBoundaryError(orvaneclient::newError("c", "unreachable", "m", 0));
  EXPECT_EQ(noStatus.Details, (std::map<std::string, std::string>{{"orvane_kind", "unreachable"}}));

  // Kinds are matched exactly. "Conflict" with a capital and " server" with a leading space are
  // unknown and fall to internal, as the empty kind does. That choice has an effect beyond the
  // payload, because internal errors are logged.
  const std::pair<const char*, const char*> kinds[] = {
      {"invalid_url", "invalid_input"},  {"invalid_input", "invalid_input"}, {"not_found", "not_found"},
      {"conflict", "conflict"},          {"cancelled", "cancelled"},         {"server", "unavailable"},
      {"tls_trust", "unavailable"},      {"unreachable", "unavailable"},     {"incompatible", "unavailable"},
      {"authorization", "unavailable"},  {"authentication", "unavailable"},  {"invalid_response", "unavailable"},
      {"", "internal"},                  {"Conflict", "internal"},           {" server", "internal"},
  };
  for (const auto& [kind, category] : kinds) {
    // The quotes in the failure text make an empty kind or a leading space visible.
    EXPECT_EQ(remoteKindCategory(kind), category) << '"' << kind << '"';
  }

  Captured c;
  toBoundaryError(c.log, "orvane_check", orvaneclient::newError("c", "", "m", 0));
  EXPECT_EQ(c.lines(), 1) << "an unknown kind is internal and logged";

  // A reply's message that is not UTF-8 still gives a readable record.
  base::Error odd = toBoundaryError(c.log, "orvane_check", orvaneclient::newError("c", "conflict", "bad\xff", 0));
  EXPECT_TRUE(base::ValidUTF8(odd.Message())) << odd.Message();
  // Searching with rfind from position 0 can match at the start alone, so this is a prefix test.
  // The byte \xff may change how the message reads, but not the code or category before it.
  EXPECT_EQ(odd.Message().rfind(R"(FOLIVANT_ERROR:{"version":1,"code":"c","category":"conflict",)", 0), 0u);
}

TEST(Boundary, FontNamesForMessage) {
  const std::string long200(200, 'x');
  struct Case {
    std::vector<std::string> names;
    std::string want;
  };
  // Up to three usable names are shown and the remainder of the whole list is counted, blanks
  // included: of "A", "", "B", "C", "D" three are shown, so 5 - 3 gives "and 2 more". Control
  // characters are removed and outer white space trimmed. A name of 64 code points stays whole; a
  // longer one is cut to 64 plus an ellipsis. The literal is split after \x7f because the A would
  // otherwise be read as another hex digit.
  const Case cases[] = {
      {{"A"}, "A"},
      {{"A", ""}, "A and 1 more"},
      {{"", "  "}, "one or more fonts"},
      {{}, "one or more fonts"},
      {{"A\aB"}, "AB"},
      {{"\x7f" "A\xc2\x85" "B\xc2\x9f"}, "AB"},
      {{"  \tSerif \n"}, "Serif"},
      {{"A", "B", "C"}, "A, B, C"},
      {{"A", "", "B", "C", "D"}, "A, B, C and 2 more"},
      {{long200}, std::string(64, 'x') + "…"},
      {{std::string(64, 'x')}, std::string(64, 'x')},
      // Code points, not bytes, are counted.
      {{[] { std::string s; for (int i = 0; i < 65; ++i) s += "é"; return s; }()},
       [] { std::string s; for (int i = 0; i < 64; ++i) s += "é"; return s + "…"; }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fontNamesForMessage(c.names), c.want);
  }
}

TEST(Boundary, FontDetailsAreBoundedAndKeyedByTheRequestedName) {
  // Ten fonts pass both limits: the message names three and counts 10 - 3 = 7, while the details
  // stop after eight entries, leaving F9 and F10 out.
  std::vector<std::pair<std::string, std::string>> ten;
  for (int i = 1; i <= 10; ++i) ten.emplace_back("F" + std::to_string(i), "missing");
  BoundaryErrorPayload p = classifyBoundaryError(base::Wrap(exportFonts(ten), "export"));
  EXPECT_EQ(p.Code, "pdf_font_missing");
  EXPECT_EQ(p.Category, "invalid_input");
  EXPECT_EQ(p.Message,
            "Cannot export PDF because these fonts are unavailable: F1, F2, F3 and 7 more. Reopen the original PDF "
            "to recover embedded fonts, install missing fonts, or choose available replacements.");
  EXPECT_EQ(p.Details.size(), 8u);
  EXPECT_FALSE(p.Details.contains("F9"));
  EXPECT_FALSE(p.Details.contains("F10"));

  // A key of 129 bytes is left out but named; untrimmed keys; a later equal
  // key replaces the value and takes no new room.
  const std::string k128(128, 'k'), k129(129, 'k');
  p = classifyBoundaryError(
      packaging({{k129, "missing"}, {" A ", "missing"}, {k128, "missing"}, {" A ", "regular-face-missing"}}));
  // The details keep the spaces of " A ", whereas the message below shows the trimmed "A".
  EXPECT_EQ(p.Details, (std::map<std::string, std::string>{{" A ", "regular-face-missing"}, {k128, "missing"}}));
  // Four entries were given and three are named, so the repeated " A " is what "1 more" counts.
  // Its reason, regular-face-missing, is also what adds the closing sentence about the regular
  // face.
  EXPECT_EQ(p.Message,
            "Cannot save a portable template because these fonts are unavailable or cannot be embedded: " +
                std::string(64, 'k') + "…, A, " + std::string(64, 'k') +
                "… and 1 more. Install missing fonts or choose embeddable replacements, then try again. A styled "
                "face is installed without its regular face; install the regular face or choose another listed "
                "font.");

  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 12; ++i) many.emplace_back("G" + std::to_string(i), "missing");
  many.emplace_back("G0", "restricted");  // once eight keys are held nothing more is written
  p = classifyBoundaryError(packaging(many));
  // The size is checked before the lookup below, because operator[] inserts a key that is absent
  // and would change the count.
  EXPECT_EQ(p.Details.size(), 8u);
  EXPECT_EQ(p.Details["G0"], "missing");
  EXPECT_EQ(p.Message.find("regular face"), std::string::npos);
}

TEST(Boundary, OneBlockedFont) {
  struct Case {
    std::string requested, reason, message;
    std::map<std::string, std::string> details;
  };
  // A single blocked font is keyed by its trimmed name, "Serif" for " Serif ", unlike the list
  // form, which keeps the spaces. A blank name gives no details and falls back to the general
  // wording. A name of 129 bytes is too long for a key but still appears in the message, cut to
  // 64.
  const Case cases[] = {
      {" Serif ", "regular-face-missing",
       "The font Serif has no regular face installed. Install it or choose another listed font, then try again.",
       {{"Serif", "regular-face-missing"}}},
      {"Serif", "embedding-restricted",
       "The font Serif cannot be embedded. Choose an embeddable replacement, then try again.",
       {{"Serif", "embedding-restricted"}}},
      {"  ", "missing", "The font one or more fonts cannot be embedded. Choose an embeddable replacement, then try again.",
       {}},
      {std::string(129, 'z'), "missing",
       "The font " + std::string(64, 'z') + "… cannot be embedded. Choose an embeddable replacement, then try again.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    BoundaryErrorPayload p =
        classifyBoundaryError(base::MakeTyped(fontpkg::BlockedError{c.requested, "", c.reason, ""}));
    EXPECT_EQ(p.Code, "font_not_embeddable");
    EXPECT_EQ(p.Category, "invalid_input");
    EXPECT_EQ(p.Message, c.message);
    EXPECT_EQ(p.Details, c.details);
  }
}

TEST(Boundary, RingFilesTheInternalRecordUnderTheOperationRedacted) {
  // Records filed by earlier tests would otherwise be counted in the size check below.
  applog::ClearRecentErrors();
  Captured c;
  toBoundaryError(c.log, "print_file", errInvalidInput("not logged"));
  toBoundaryError(c.log, "print_file", base::Error("spooler said password=hunter2"));
  std::vector<applog::DiagnosticRecord> ring = applog::RecentErrors();
  // Two errors were passed in, but the invalid input is not internal and leaves no record, so one
  // entry remains.
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].Message, "Boundary binding failed");
  EXPECT_EQ(ring[0].Operation, "print_file");
  EXPECT_EQ(ring[0].Attrs["code"], "internal_error");
  EXPECT_EQ(ring[0].Attrs["error"].find("hunter2"), std::string::npos) << ring[0].Attrs["error"];
  // The log line and the ring entry are separate outputs, so the redaction has to be checked in
  // both.
  EXPECT_EQ(c.out.str().find("hunter2"), std::string::npos);
  applog::ClearRecentErrors();
}

}  // namespace
}  // namespace folivant::app
