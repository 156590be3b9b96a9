// Keeping the store's built-in templates in step with the interface language.
#include <chrono>

#include "app/app.h"
#include "app/internal/locale_state.h"
#include "template/repository.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant::app {


const BuiltinTree& AppCore::builtinTree() const {
  static const BuiltinTree embedded = EmbeddedBuiltinTree();
  return opts_.Builtins ? *opts_.Builtins : embedded;
}

base::Status AppCore::installBuiltinTemplates(const base::Context& ctx) {
  return locale_->serializeInstall([&] { return installBuiltinTemplatesNow(ctx); });
}

base::Status AppCore::installBuiltinTemplatesNow(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Unexpected(*err);
  if (!templateRepo_) return base::Unexpected(base::Error("template repository not initialized"));
  const auto started = now();
  const std::string locale = currentLocale();
  const BuiltinTree& tree = builtinTree();
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, selectBuiltinsForLocale(tree, locale));

  std::set<std::string, std::less<>> installed;
  int written = 0;
  for (const std::string& path : paths) {
    if (auto err = ctx.Err()) return base::Unexpected(*err);
    base::Result<std::string> data = tree.ReadFile(path);
    if (!data) {
      log_.Warn(base::Sprintf("Failed to read builtin template %s: %v", path, data.error()));
      continue;
    }
    base::Result<tmpl::Template> parsed = tmpl::ParseTemplateJSON(*data);
    if (!parsed) {
      log_.Warn(base::Sprintf("Failed to parse builtin template %s: %v", path, parsed.error()));
      continue;
    }
    tmpl::Template t = std::move(*parsed);
    t.Builtin = true;
    installed.insert(t.ID);
    base::Result<tmpl::Template> stored = templateRepo_->Load(t.ID);
    if (stored) {
      if (!stored->Builtin) {
        log_.Warn(base::Sprintf("Skipping builtin template %s: ID belongs to a user template", t.ID));
        continue;
      }
      if (stored->BuiltinRev >= t.BuiltinRev) continue;
    }
    if (auto st = templateRepo_->SaveDirect(&t); !st) {
      log_.Warn(base::Sprintf("Failed to install builtin template %s: %v", t.Name, st.error()));
      continue;
    }
    ++written;
  }
  int removed = pruneSupersededBuiltins(installed);
  log_.Info(base::Sprintf("Built-in template install finished: %d of %d written, %d superseded removed for %q in %s",
                          written, static_cast<int>(paths.size()), removed, locale, formatMillisDuration(now() - started)));
  return base::Ok();
}

int AppCore::pruneSupersededBuiltins(const std::set<std::string, std::less<>>& installed) {
  // A catalogue that yielded nothing must never empty the store.
  if (installed.empty() || !templateRepo_) return 0;
  int removed = 0;
  for (const std::string& id : templateRepo_->CachedBuiltinIDs()) {
    if (installed.contains(id)) continue;
    if (auto st = templateRepo_->Delete(id); !st) {
      log_.Warn(base::Sprintf("Could not remove superseded template %s: %v", id, st.error()));
      continue;
    }
    ++removed;
  }
  return removed;
}

}  // namespace folivant::app
