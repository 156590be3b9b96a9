// Keeping the store's built-in templates in step with the interface language.
#include <chrono>

#include "app/app.h"
#include "app/internal/locale_state.h"
#include "template/repository.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant::app {


// Copies the catalogue's templates for the current locale into the template store, then deletes
// stored built-ins whose IDs the run did not gather. A run goes through the locale state's
// serializeInstall, selects its paths, and compares each entry it could parse with the stored
// template of the same ID before saving. The catalogue is the one from the options when set,
// otherwise the embedded one, built once on first use.
const BuiltinTree& TemplatesTopic::builtinTree() const {
  static const BuiltinTree embedded = EmbeddedBuiltinTree();
  return app_.opts_.Builtins ? *app_.opts_.Builtins : embedded;
}

base::Status TemplatesTopic::installBuiltinTemplates(const base::Context& ctx) {
  return locale_.serializeInstall([&] { return installBuiltinTemplatesNow(ctx); });
}

base::Status TemplatesTopic::installBuiltinTemplatesNow(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Unexpected(*err);
  if (!app_.templateRepo_) return base::Unexpected(base::Error("template repository not initialized"));
  const auto started = app_.now();
  const std::string locale = locale_.current();
  const BuiltinTree& tree = builtinTree();
  // A catalogue the selection refuses ends the run here, before the store is written to or pruned.
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, selectBuiltinsForLocale(tree, locale));

  std::set<std::string, std::less<>> installed;
  int written = 0;
  for (const std::string& path : paths) {
    // Cancelling between two entries keeps what was already saved but returns before the pruning;
    // a later run skips the saved ones by revision.
    if (auto err = ctx.Err()) return base::Unexpected(*err);
    base::Result<std::string> data = tree.ReadFile(path);
    if (!data) {
      app_.log_.Warn(base::Sprintf("Failed to read builtin template %s: %v", path, data.error()));
      continue;
    }
    base::Result<tmpl::Template> parsed = tmpl::ParseTemplateJSON(*data);
    if (!parsed) {
      app_.log_.Warn(base::Sprintf("Failed to parse builtin template %s: %v", path, parsed.error()));
      continue;
    }
    tmpl::Template t = std::move(*parsed);
    t.Builtin = true;
    // Recorded before the checks below, so an entry that is skipped or fails to save still
    // protects its stored copy from the pruning.
    installed.insert(t.ID);
    base::Result<tmpl::Template> stored = app_.templateRepo_->Load(t.ID);
    if (stored) {
      if (!stored->Builtin) {
        app_.log_.Warn(base::Sprintf("Skipping builtin template %s: ID belongs to a user template", t.ID));
        continue;
      }
      // Equal revisions are skipped too: with 2 stored, a catalogue entry at 1 or 2 is left out
      // and one at 3 is saved.
      if (stored->BuiltinRev >= t.BuiltinRev) continue;
    }
    if (auto st = app_.templateRepo_->SaveDirect(&t); !st) {
      app_.log_.Warn(base::Sprintf("Failed to install builtin template %s: %v", t.Name, st.error()));
      continue;
    }
    ++written;
  }
  int removed = pruneSupersededBuiltins(installed);
  app_.log_.Info(base::Sprintf("Built-in template install finished: %d of %d written, %d superseded removed for %q in %s",
                          written, static_cast<int>(paths.size()), removed, locale, formatMillisDuration(app_.now() - started)));
  return base::Ok();
}

int TemplatesTopic::pruneSupersededBuiltins(const std::set<std::string, std::less<>>& installed) {
  // A catalogue that yielded nothing must never empty the store.
  if (installed.empty() || !app_.templateRepo_) return 0;
  int removed = 0;
  for (const std::string& id : app_.templateRepo_->CachedBuiltinIDs()) {
    if (installed.contains(id)) continue;
    if (auto st = app_.templateRepo_->Delete(id); !st) {
      app_.log_.Warn(base::Sprintf("Could not remove superseded template %s: %v", id, st.error()));
      continue;
    }
    ++removed;
  }
  return removed;
}

}  // namespace folivant::app
