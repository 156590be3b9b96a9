// Bound operations of the update service and printing.
#include "app/bindings_p.h"
#include "app/updater.h"
#include "print/print.h"

namespace folivant::app {

using namespace bindings;

namespace {

// Reads an optional print job argument. Null gives a default Job, an object goes to ReadJobJson,
// and anything else, such as "A4" or [1], is refused first. A reader's error is wrapped again as
// invalid input, so both kinds of bad argument reach the caller in the same form.
base::Result<printing::Job> jobArg(const base::Json& v) {
  if (v.is_null()) return printing::Job{};
  if (!v.is_object()) return base::Unexpected(errInvalidInput("print job must be an object"));
  auto job = printing::ReadJobJson(v);
  if (!job) return base::Unexpected(errInvalidInput(job.error().Message()));
  return job;
}

}  // namespace

// Each row pairs the interface's name with the operation's snake-case label, a number matching the
// arguments its function reads, and the function itself. The functions capture nothing and get the
// App on each call, so the table holds no pointer to a topic.
void UpdatePrintTopic::bindOperations(Table& t) {
  t.push_back({"CheckForUpdates", "check_for_updates", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(update::Result r, a.updates().CheckForUpdates());
                 return update::ResultToJson(r);
               }});
  t.push_back({"GetUpdateStatus", "get_update_status", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 return UpdateStatusToJson(a.updates().GetUpdateStatus());
               }});
  t.push_back({"DownloadUpdate", "download_update", 0,
               [](App& a, const base::Json&) { return NullOr(a.updates().DownloadUpdate()); }});
  // The member returns nothing, so the answer is null whether or not a download was running.
  t.push_back({"CancelUpdateDownload", "cancel_update_download", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 a.updates().CancelUpdateDownload();
                 return base::Json(nullptr);
               }});
  t.push_back({"InstallUpdate", "install_update", 0,
               [](App& a, const base::Json&) { return NullOr(a.updates().InstallUpdate()); }});
  t.push_back({"DiscardStagedUpdate", "discard_staged_update", 0,
               [](App& a, const base::Json&) { return NullOr(a.updates().DiscardStagedUpdate()); }});
  t.push_back({"OpenDownloadPage", "open_download_page", 0,
               [](App& a, const base::Json&) { return NullOr(a.updates().OpenDownloadPage()); }});
  t.push_back({"ListPrinters", "list_printers", 0,
               [](App& a, const base::Json&) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(auto list, a.updates().ListPrinters());
                 return printing::PrintersToJson(list);
               }});
  // Arguments 0 to 3 are read in order, and the first bad one ends the call before any document is
  // numbered or rendered.
  t.push_back({"PrintTemplate", "print_template", 4,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string id, StringArg(args, 0, "template id"));
                 FV_ASSIGN_OR_RETURN(base::Record data, RecordArg(args, 1));
                 FV_ASSIGN_OR_RETURN(ExportOptions options, ExportOptionsFromJSON(args.at(2)));
                 FV_ASSIGN_OR_RETURN(printing::Job job, jobArg(args.at(3)));
                 // The job is moved because PrintTemplate takes its own copy and completes it from
                 // the template.
                 return NullOr(a.updates().PrintTemplate(id, data, options, std::move(job)));
               }, nullptr, 1});
  // Reads arguments 0 and 1; a null job is accepted here as well.
  t.push_back({"PrintFile", "print_file", 2,
               [](App& a, const base::Json& args) -> base::Result<base::Json> {
                 FV_ASSIGN_OR_RETURN(std::string path, StringArg(args, 0, "path"));
                 FV_ASSIGN_OR_RETURN(printing::Job job, jobArg(args.at(1)));
                 return NullOr(a.updates().PrintFile(path, job));
               }});
}

}  // namespace folivant::app
