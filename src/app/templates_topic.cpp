// The templates topic: the stored templates, files, previews and preflight, the built-in
// templates and the fonts of imported PDFs bound into templates (templates_topic.h).
#include "app/templates_topic.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/internal/background_tasks.h"
#include "app/internal/imported_fonts.h"
#include "app/internal/locale_state.h"
#include "app/job_events.h"
#include "app/paths.h"
#include "app/settings_topic.h"
#include "app/stage_emitter.h"
#include "app/template_ops.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "pdf/service/service.h"
#include "template/folv.h"
#include "template/package_fonts.h"
#include "template/repository.h"
#include "template/summary.h"
#include "template/template.h"
#include "template/template_json.h"
#include "template/validate.h"

// Template and element operations: thin layers over the template store that
// check their input, bind fonts of imported PDFs into templates being
// stored, stamp the modification time where the operation calls for it, and
// hand every failure to the boundary under the operation's name. Templates
// written to a user's path go through a staging file beside the target that
// is renamed into place.
namespace folivant::app {

// Only stores its dependencies. The operations ask templateStore_ and pdf_ for their service on
// each call, so a missing one surfaces as that call's error and not at construction.
TemplatesTopic::TemplatesTopic(Deps deps)
    : host_(deps.host),
      opts_(deps.options),
      templateStore_(deps.templates),
      pdf_(deps.pdf),
      settingsTopic_(deps.settings),
      locale_(deps.locale),
      fonts_(deps.fonts) {}
TemplatesTopic::~TemplatesTopic() = default;

namespace fs = std::filesystem;

namespace {

// The page size id for which CreateTemplate also sets margins and a fold; it is compared exactly,
// including case.
constexpr std::string_view kFoldOpenBusinessCard = "BusinessCard_FoldOpen_EU";

base::Error validationError(std::string field, std::string message) {
  return base::MakeTyped(tmpl::ValidationError{std::move(field), std::move(message)});
}

// The first page whose id equals `pageID` exactly.
base::Result<models::Page*> findPage(tmpl::Template& t, std::string_view pageID) {
  // Iterates by reference because the result points into t.Pages. Callers change the page through
  // it and then save t, so the pointer must not be used after t is gone or its page list has
  // changed.
  for (models::Page& p : t.Pages) {
    if (p.ID == pageID) return &p;
  }
  return base::Unexpected(errResourceNotFound("page"));
}

// Returns p.Elements.end() when no id matches, so callers compare against that before they
// dereference or erase. Adding or removing elements can invalidate the iterator.
std::vector<models::Element>::iterator findElement(models::Page& p, std::string_view elementID) {
  return std::find_if(p.Elements.begin(), p.Elements.end(),
                      [&](const models::Element& e) { return e.ID == elementID; });
}

// The debug diagnostics of a save: the template, then each image element's
// source length and first 50 bytes.
void logTemplateSave(const tmpl::Template& t) {
  // Leaves before the previews below are built, so an ordinary save doesn't pay for them.
  if (!pdf::DebugLogEnabled()) return;
  pdf::DebugLog("SaveTemplate: Saving template %s (%s)", t.ID, t.Name);
  for (std::size_t p = 0; p < t.Pages.size(); ++p) {
    const auto& elements = t.Pages[p].Elements;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      if (elements[e].Type != "image") continue;
      const std::string& src = elements[e].Source;
      // The limit counts bytes: a source of exactly 50 is logged whole, one of 51 is cut and gets
      // the dots.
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
  // Staging in the target's own folder keeps both names on one file system, which rename needs: it
  // can't move a file across file systems.
  const fs::path folder = target.parent_path();
  // Only two endings are used for the staging name; any target that isn't ".folv" is staged as
  // ".json".
  const std::string ext = pathExtension(target.string()) == ".folv" ? ".folv" : ".json";
  auto created = base::CreateExclusive(folder, ".folivant-template-*" + ext, 0644);
  if (!created) return base::Unexpected(base::Errorf("create template staging file: %w", created.error()));
  const fs::path staging = created->path;
  // Shared exit for failures before the rename. Callers pass a finished error, so errno has been
  // read before close and unlink can change it. The descriptor is closed only while created->fd
  // still holds it.
  auto fail = [&](base::Error err) -> base::Status {
    if (created->fd >= 0) ::close(created->fd);
    ::unlink(staging.c_str());
    return base::Unexpected(base::Errorf("write template staging file: %w", err));
  };
  if (auto st = base::WriteAll(created->fd, data); !st) return fail(st.error());
  // fchmod ignores the process umask, so the file ends up as 0644 even if the umask removed bits
  // when it was created.
  if (::fchmod(created->fd, 0644) != 0) return fail(base::PathError("chmod", staging, errno));
  // Flushing comes before the rename, so the target name is not handed to contents that exist only
  // in memory.
  if (::fsync(created->fd) != 0) return fail(base::PathError("sync", staging, errno));
  const int fd = created->fd;
  // Ownership of the descriptor ends before close is called. If close fails, fail() sees -1 and
  // doesn't close the same number again, which by then could belong to another file.
  created->fd = -1;
  if (::close(fd) != 0) return fail(base::PathError("close", staging, errno));
  // Within one file system rename replaces an existing target in a single step, so a reader finds
  // either the old file or the complete new one.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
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
  // A missing store returns its error directly from this line, without the boundary call that
  // labels later failures with the operation's name. The other operations start the same way.
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // The word "all" becomes an empty filter, so the repository isn't asked for a category of that
  // name.
  std::string_view wanted = category == "all" ? std::string_view() : category;
  auto all = repo->ListSummaries(wanted);
  if (!all) return base::Unexpected(host_.boundary("get_templates", all.error()));
  // Read once before the loop, so a language change during the call can't mix built-ins of two
  // languages in one list. Templates of the user pass whatever their locale is.
  const std::string locale = locale_.current();
  std::vector<tmpl::Summary> out;
  for (tmpl::Summary& s : *all) {
    // A built-in speaks one language; only the current one's are offered.
    if (s.Builtin && s.Locale != locale) continue;
    out.push_back(std::move(s));
  }
  return out;
}

base::Result<tmpl::Template> TemplatesTopic::GetTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // Returns the template as the repository loads it. Fonts of imported PDFs are not bound here;
  // loadTemplateForPDF does that for rendering and font checks.
  auto t = repo->Load(id);
  if (!t) return base::Unexpected(host_.boundary("get_template", t.error()));
  return t;
}

base::Status TemplatesTopic::DeleteTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // What happens to an unknown id is up to the repository; this layer only puts the operation's
  // name on the error.
  if (auto st = repo->Delete(id); !st) return base::Unexpected(host_.boundary("delete_template", st.error()));
  return base::Ok();
}

// ---- storing --------------------------------------------------------------------------

base::Status TemplatesTopic::SaveTemplate(tmpl::Template* t) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // The steps sit in a lambda so that each early return inside it ends at the one boundary call
  // below. The operations with several steps follow this pattern.
  auto run = [&]() -> base::Status {
    if (t == nullptr) return base::Unexpected(validationError("template", "is required"));
    // Binding comes before the save so that the font programs are stored with the template. It
    // follows the null check because binding works on *t.
    FV_TRY(bindImportedFonts(t));
    logTemplateSave(*t);
    // Changes the caller's object, which therefore carries the new time even when the save after
    // it fails.
    t->UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(t);
  };
  if (auto st = run(); !st) return base::Unexpected(host_.boundary("save_template", st.error()));
  return base::Ok();
}

base::Result<tmpl::Template> TemplatesTopic::CreateTemplate(std::string_view name, std::string_view category,
                                                 std::string_view pageSizeID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  tmpl::Template t = tmpl::NewTemplateFor(base::NewUUID(), name, category, locale_.current());
  // An unknown page size id is no error: the size and orientation that NewTemplateFor chose simply
  // stay.
  if (auto size = models::LookupPageSize(pageSizeID)) {
    t.Settings.PageSize = size->ID;
    t.Settings.Orientation = size->DefaultOrientation;
  }
  // The fold-open card needs more than a size: equal margins of 3 on four sides and one vertical
  // bifold. Clearing the positions leaves no explicit fold position in the settings.
  if (pageSizeID == kFoldOpenBusinessCard) {
    t.Settings.Margins = models::Margins{.Top = 3, .Right = 3, .Bottom = 3, .Left = 3};
    t.Settings.Folds.Type = "bifold";
    t.Settings.Folds.Axis = "vertical";
    t.Settings.Folds.Positions.clear();
  }
  // The page is added before the first save, so the new template isn't stored without one.
  t.AddPage();
  if (auto st = repo->Save(&t); !st) return base::Unexpected(host_.boundary("create_template", st.error()));
  return t;
}

base::Result<tmpl::Template> TemplatesTopic::DuplicateTemplate(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Result<tmpl::Template> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(id));
    // The copy gets a fresh id, so saving it can't replace the original. Names need not be unique:
    // duplicating "Flyer" twice gives two templates called "Flyer (Copy)", and duplicating a copy
    // gives "Flyer (Copy) (Copy)".
    tmpl::Template copy = t.Clone(base::NewUUID(), t.Name + " (Copy)");
    FV_TRY(repo->Save(&copy));
    return copy;
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("duplicate_template", r.error()));
  return r;
}

// ---- files ----------------------------------------------------------------------------

base::Result<std::optional<OpenTemplateResult>> TemplatesTopic::OpenTemplate() {
  // Checked before the dialog opens, so the user isn't asked to choose a file that could not be
  // imported anyway.
  FV_TRY(templateStore_.require());
  platform::shell::FileDialogOptions dialog;
  dialog.Title = "Open Template";
  dialog.Filters = {{"Folivant Templates", "*.folv;*.json"}};
  auto chosen = host_.openFileDialog(std::move(dialog));
  if (!chosen) return base::Unexpected(host_.boundary("open_template", chosen.error()));
  // An empty path means that nothing was chosen. That is a success holding no value, which callers
  // must tell apart from an error.
  if (chosen->empty()) return std::optional<OpenTemplateResult>();
  // OpenTemplateAtPath has already passed its failures through the boundary as "open_template", so
  // they are returned here without a second wrapping.
  FV_ASSIGN_OR_RETURN(OpenTemplateResult r, OpenTemplateAtPath(*chosen));
  return std::optional<OpenTemplateResult>(std::move(r));
}

base::Result<OpenTemplateResult> TemplatesTopic::OpenTemplateAtPath(std::string_view path) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Result<OpenTemplateResult> {
    // Extension and size are checked before the repository reads the file. From here on only the
    // checked path abs is used, for the import, the recent files and the result.
    FV_ASSIGN_OR_RETURN(std::string abs, validateInputPath(path, {".folv", ".json"}, kMaxTemplateBytes, "template"));
    // The emitter holds a mutex and can't be copied, so the import works with this very object and
    // it has to live until the import returns. "completed" is the terminal stage, so that report
    // goes out even right after another one.
    throttledStageEmitter emitter([this](const std::string& payload) { host_.emitEvent("template:progress", payload); },
                                  "completed", opts_.Now);
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->ImportWithProgress(abs, templateProgressEmitter(emitter)));
    // Reached only after a successful import, so a file that failed to open isn't added to the
    // recent files.
    settingsTopic_.rememberRecentFile(abs, t.Name, "template");
    return OpenTemplateResult{std::move(t), abs};
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("open_template", r.error()));
  return r;
}

base::Status TemplatesTopic::exportTemplate(const tmpl::Template& t, const std::string& path) {
  const fs::path target(path);
  // The extension alone chooses the format: ".folv" packs the template passed in, anything else
  // writes the stored copy as JSON.
  if (pathExtension(path) == ".folv") {
    // The package is built completely in memory first, so an error while packing leaves no staging
    // file behind and the target untouched.
    std::ostringstream pkg;
    FV_TRY(tmpl::WriteFolv(pkg, t));
    return writeStagedTemplate(target, pkg.str());
  }
  // The JSON form is the stored copy: what a later open will read back.
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  // Needs a template with this id in the store, so callers save before they export. Skipping that
  // save would write an older version or fail.
  FV_ASSIGN_OR_RETURN(tmpl::Template stored, repo->Load(t.ID));
  return writeStagedTemplate(target, tmpl::TemplateJSON(stored, true));
}

base::Status TemplatesTopic::SaveTemplateToPath(tmpl::Template* t, std::string_view path) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Status {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // Validated before anything is bound or stored, so an unusable path leaves the stored template
    // as it was.
    FV_ASSIGN_OR_RETURN(std::string abs, validateTemplateOutputPath(path, "template export"));
    FV_TRY(bindImportedFonts(t));
    t->UpdatedAt = tmpl::Timestamp::Now();
    // The store comes first because the JSON export reads the template back from it. If the export
    // then fails, the stored version remains updated.
    FV_TRY(repo->Save(t));
    FV_TRY(exportTemplate(*t, abs));
    settingsTopic_.rememberRecentFile(abs, t->Name, "template");
    return base::Ok();
  };
  if (auto st = run(); !st) return base::Unexpected(host_.boundary("save_template_to_path", st.error()));
  return base::Ok();
}

base::Result<std::string> TemplatesTopic::SaveTemplateAs(tmpl::Template* t) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Result<std::string> {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // Built-ins are refused here because the steps below would save over the built-in under its
    // own id. A copy from DuplicateTemplate has another id.
    if (t->Builtin) return base::Unexpected(validationError("builtin", "save a user copy of this template"));
    FV_TRY(bindImportedFonts(t));
    t->UpdatedAt = tmpl::Timestamp::Now();
    // Saved before the dialog appears, so a user who cancels the dialog has still updated the
    // stored template.
    FV_TRY(repo->Save(t));

    platform::shell::FileDialogOptions dialog;
    dialog.Title = "Save Template As";
    // A name of nothing but white space offers "template.folv"; "Flyer" offers "Flyer.folv". The
    // trimmed text serves only for the test, and the name itself is used untrimmed.
    dialog.DefaultFilename = base::TrimSpace(t->Name).empty() ? std::string("template.folv") : t->Name + ".folv";
    dialog.Filters = {{"Folivant Templates", "*.folv"}, {"Folivant JSON Templates", "*.json"}};
    FV_ASSIGN_OR_RETURN(std::string chosen, host_.saveFileDialog(std::move(dialog)));
    // Cancelling is reported as success with an empty path.
    if (chosen.empty()) return std::string();
    // "card" becomes "card.folv", while "card.json" keeps its ending and is exported as JSON. A
    // name such as "card.v2" already counts as having an extension and goes to the validation
    // unchanged.
    if (!hasFileExtension(chosen)) chosen += ".folv";
    FV_ASSIGN_OR_RETURN(std::string abs, validateTemplateOutputPath(chosen, "template export"));
    FV_TRY(exportTemplate(*t, abs));
    settingsTopic_.rememberRecentFile(abs, t->Name, "template");
    return abs;
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("save_template_as", r.error()));
  return r;
}

// ---- pages and elements -------------------------------------------------------------------

base::Result<models::Page> TemplatesTopic::AddPage(std::string_view templateID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Result<models::Page> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    // Held by value, so the page can be returned after t is destroyed at the end of the lambda.
    models::Page page = t.AddPage();
    FV_TRY(repo->Save(&t));
    return page;
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("add_page", r.error()));
  return r;
}

base::Status TemplatesTopic::RemovePage(std::string_view templateID, std::string_view pageID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    // A false result means that no page had this id; the function returns before the save, so the
    // store isn't written.
    if (!t.RemovePage(pageID)) return base::Unexpected(errResourceNotFound("page"));
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(host_.boundary("remove_page", st.error()));
  return base::Ok();
}

base::Result<models::Element> TemplatesTopic::AddElement(std::string_view templateID, std::string_view pageID,
                                              std::string_view elementType) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Result<models::Element> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    // page points into t, so the push_back below changes the template that is then saved.
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    // The id is made here and the element is returned to the caller, who needs that id for later
    // calls to UpdateElement or RemoveElement.
    models::Element e = models::NewElement(elementType, base::NewUUID());
    page->Elements.push_back(e);
    // Adding an element leaves the modification time as it was.
    FV_TRY(repo->Save(&t));
    return e;
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("add_element", r.error()));
  return r;
}

base::Status TemplatesTopic::UpdateElement(std::string_view templateID, std::string_view pageID,
                                const models::Element& element) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    // The element's own id selects the one to replace, so an update can't change an id. The
    // assignment replaces the whole element: fields the caller left at their defaults overwrite
    // the stored ones.
    auto it = findElement(*page, element.ID);
    if (it == page->Elements.end()) return base::Unexpected(errResourceNotFound("element"));
    *it = element;
    t.UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(host_.boundary("update_element", st.error()));
  return base::Ok();
}

base::Status TemplatesTopic::RemoveElement(std::string_view templateID, std::string_view pageID, std::string_view elementID) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto run = [&]() -> base::Status {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(templateID));
    FV_ASSIGN_OR_RETURN(models::Page * page, findPage(t, pageID));
    auto it = findElement(*page, elementID);
    if (it == page->Elements.end()) return base::Unexpected(errResourceNotFound("element"));
    // Later elements move up by one and keep their order. The iterator is invalid after this line.
    page->Elements.erase(it);
    t.UpdatedAt = tmpl::Timestamp::Now();
    return repo->Save(&t);
  };
  if (auto st = run(); !st) return base::Unexpected(host_.boundary("remove_element", st.error()));
  return base::Ok();
}

// ---- fonts of imported PDFs ----
// The importer names each usable embedded font program "FolivantPDF-<hex>";
// templates the interface sends back only name that family, so the App
// keeps the programs for the run (the imports topic adds them) and this
// topic binds them into a template's own font package before it is stored
// or rendered (the table and the binding: internal/imported_fonts.h).

base::Status TemplatesTopic::bindImportedFonts(tmpl::Template* t) const { return fonts_.bind(t); }

base::Result<tmpl::Template> TemplatesTopic::loadTemplateForPDF(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(id));
  // Binds into the loaded copy only; nothing is written back to the store. Errors leave without an
  // operation name, which the calling operation adds.
  FV_TRY(bindImportedFonts(&t));
  return t;
}

}  // namespace folivant::app

// Page previews and the export preflight. Previews render stored templates
// as PNG data URLs through the PDF service; at most two render at once (the
// App's preview slots), and every way out of a preview gives its slot back.
// The preflight reports fonts that would be substituted or are missing and
// images without print resolution; those are findings, never failures.
namespace folivant::app {

// Each successful call must be matched by one releasePreviewSlot. A failed call holds no slot, so
// nothing may be released after it.
base::Status TemplatesTopic::takePreviewSlot(const base::Context& ctx) { return host_.background().takePreviewSlot(ctx); }

void TemplatesTopic::releasePreviewSlot() { host_.background().releasePreviewSlot(); }

std::pair<int, int> previewBox(int longSide, double widthMM, double heightMM) {
  if (longSide < 1) longSide = kPreviewLongSide;
  const double side = static_cast<double>(longSide);
  // std::round rounds halves away from zero.
  if (!(widthMM > 0) || !(heightMM > 0) || !std::isfinite(widthMM) || !std::isfinite(heightMM)) {
    // The negated comparisons also catch NaN, for which every comparison is false. The width is
    // the long side divided by the square root of 2: 1132 gives 800 and 640 gives 453.
    return {static_cast<int>(std::round(side / 1.4142135623730951)), longSide};
  }
  const double m = std::max(widthMM, heightMM);
  // The longer side comes out as longSide and the other in proportion: 210 × 297 at 1132 gives 210
  // * 1132 / 297 = 800.4, so 800. The lower bound matters for very thin pages: 0.1 × 1000 at 640
  // would round to a width of 0.
  auto scaled = [&](double v) { return std::max(1, static_cast<int>(std::round(v * side / m))); };
  return {scaled(widthMM), scaled(heightMM)};
}

bool hasFileExtension(std::string_view path) {
  // Only the part after the last separator counts, so the dot of a folder doesn't: "a.b/card" has
  // no extension. A leading dot is enough, so ".folv" has one.
  const auto sep = path.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  return last.find('.') != std::string_view::npos;
}

base::Json TemplatePreflightReportToJson(const TemplatePreflightReport& r) {
  base::Json out = base::Json::object();
  out["fonts"] = pdf::FontSubstitutionsToJson(r.Fonts);
  out["images"] = pdf::ImageResolutionWarningsToJson(r.Images);
  return out;
}

// ---- previews -------------------------------------------------------------------------

base::Result<std::string> TemplatesTopic::generatePreview(std::string_view templateID, const base::Record* data,
                                                         int pageIndex, int longSide, bool catalogue) {
  // Both services are checked before a slot is taken, so a call that can't render doesn't occupy
  // one.
  FV_TRY(templateStore_.require());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  if (auto st = takePreviewSlot(host_.ctx()); !st) {
    return base::Unexpected(host_.boundary("generate_preview", st.error()));
  }
  // Created only after the slot was obtained; from here its destructor gives the slot back on each
  // return. Moving it above the check would release a slot that was never taken.
  PreviewSlotGuard slot(*this);
  auto run = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, loadTemplateForPDF(templateID));
    // Declared outside the branch because record may point to it, and it must still exist when the
    // page is rendered below.
    base::Record sample;
    const base::Record* record = data;
    // Catalogue pictures ignore the caller's data. A built-in is filled with sample data in its
    // own language; a user's template is drawn with a null record.
    if (catalogue) {
      record = nullptr;
      if (t.Builtin) {
        FV_ASSIGN_OR_RETURN(sample, tmpl::BuiltinPreviewData(t.Locale));
        record = &sample;
      }
    }
    const auto [widthMM, heightMM] = t.Settings.GetDimensions();
    // The box follows the template's settings, so its pages share one size: 210 × 297 at 1132
    // gives 800 × 1132, and 297 × 210 gives 1132 × 800.
    const auto [w, h] = previewBox(longSide, widthMM, heightMM);
    FV_ASSIGN_OR_RETURN(std::string png, svc->GeneratePagePreview(t, record, pageIndex, w, h));
    return std::string(kPNGDataURLPrefix) + base::Base64Encode(png);
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("generate_preview", r.error()));
  return r;
}

base::Result<std::string> TemplatesTopic::GeneratePreview(std::string_view templateID, const base::Record& data) {
  // Passing the address is enough because rendering finishes before this call returns.
  return generatePreview(templateID, &data, 0, kPreviewLongSide, false);
}

base::Result<std::string> TemplatesTopic::GeneratePagePreview(std::string_view templateID, const base::Record& data,
                                                   int pageIndex) {
  return generatePreview(templateID, &data, pageIndex, kPreviewLongSide, false);
}

base::Result<std::string> TemplatesTopic::GenerateCatalogPagePreview(std::string_view templateID, int pageIndex) {
  return generatePreview(templateID, nullptr, pageIndex, kCatalogPreviewLongSide, true);
}

base::Result<std::string> TemplatesTopic::GenerateThumbnail(std::string_view templateID) {
  // An upright A4 page at this long side gives 453 × 640 pixels.
  return generatePreview(templateID, nullptr, 0, kThumbnailLongSide, true);
}

// ---- preflight --------------------------------------------------------------------------

base::Result<std::vector<pdf::ImageResolutionWarning>> TemplatesTopic::CheckTemplateImages(std::string_view templateID,
                                                                               double minDPI) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(host_.boundary("check_template_images", t.error()));
  // Looks only at images, so neither the PDF service nor the fonts of imported PDFs are needed
  // here.
  return pdf::CheckImageResolution(&*t, minDPI);
}

base::Result<std::vector<pdf::FontSubstitution>> TemplatesTopic::CheckTemplateFonts(std::string_view templateID) {
  FV_TRY(templateStore_.require());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  // Loaded with imported fonts bound, so the check judges the same fonts that a preview of this
  // template would use.
  auto t = loadTemplateForPDF(templateID);
  if (!t) return base::Unexpected(host_.boundary("check_template_fonts", t.error()));
  return svc->CheckTemplateFonts(&*t);
}

base::Result<TemplatePreflightReport> TemplatesTopic::CheckTemplateForExport(tmpl::Template* t, double minDPI, bool portable) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, templateStore_.require());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, pdf_.require());
  // The order inside matters: bundle of the stored copy, referenced fonts, imported fonts, then
  // the checks. The caller's template is changed by the first three steps but isn't saved.
  auto run = [&]() -> base::Result<TemplatePreflightReport> {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // The record from the interface carries no font bundle; the stored copy
    // lends it one. A template never saved goes on without.
    if (auto stored = repo->Load(t->ID)) {
      t->SetFontBundle(stored->FontBundle());
    } else if (!base::Is(stored.error(), tmpl::ErrTemplateNotFound)) {
      return base::Unexpected(stored.error());
    }
    // A font the package lacks is a finding of the font check below.
    if (auto st = repo->AttachReferencedFonts(t); !st && !base::Is(st.error(), tmpl::ErrPackageFontMissing)) {
      return base::Unexpected(st.error());
    }
    // Runs after SetFontBundle, which would otherwise replace a bundle that the imported fonts had
    // already been added to.
    FV_TRY(bindImportedFonts(t));
    TemplatePreflightReport report;
    // portable only selects the font check; the image check is the same in both cases.
    report.Fonts = portable ? svc->CheckPortableTemplateFonts(t) : svc->CheckTemplateFonts(t);
    report.Images = pdf::CheckImageResolution(t, minDPI);
    return report;
  };
  auto r = run();
  if (!r) return base::Unexpected(host_.boundary("check_template_for_export", r.error()));
  return r;
}

}  // namespace folivant::app

// Keeping the store's built-in templates in step with the interface language.
namespace folivant::app {


const BuiltinTree& TemplatesTopic::builtinTree() const {
  // A local static is built once, on the first call, safely even with several threads, and lives
  // until the program ends, so returning a reference to it is valid. It is built even when the
  // options supply another tree.
  static const BuiltinTree embedded = EmbeddedBuiltinTree();
  return opts_.Builtins ? *opts_.Builtins : embedded;
}

base::Status TemplatesTopic::installBuiltinTemplates(const base::Context& ctx) {
  // Installations go through serializeInstall. installBuiltinTemplatesNow has no such guard of its
  // own, so other code should enter here.
  return locale_.serializeInstall([&] { return installBuiltinTemplatesNow(ctx); });
}

base::Status TemplatesTopic::installBuiltinTemplatesNow(const base::Context& ctx) {
  // Checked here and again before each template. A cancelled run keeps what it has already written
  // and returns before the pruning, so a half-built list of ids can't cause removals.
  if (auto err = ctx.Err()) return base::Unexpected(*err);
  // The installation runs on its own (at start, on a new language) and
  // reports a missing store in its own words.
  auto store = templateStore_.require();
  if (!store) return base::Unexpected(base::Error("template repository not initialized"));
  tmpl::Repository* repo = *store;
  const auto started = host_.now();
  // One reading serves the selection and the log line, so both speak of the same language even if
  // it changes meanwhile.
  const std::string locale = locale_.current();
  const BuiltinTree& tree = builtinTree();
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, selectBuiltinsForLocale(tree, locale));

  std::set<std::string, std::less<>> installed;
  int written = 0;
  for (const std::string& path : paths) {
    if (auto err = ctx.Err()) return base::Unexpected(*err);
    base::Result<std::string> data = tree.ReadFile(path);
    if (!data) {
      host_.logger().Warn(base::Sprintf("Failed to read builtin template %s: %v", path, data.error()));
      // A file that can't be read or parsed costs only that template: it is logged and the rest
      // are still installed.
      continue;
    }
    base::Result<tmpl::Template> parsed = tmpl::ParseTemplateJSON(*data);
    if (!parsed) {
      host_.logger().Warn(base::Sprintf("Failed to parse builtin template %s: %v", path, parsed.error()));
      continue;
    }
    tmpl::Template t = std::move(*parsed);
    // Set whatever the file says, because the revision check below and the language filter of
    // GetTemplates depend on this flag.
    t.Builtin = true;
    // Recorded before the checks below, so a template that is skipped, up to date or fails to save
    // still counts as current and isn't pruned.
    installed.insert(t.ID);
    base::Result<tmpl::Template> stored = repo->Load(t.ID);
    if (stored) {
      // A template of the user with the same id wins and is not overwritten.
      if (!stored->Builtin) {
        host_.logger().Warn(base::Sprintf("Skipping builtin template %s: ID belongs to a user template", t.ID));
        continue;
      }
      // Only a higher revision replaces the stored one: stored 3 against catalogue 3 is left
      // alone, catalogue 4 is written. When nothing could be loaded under the id, the template is
      // written without this comparison.
      if (stored->BuiltinRev >= t.BuiltinRev) continue;
    }
    if (auto st = repo->SaveDirect(&t); !st) {
      host_.logger().Warn(base::Sprintf("Failed to install builtin template %s: %v", t.Name, st.error()));
      continue;
    }
    ++written;
  }
  // Pruning follows the loop, so the new built-ins are in the store before the old ones leave it.
  int removed = pruneSupersededBuiltins(installed);
  host_.logger().Info(base::Sprintf("Built-in template install finished: %d of %d written, %d superseded removed for %q in %s",
                          written, static_cast<int>(paths.size()), removed, locale, formatMillisDuration(host_.now() - started)));
  // Templates that failed one by one appear only in the log and in the count of written ones; the
  // run itself still succeeds.
  return base::Ok();
}

int TemplatesTopic::pruneSupersededBuiltins(const std::set<std::string, std::less<>>& installed) {
  // A catalogue that yielded nothing must never empty the store.
  if (installed.empty()) return 0;
  // Without a store there is nothing to remove, so 0 is returned and not an error.
  auto store = templateStore_.require();
  if (!store) return 0;
  int removed = 0;
  for (const std::string& id : (*store)->CachedBuiltinIDs()) {
    // Stored built-ins whose ids the current run didn't produce are removed: with a and b
    // installed and a, b and c stored, c goes and the result is 1.
    if (installed.contains(id)) continue;
    if (auto st = (*store)->Delete(id); !st) {
      host_.logger().Warn(base::Sprintf("Could not remove superseded template %s: %v", id, st.error()));
      // A failed removal is logged and not counted. The id stays in the store and can be tried
      // again by the next installation.
      continue;
    }
    ++removed;
  }
  return removed;
}

}  // namespace folivant::app
