// Bound operations of the PDF export, the file dialogs and the signing
// certificate tokens.
#include "app/bindings_p.h"

namespace folivant::app {

using namespace bindings;

namespace {

using Runner = base::Result<std::string> (ExportTopic::*)(std::string_view, const base::Record&, const ExportOptions&);

// Shared by both exports, whose members have the same signature, so a table row differs only in
// the member pointer it passes. Arguments are read in order and the first bad one returns its
// error before `run` is called, so no dialog opens and no sequence number is reserved for a
// malformed call.
base::Result<base::Json> runExport(App& a, const base::Json& args, Runner run) {
  FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
  FV_ASSIGN_OR_RETURN(base::Record data, RecordArg(args, 1));
  FV_ASSIGN_OR_RETURN(ExportOptions options, ExportOptionsFromJSON(args.at(2)));
  // The parentheses are required, since a call binds tighter than `.*`. The id, record and options
  // are locals passed by view and reference, so a member that goes on working after it returns, as
  // StartPDFExport does, must hold its own copies.
  FV_ASSIGN_OR_RETURN(std::string answer, (a.pdfExport().*run)(id, data, options));
  // A cancelled save dialog arrives here as "" and goes out as an empty JSON string, not as null
  // or an error.
  return base::Json(answer);
}

}  // namespace

void ExportTopic::bindExportOperations(Table& t) {
  // The 3 matches the indexes 0 to 2 that runExport reads; change both together.
  t.push_back({"ExportPDF", "export_pdf", 3, [](App& a, const base::Json& args) {
                 return runExport(a, args, &ExportTopic::ExportPDF);
               }, nullptr, 1});
  t.push_back({"StartPDFExport", "start_pdf_export", 3, [](App& a, const base::Json& args) {
                 return runExport(a, args, &ExportTopic::StartPDFExport);
               }, nullptr, 1});
  // The lambda names its return type because the early error return and the final value differ in
  // type, which deduction would reject.
  t.push_back({"CancelPDFExport", "cancel_pdf_export", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "job id"));
                 // Cancelling yields only a status, so success carries no value to the caller.
                 return NullOr(a.pdfExport().CancelPDFExport(id));
               }});
}

void ExportTopic::bindFileDialogOperations(Table& t) {
  t.push_back({"OpenFileDialog", "open_file_dialog", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto exts, StringListArg(args, 0, "extensions"));
                 FV_ASSIGN_OR_RETURN(std::string path, a.pdfExport().OpenFileDialog(exts));
                 return base::Json(path);
               }});
  t.push_back({"SaveFileDialog", "save_file_dialog", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 // Declared outside the branch so that a null argument leaves it empty and the
                 // dialog still opens, with no suggested name.
                 std::string name;
                 if (!args.at(0).is_null()) {
                   FV_ASSIGN_OR_RETURN(name, StringArg(args, 0, "file name"));
                 }
                 FV_ASSIGN_OR_RETURN(std::string path, a.pdfExport().SaveFileDialog(name));
                 return base::Json(path);
               }});
  t.push_back({"OpenImageDialog", "open_image_dialog", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string url, a.pdfExport().OpenImageDialog());
                 return base::Json(url);
               }});
  t.push_back({"SelectPDFSigningCertificate", "select_pdf_signing_certificate", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string token, a.pdfExport().SelectPDFSigningCertificate());
                 return base::Json(token);
               }});
  t.push_back({"DiscardPDFSigningCertificate", "discard_pdf_signing_certificate", 1,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string token, StringArg(args, 0, "token"));
                 // Returns void, so the caller gets null whether or not the token was known.
                 a.pdfExport().DiscardPDFSigningCertificate(token);
                 return base::Json(nullptr);
               }});
}

}  // namespace folivant::app
