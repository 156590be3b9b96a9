// Bound operations of diagnostics, PDF page tools, redaction, palette
// import, crash-recovery snapshots and preview fonts.
#include "adobepalette/adobepalette.h"
#include "app/bindings_p.h"
#include "app/tool_ops.h"
#include "recovery/recovery.h"

namespace folivant::app {

using namespace bindings;

namespace {

using base::jsonrec::Member;

// The argument records, read through their tables.
constexpr ArgFields<FrontendErrorReport> kErrorReport[] = {
    Member<&FrontendErrorReport::Message>("message"),
    Member<&FrontendErrorReport::Component>("component"),
    Member<&FrontendErrorReport::ComponentStack>("component_stack"),
};
// These strings are the keys looked for in the argument object. They use underscores, unlike the
// answers, whose keys are written like "sourcePath".
constexpr ArgFields<pdf::RedactOptions> kRedactOptions[] = {
    Member<&pdf::RedactOptions::FillColor>("fill_color"),
    Member<&pdf::RedactOptions::DrawBox>("draw_box"),
};

// A path argument: null reads as "" (the dialog is asked).
base::Result<std::string> pathArg(const base::Json& args) {
  // Null has to be caught before StringArg reads the value as a string. The empty result then
  // makes the member open its file dialog.
  if (args.at(0).is_null()) return std::string();
  return StringArg(args, 0, "path");
}

// Null becomes an empty list, which ApplyPDFPageOperations refuses with its own message before a
// dialog opens. A parse failure is turned into an invalid-input error that keeps just the message
// text.
base::Result<std::vector<pdf::PageOperation>> operationsArg(const base::Json& v) {
  if (v.is_null()) return std::vector<pdf::PageOperation>{};
  auto ops = pdf::ReadPageOperationsJSON(v);
  if (!ops) return base::Unexpected(errInvalidInput(ops.error().Message()));
  return ops;
}

// Works like operationsArg: null gives an empty list, and RedactPDF then answers that at least one
// area must be selected.
base::Result<std::vector<pdf::RedactRegion>> regionsArg(const base::Json& v) {
  if (v.is_null()) return std::vector<pdf::RedactRegion>{};
  auto regions = pdf::ReadRedactRegions(v);
  if (!regions) return base::Unexpected(errInvalidInput(regions.error().Message()));
  return regions;
}

// Null gives an empty list, which is passed on to Sync like any other. One unreadable entry fails
// the whole argument, so the recovery manager is not handed a partial list.
base::Result<std::vector<recovery::Snapshot>> snapshotsArg(const base::Json& v) {
  std::vector<recovery::Snapshot> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return base::Unexpected(errInvalidInput("snapshots must be a list"));
  for (const base::Json& e : v) {
    auto s = recovery::ReadSnapshotJSON(e);
    if (!s) return base::Unexpected(errInvalidInput("invalid recovery snapshot: " + s.error().Message()));
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace

// Each entry holds the name the interface calls, the operation's name for errors, its argument
// count and the function to run. The second name must match the one the member passes to
// host_.boundary, as in "export_diagnostics". The count must cover the indexes the function reads:
// RedactPDF states 3 and reads 0 to 2. Argument errors return before the member is called.
void ToolsTopic::bindOperations(Table& t) {
  t.push_back({"SetErrorReporting", "set_error_reporting", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string mode, StringArg(args, 0, "mode"));
                 return NullOr(a.tools().SetErrorReporting(mode));
               }});
  t.push_back({"ReportFrontendError", "report_frontend_error", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto r, FieldsArg<FrontendErrorReport>(args, 0, "error report", kErrorReport));
                 return NullOr(a.tools().ReportFrontendError(r));
               }});
  t.push_back({"GetErrorReportPreview", "get_error_report_preview", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return applog::DiagnosticRecordsToJson(a.tools().GetErrorReportPreview());
               }});
  t.push_back({"ExportDiagnosticsBundle", "export_diagnostics", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 auto path = a.tools().ExportDiagnosticsBundle();
                 // A failure of the save dialog itself goes back as it came.
                 if (!path && !findBoundaryError(path.error())) {
                   return base::Unexpected(base::MakeTyped(PlainAnswer{}, path.error().Message()));
                 }
                 // What remains are errors that already went through host_.boundary; they are
                 // passed on unchanged.
                 if (!path) return base::Unexpected(path.error());
                 // After a cancelled dialog this is an empty string, not null as in the PDF and
                 // palette operations below.
                 return base::Json(*path);
               }});
  t.push_back({"GetPDFPageInfo", "get_pdf_page_info", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, pathArg(args));
                 FV_ASSIGN_OR_RETURN(auto pages, a.tools().GetPDFPageInfo(path));
                 return pdf::PageInfoToJson(pages);
               }});
  t.push_back({"ApplyPDFPageOperations", "apply_pdf_page_operations", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, pathArg(args));
                 // The operations are read before the member runs, so a malformed list is reported
                 // without a dialog having opened.
                 FV_ASSIGN_OR_RETURN(auto ops, operationsArg(args.at(1)));
                 FV_ASSIGN_OR_RETURN(auto r, a.tools().ApplyPDFPageOperations(path, ops));
                 // A cancelled dialog is answered with null, so the interface can tell it from a
                 // result and from an error.
                 if (!r) return base::Json(nullptr);
                 return PageOpsResultToJson(*r);
               }});
  t.push_back({"RedactPDF", "redact_pdf", 3,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, pathArg(args));
                 FV_ASSIGN_OR_RETURN(auto regions, regionsArg(args.at(1)));
                 // Goes through the kRedactOptions table, so a new option has to be added there
                 // before the interface can set it.
                 FV_ASSIGN_OR_RETURN(auto options, FieldsArg<pdf::RedactOptions>(args, 2, "redaction options", kRedactOptions));
                 FV_ASSIGN_OR_RETURN(auto r, a.tools().RedactPDF(path, regions, options));
                 if (!r) return base::Json(nullptr);
                 return RedactPDFResultToJson(*r);
               }});
  t.push_back({"ImportAdobePalette", "import_adobe_palette", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto r, a.tools().ImportAdobePalette());
                 if (!r) return base::Json(nullptr);
                 return adobepalette::ToJSONValue(*r);
               }});
  t.push_back({"GetRecoverySnapshots", "get_recovery_snapshots", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto list, a.tools().GetRecoverySnapshots());
                 // Starts as an array, so having no snapshots is answered with an empty list and
                 // not with null.
                 base::Json out = base::Json::array();
                 for (const recovery::Snapshot& s : list) out.push_back(recovery::SnapshotToJson(s));
                 return out;
               }});
  t.push_back({"SyncRecoverySnapshots", "sync_recovery_snapshots", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto snaps, snapshotsArg(args.at(0)));
                 // The list is moved because the member takes it by value; snaps must not be used
                 // afterwards.
                 return NullOr(a.tools().SyncRecoverySnapshots(std::move(snaps)));
               }});
  t.push_back({"DiscardRecoverySnapshots", "discard_recovery_snapshots", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto ids, StringListArg(args, 0, "snapshot ids", "must be a list"));
                 return NullOr(a.tools().DiscardRecoverySnapshots(ids));
               }});
  t.push_back({"GetTemplatePreviewFonts", "get_template_preview_fonts", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 auto fonts = a.tools().GetTemplatePreviewFonts(id);
                 // kNoPreviewFacesError is built without host_.boundary and so takes this branch,
                 // leaving as a PlainAnswer with its text unchanged. Errors from loading the
                 // template or collecting the faces carry a boundary error and go out below.
                 if (!fonts && !findBoundaryError(fonts.error())) {
                   return base::Unexpected(base::MakeTyped(PlainAnswer{}, fonts.error().Message()));
                 }
                 if (!fonts) return base::Unexpected(fonts.error());
                 // A template without a font bundle also ends here, with an empty "faces" list and
                 // an empty "files" object.
                 return TemplatePreviewFontsToJson(*fonts);
               }});
}

}  // namespace folivant::app
