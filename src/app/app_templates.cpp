// Template and element operations: thin layers over the template store that
// check their input, bind fonts of imported PDFs into templates being
// stored, stamp the modification time where the operation calls for it, and
// hand every failure to the boundary under the operation's name. Templates
// written to a user's path go through a staging file beside the target that
// is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "app/app.h"
#include "app/internal/locale_state.h"
#include "app/paths.h"
#include "app/job_events.h"
#include "app/stage_emitter.h"
#include "app/template_ops.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "pdf/service/service.h"
#include "template/folv.h"
#include "template/repository.h"
#include "template/summary.h"
#include "template/template_json.h"
#include "template/validate.h"

namespace folivant::app {

// Nearly every operation here has the same shape. It fetches the repository first, does its work
// in a local lambda whose early returns all end in one result, and passes a failure from that
// lambda through the boundary once, under a fixed operation name. The page and element edits load
// a fresh copy by id, change it in memory and save it, so an error before the save leaves the
// store untouched. The two save-to-file operations store the template first and then share
// exportTemplate, which relies on that order for its JSON form.
TemplatesTopic::TemplatesTopic(App& app, internal::LocaleState& locale, internal::ImportedFonts& fonts)
    : app_(app), locale_(locale), fonts_(fonts) {}
TemplatesTopic::~TemplatesTopic() = default;

namespace fs = std::filesystem;

namespace {

// CreateTemplate compares the raw page size id with this, and only an exact match gets the fold
// and margin settings.
constexpr std::string_view kFoldOpenBusinessCard = "BusinessCard_FoldOpen_EU";

// Wraps the typed ValidationError in a base::Error, so the field name travels with the message
// instead of being lost in text.
base::Error validationError(std::string field, std::string message) {
  return base::MakeTyped(tmpl::ValidationError{std::move(field), std::move(message)});
}

// The first page whose id equals `pageID` exactly.
base::Result<models::Page*> findPage(tmpl::Template& t, std::string_view pageID) {
  // The loop takes references because the returned pointer must point into `t` itself. It is valid
  // only while `t` lives and its page list is not changed, so callers keep the loaded template in
  // the same lambda until it is saved.
  for (models::Page& p : t.Pages) {
    if (p.ID == pageID) return &p;
  }
  // A miss is an error, never a null pointer, so callers can use the page without a further check.
  return base::Unexpected(errResourceNotFound("page"));
}

// Searches this one page only, so an element that sits on another page of the template counts as
// missing. A miss is the end iterator, which callers must test before dereferencing or erasing.
// With duplicate ids the first match wins.
std::vector<models::Element>::iterator findElement(models::Page& p, std::string_view elementID) {
  return std::find_if(p.Elements.begin(), p.Elements.end(),
                      [&](const models::Element& e) { return e.ID == elementID; });
}

// The debug diagnostics of a save: the template, then each image element's
// source length and first 50 bytes.
void logTemplateSave(const tmpl::Template& t) {
  // Leaves before the loops, so the previews are not built when debug logging is off.
  if (!pdf::DebugLogEnabled()) return;
  pdf::DebugLog("SaveTemplate: Saving template %s (%s)", t.ID, t.Name);
  for (std::size_t p = 0; p < t.Pages.size(); ++p) {
    const auto& elements = t.Pages[p].Elements;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      if (elements[e].Type != "image") continue;
      const std::string& src = elements[e].Source;
      // A source of exactly 50 bytes is shown whole; one of 51 is cut to 50 and gets the dots.
      // Image sources can be long, which is why the full length is logged separately.
      std::string preview = src.size() > 50 ? src.substr(0, 50) + "..." : src;
      pdf::DebugLog("SaveTemplate: Page %d, Element %d: image source length=%d, preview=%s", p, e, src.size(),
                    preview);
    }
  }
}

// Writes `data` to a new staging file in `folder` (0644, flushed) and
// renames it onto `target`. A failed write removes the staging file; a
// failed rename keeps the finished one and names it in the error.
base::Status writeStagedTemplate(const fs::path& target, std::string_view data) {
  // The staging file must share the target's folder: a rename replaces a file in one step only
  // within one file system. Readers of the target therefore see the old content or the new, never
  // half a file.
  const fs::path folder = target.parent_path();
  // Only the two known suffixes are used, so a file kept after a failed rename still has an ending
  // the open dialog accepts. Anything other than .folv is treated as JSON, as in exportTemplate.
  const std::string ext = pathExtension(target.string()) == ".folv" ? ".folv" : ".json";
  auto created = base::CreateExclusive(folder, ".folivant-template-*" + ext, 0644);
  if (!created) return base::Unexpected(base::Errorf("create template staging file: %w", created.error()));
  const fs::path staging = created->path;
  // Shared exit for every failure before the rename. The caller's errno is already captured in
  // `err` when this runs, so the close and unlink here cannot overwrite the reported cause.
  auto fail = [&](base::Error err) -> base::Status {
    // The descriptor is -1 once the normal path has taken it over, and then it must not be closed
    // again.
    if (created->fd >= 0) ::close(created->fd);
    ::unlink(staging.c_str());
    return base::Unexpected(base::Errorf("write template staging file: %w", err));
  };
  if (auto st = base::WriteAll(created->fd, data); !st) return fail(st.error());
  // The mode given at creation is reduced by the process umask; with umask 077 a request for 0644
  // yields 0600. Setting it on the open descriptor makes the result the same for every user
  // setting.
  if (::fchmod(created->fd, 0644) != 0) return fail(base::PathError("chmod", staging, errno));
  // Flushing before the rename keeps a crash from leaving the target name on a file whose data
  // never reached the disk.
  if (::fsync(created->fd) != 0) return fail(base::PathError("sync", staging, errno));
  // The descriptor is marked as gone before close is called. After a failed close the number may
  // already belong to another file, so `fail` must not close it a second time.
  const int fd = created->fd;
  created->fd = -1;
  if (::close(fd) != 0) return fail(base::PathError("close", staging, errno));
  // An existing file at the target is replaced. A rename onto a folder fails, and that is the one
  // failure that leaves the staging file in place.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    // The cause is built straight after the call, before anything else can change errno.
    base::Error cause = base::PathError("rename", staging, errno);
    // The finished template is not thrown away: the error says where it is.
    return base::Unexpected(
        base::Errorf("save template to %s: %w; the finished file is kept at %s", target.string(), cause,
                     staging.string()));
  }
  return base::Ok();
}

}  // namespace

// ---- listing and reading ---------------------------------------------------------------

base::Result<std::vector<tmpl::Summary>> TemplatesTopic::GetTemplates(std::string_view category) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  // The interface's "all" becomes an empty category for the store; any other value is passed on as
  // it is.
  std::string_view wanted = category == "all" ? std::string_view() : category;
  auto all = repo->ListSummaries(wanted);
  if (!all) return base::Unexpected(app_.boundary("get_templates", all.error()));
  // Read once, so the whole list is filtered by the same language even if the setting changes
  // meanwhile.
  const std::string locale = locale_.current();
  std::vector<tmpl::Summary> out;
  for (tmpl::Summary& s : *all) {
    // A built-in speaks one language; only the current one's are offered.
    if (s.Builtin && s.Locale != locale) continue;
    // User templates get here whatever their locale. The summaries are moved out, so `all` must
    // not be read after the loop.
    out.push_back(std::move(s));
  }
  return out;
}

// Returns the stored template as loaded, without the locale filter that GetTemplates applies, so a
// built-in of another language can still be fetched by id.
base::Result<tmpl::Template> TemplatesTopic::GetTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto t = repo->Load(id);
  if (!t) return base::Unexpected(app_.boundary("get_template", t.error()));
  return t;
}

// Resolves nothing itself: what happens for an unknown id is the repository's decision, and its
// error is passed on under the operation's name.
base::Status TemplatesTopic::DeleteTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  if (auto st = repo->Delete(id); !st) return base::Unexpected(app_.boundary("delete_template", st.error()));
  return base::Ok();
}

// ---- storing --------------------------------------------------------------------------

base::Status TemplatesTopic::SaveTemplate(tmpl::Template* t) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Status {
    // Comes first because every later step dereferences the pointer. The check sits inside the
    // lambda so that this failure also goes through the boundary.
    if (t == nullptr) return base::Unexpected(validationError("template", "is required"));
    // Fonts are bound before the save so that the stored copy includes them. It works on the
    // caller's object, and a failure here means nothing is stored and the time stays as it was.
    FV_TRY(bindImportedFonts(t));
    logTemplateSave(*t);
    // The caller's object is stamped, so after a successful save it carries the same time as the
    // stored copy. The caller's earlier value is overwritten.
    t->UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(t);
  };
  if (auto st = run(); !st) return base::Unexpected(app_.boundary("save_template", st.error()));
  return base::Ok();
}

// Builds the template in memory with a new id and the current language, gives it one page and
// stores it. The caller receives the same object that was handed to the save.
base::Result<tmpl::Template> TemplatesTopic::CreateTemplate(std::string_view name, std::string_view category,
                                                 std::string_view pageSizeID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  tmpl::Template t = tmpl::NewTemplateFor(base::NewUUID(), name, category, locale_.current());
  // An unknown page size is no error: the settings NewTemplateFor chose simply stay. The id is
  // taken from the table entry rather than from the parameter.
  if (auto size = models::LookupPageSize(pageSizeID)) {
    t.Settings.PageSize = size->ID;
    t.Settings.Orientation = size->DefaultOrientation;
  }
  // The card needs fold settings beyond its size. The positions are emptied, so the template names
  // the fold type and axis but no explicit place for the fold.
  if (pageSizeID == kFoldOpenBusinessCard) {
    t.Settings.Margins = models::Margins{.Top = 3, .Right = 3, .Bottom = 3, .Left = 3};
    t.Settings.Folds.Type = "bifold";
    t.Settings.Folds.Axis = "vertical";
    t.Settings.Folds.Positions.clear();
  }
  // Runs after the settings are final and before the save, so the stored template already has its
  // first page.
  t.AddPage();
  if (auto st = repo->Save(&t); !st) return base::Unexpected(app_.boundary("create_template", st.error()));
  return t;
}

base::Result<tmpl::Template> TemplatesTopic::DuplicateTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Result<tmpl::Template> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(id));
    // The new id makes this a separate template. The suffix is added without looking for an
    // earlier one: "Invoice" gives "Invoice (Copy)", and copying that gives "Invoice (Copy)
    // (Copy)".
    tmpl::Template copy = t.Clone(base::NewUUID(), t.Name + " (Copy)");
    FV_TRY(repo->Save(&copy));
    return copy;
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("duplicate_template", r.error()));
  return r;
}

// ---- files ----------------------------------------------------------------------------

base::Result<std::optional<OpenTemplateResult>> TemplatesTopic::OpenTemplate() {
  // Checked before the dialog, so the user is not asked to pick a file that could not be imported.
  FV_TRY(app_.requireTemplateRepo());
  platform::shell::FileDialogOptions dialog;
  dialog.Title = "Open Template";
  dialog.Filters = {{"Folivant Templates", "*.folv;*.json"}};
  auto chosen = app_.openFileDialog(std::move(dialog));
  if (!chosen) return base::Unexpected(app_.boundary("open_template", chosen.error()));
  // An empty choice means the dialog was dismissed. That is a success without a value, which
  // callers must tell apart from an error.
  if (chosen->empty()) return std::optional<OpenTemplateResult>();
  // Errors from this call have already been through the boundary under "open_template", so they
  // are returned as they are rather than wrapped twice.
  FV_ASSIGN_OR_RETURN(OpenTemplateResult r, OpenTemplateAtPath(*chosen));
  return std::optional<OpenTemplateResult>(std::move(r));
}

base::Result<OpenTemplateResult> TemplatesTopic::OpenTemplateAtPath(std::string_view path) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Result<OpenTemplateResult> {
    // Extension and size are checked before anything is parsed. The resulting path `abs` is used
    // from here on, for the import, the recent list and the result alike.
    FV_ASSIGN_OR_RETURN(std::string abs, validateInputPath(path, {".folv", ".json"}, kMaxTemplateBytes, "template"));
    // Lives on this stack frame and calls back into the app through `this`, so it has to outlast
    // the import that reports through it.
    throttledStageEmitter emitter([this](const std::string& payload) { app_.emitEvent("template:progress", payload); },
                                  "completed", app_.opts_.Now);
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->ImportWithProgress(abs, templateProgressEmitter(emitter)));
    // Reached only after a successful import, so a file that cannot be read does not enter the
    // recent list.
    app_.settings().rememberRecentFile(abs, t.Name, "template");
    return OpenTemplateResult{std::move(t), abs};
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("open_template", r.error()));
  return r;
}

// The two forms have different sources: a .folv package is built from the `t` passed in, while
// JSON is written from the store. Callers save first so that both agree. Errors are returned
// without the boundary, because the public operations calling this add it themselves.
base::Status TemplatesTopic::exportTemplate(const tmpl::Template& t, const std::string& path) {
  const fs::path target(path);
  if (pathExtension(path) == ".folv") {
    // The package is completed in memory first, so a failure while building it creates no file at
    // all.
    std::ostringstream pkg;
    FV_TRY(tmpl::WriteFolv(pkg, t));
    return writeStagedTemplate(target, pkg.str());
  }
  // The JSON form is the stored copy: what a later open will read back.
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  // A template that was never stored fails here, before any staging file exists.
  FV_ASSIGN_OR_RETURN(tmpl::Template stored, repo->Load(t.ID));
  return writeStagedTemplate(target, tmpl::TemplateJSON(stored, true));
}

base::Status TemplatesTopic::SaveTemplateToPath(tmpl::Template* t, std::string_view path) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Status {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // The path is checked before the template is touched, so an unusable path neither binds fonts,
    // changes the time nor stores anything.
    FV_ASSIGN_OR_RETURN(std::string abs, validateTemplateOutputPath(path, "template export"));
    FV_TRY(bindImportedFonts(t));
    t->UpdatedAt = tmpl::Timestamp::Now();
    // Must come before the export, which reads the JSON form back from the store. If the export
    // then fails, the template stays saved with its new time.
    FV_TRY(repo->Save(t));
    FV_TRY(exportTemplate(*t, abs));
    app_.settings().rememberRecentFile(abs, t->Name, "template");
    return base::Ok();
  };
  if (auto st = run(); !st) return base::Unexpected(app_.boundary("save_template_to_path", st.error()));
  return base::Ok();
}

base::Result<std::string> TemplatesTopic::SaveTemplateAs(tmpl::Template* t) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Result<std::string> {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // Built-ins are refused before fonts are bound or the time is set, so the caller's object is
    // unchanged.
    if (t->Builtin) return base::Unexpected(validationError("builtin", "save a user copy of this template"));
    FV_TRY(bindImportedFonts(t));
    t->UpdatedAt = tmpl::Timestamp::Now();
    // The save comes before the dialog, so the edits are in the store even when the user then
    // cancels or the export fails.
    FV_TRY(repo->Save(t));

    platform::shell::FileDialogOptions dialog;
    dialog.Title = "Save Template As";
    // A name of blanks only would suggest a file called just ".folv" with spaces before it, so a
    // fixed name replaces it. Trimming is used for the test only; the suggestion keeps the name as
    // typed.
    dialog.DefaultFilename = base::TrimSpace(t->Name).empty() ? std::string("template.folv") : t->Name + ".folv";
    dialog.Filters = {{"Folivant Templates", "*.folv"}, {"Folivant JSON Templates", "*.json"}};
    FV_ASSIGN_OR_RETURN(std::string chosen, app_.saveFileDialog(std::move(dialog)));
    // Cancelling is a success with an empty path, unlike OpenTemplate, which answers with an empty
    // optional.
    if (chosen.empty()) return std::string();
    // Only the last path component is examined: "/a/my.docs/report" gets the suffix, while
    // "report." counts as having one and is left alone. This precedes the validation so that the
    // final name is the one checked.
    if (!hasFileExtension(chosen)) chosen += ".folv";
    FV_ASSIGN_OR_RETURN(std::string abs, validateTemplateOutputPath(chosen, "template export"));
    FV_TRY(exportTemplate(*t, abs));
    app_.settings().rememberRecentFile(abs, t->Name, "template");
    return abs;
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("save_template_as", r.error()));
  return r;
}

// ---- pages and elements -------------------------------------------------------------------

base::Result<models::Page> TemplatesTopic::AddPage(std::string_view templateID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Result<models::Page> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    // A copy of the new page, so the result does not depend on the local template. It is returned
    // only once the save has succeeded.
    models::Page page = t.AddPage();
    FV_TRY(repo->Save(&t));
    return page;
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("add_page", r.error()));
  return r;
}

base::Status TemplatesTopic::RemovePage(std::string_view templateID, std::string_view pageID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    // A refused removal is reported as a missing page and leaves the lambda before the save.
    if (!t.RemovePage(pageID)) return base::Unexpected(errResourceNotFound("page"));
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(app_.boundary("remove_page", st.error()));
  return base::Ok();
}

base::Result<models::Element> TemplatesTopic::AddElement(std::string_view templateID, std::string_view pageID,
                                              std::string_view elementType) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Result<models::Element> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    // The new element gets its id here, and the same value is both stored and returned, so the
    // caller can address it in UpdateElement at once.
    models::Element e = models::NewElement(elementType, base::NewUUID());
    page->Elements.push_back(e);
    // Adding an element leaves the modification time as it was.
    FV_TRY(repo->Save(&t));
    return e;
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("add_element", r.error()));
  return r;
}

base::Status TemplatesTopic::UpdateElement(std::string_view templateID, std::string_view pageID,
                                const models::Element& element) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    auto it = findElement(*page, element.ID);
    // An unknown id is an error; the update never adds an element. The replacement below covers
    // the whole element, so fields the caller leaves at their defaults are reset, while its
    // position in the page's list stays.
    if (it == page->Elements.end()) return base::Unexpected(errResourceNotFound("element"));
    *it = element;
    t.UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(app_.boundary("update_element", st.error()));
  return base::Ok();
}

base::Status TemplatesTopic::RemoveElement(std::string_view templateID, std::string_view pageID, std::string_view elementID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    auto it = findElement(*page, elementID);
    if (it == page->Elements.end()) return base::Unexpected(errResourceNotFound("element"));
    // Removes the one element found; those after it move up and keep their order. `it` is invalid
    // afterwards.
    page->Elements.erase(it);
    t.UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(app_.boundary("remove_element", st.error()));
  return base::Ok();
}

}  // namespace folivant::app
