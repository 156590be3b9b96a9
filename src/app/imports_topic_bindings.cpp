// Bound operations of the SVG, IDML and PDF imports and the system fonts.
#include "app/app_imports.h"
#include "app/bindings_p.h"
#include "document/json.h"

namespace folivant::app {

using namespace bindings;

namespace {

// An import's answer {"document":..,"report":..} written once as JSON text:
// the document a page at a time, each page freed once written (the document
// beside a JSON value of it takes several times the import's memory), then
// the report's text.
base::Result<std::string> importAnswer(document::Document& doc, const std::string& report) {
  // The report is already JSON text, so it is appended as it is; quoting it would turn the object
  // into a string.
  std::string out = "{\"document\":";
  // Empties doc as it goes, so the caller must not use the document afterwards. On an error the
  // function returns at once and the partial text is dropped.
  FV_TRY(document::StreamJSON(doc, [&out](std::string_view s) { out.append(s); }, {.release = true}));
  out += ",\"report\":";
  out += report;
  out += "}";
  return out;
}

// Takes the result by value because importAnswer uses up the document. The report's text is made
// before the first page is written and freed.
base::Result<std::string> pdfResult(ImportPDFResult r) { return importAnswer(r.Document, pdf::ReportJSON(r.Report)); }

base::Result<std::string> idmlResult(ImportIDMLResult r) {
  return importAnswer(r.Document, idml::ReportToJSON(r.Report));
}

// No names give an empty array, never null.
base::Json fontList(const std::vector<std::string>& names) {
  base::Json list = base::Json::array();
  for (const std::string& n : names) list.push_back(n);
  return list;
}

}  // namespace

// Each row holds the name the interface calls, the operation's name for errors, the number of
// arguments and a handler. Handlers in the first slot answer with a JSON value. Those that return
// a whole document put nullptr there and use the second slot, which answers with finished JSON
// text, so no JSON value of the document is ever built.
void ImportsTopic::bindOperations(Table& t) {
  t.push_back({"ImportSVG", "import_svg", 0, [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::optional<base::Json> elements, a.imports().ImportSVG());
                 // A default Json is null, which tells the interface that the dialog was
                 // cancelled.
                 if (!elements) return base::Json();
                 return std::move(*elements);
               }});
  t.push_back({"ImportSVGData", "import_svg", 1, [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // An argument that cannot be read returns its error here, before the import
                 // starts; the other rows with an argument do the same.
                 FV_ASSIGN_OR_RETURN(std::string url, StringArg(args, 0, "data URL"));
                 return a.imports().ImportSVGData(url);
               }});
  t.push_back({"ImportIDML", "import_idml", 0, nullptr, [](App& a, const base::Json&) -> base::Result<std::string> {
                 FV_ASSIGN_OR_RETURN(std::optional<ImportIDMLResult> r, a.imports().ImportIDML());
                 // This handler answers with raw JSON text, so a cancelled dialog must be spelled
                 // out as null; an empty string would not be valid JSON.
                 if (!r) return std::string("null");
                 return idmlResult(std::move(*r));
               }});
  t.push_back({"ImportIDMLAtPath", "import_idml", 1, nullptr,
               [](App& a, const base::Json& args) -> base::Result<std::string> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 FV_ASSIGN_OR_RETURN(ImportIDMLResult r, a.imports().ImportIDMLAtPath(path));
                 // Moved, so the document is handed over and not copied before its pages are
                 // freed.
                 return idmlResult(std::move(r));
               }});
  t.push_back({"ImportPDF", "import_pdf", 0, nullptr, [](App& a, const base::Json&) -> base::Result<std::string> {
                 FV_ASSIGN_OR_RETURN(std::optional<ImportPDFResult> r, a.imports().ImportPDF());
                 // Same convention as ImportIDML: null for a cancelled dialog, otherwise the
                 // document and report.
                 if (!r) return std::string("null");
                 return pdfResult(std::move(*r));
               }});
  t.push_back({"ImportPDFAtPath", "import_pdf", 1, nullptr,
               [](App& a, const base::Json& args) -> base::Result<std::string> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 FV_ASSIGN_OR_RETURN(ImportPDFResult r, a.imports().ImportPDFAtPath(path));
                 return pdfResult(std::move(r));
               }});
  t.push_back({"StartPDFImport", "import_pdf", 0, [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, a.imports().StartPDFImport());
                 // A cancelled dialog gives "" here and not null, since the topic answers with an
                 // empty job ID.
                 return base::Json(id);
               }});
  t.push_back({"StartPDFImportAtPath", "import_pdf", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 FV_ASSIGN_OR_RETURN(std::string id, a.imports().StartPDFImportAtPath(path));
                 return base::Json(id);
               }});
  // Answers in the same form as ImportPDF, so the interface can treat a background import's result
  // like a direct one.
  t.push_back({"GetPDFImportResult", "get_pdf_import_result", 1, nullptr,
               [](App& a, const base::Json& args) -> base::Result<std::string> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "job id"));
                 FV_ASSIGN_OR_RETURN(ImportPDFResult r, a.imports().GetPDFImportResult(id));
                 return pdfResult(std::move(r));
               }});
  t.push_back({"DiscardPDFImportResult", "discard_pdf_import_result", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "job id"));
                 a.imports().DiscardPDFImportResult(id);
                 // Answers null whether or not a result was held under that ID, as the topic's
                 // discard reports nothing back.
                 return base::Json();
               }});
  t.push_back({"CancelPDFImport", "cancel_pdf_import", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "job id"));
                 // The answer only confirms the request; the job's end is told by its completion
                 // event.
                 return NullOr(a.imports().CancelPDFImport(id));
               }});
  t.push_back({"GetSystemFonts", "get_system_fonts", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> { return fontList(a.imports().GetSystemFonts()); }});
  // Listed under the PDF service's name and not one of its own, unlike the rows above, as the
  // refresh depends on that service.
  t.push_back({"RefreshSystemFonts", "pdf_service", 0, [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::vector<std::string> names, a.imports().RefreshSystemFonts());
                 return fontList(names);
               }});
}

}  // namespace folivant::app
