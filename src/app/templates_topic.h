// Templates as the interface sees them: the store's templates, pages and
// elements, opening and saving files, the page previews and the export
// preflight, the built-in templates (templates_topic.cpp).
//
// Errors are boundary errors under each operation's snake-case name.
//
// Threads: the shell's worker threads call the operations, concurrently;
// the built-in installation runs on a background task started by `startup`.
// The locale's installation lock serialises installBuiltinTemplates (taken
// before the locale lock, never after); the preview slots (two, under the
// background tasks' lock) bound the previews drawn at once; the template
// store locks itself. No lock is held while a page is drawn.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"

namespace folivant::tmpl {
struct Template;
struct Summary;
}  // namespace folivant::tmpl
namespace folivant::models {
struct Page;
struct Element;
}  // namespace folivant::models
namespace folivant::pdf {
struct FontSubstitution;
struct ImageResolutionWarning;
}  // namespace folivant::pdf

namespace folivant::app {

class SettingsTopic;
namespace internal {
class ImportedFonts;
class LocaleState;
}  // namespace internal
namespace bindings {
struct Operation;
}  // namespace bindings
struct OpenTemplateResult;
struct TemplatePreflightReport;

class TemplatesTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    const AppOptions& options;  // the built-in catalogue, the clock
    ServiceRef<tmpl::Repository> templates;
    ServiceRef<pdf::Service> pdf;
    SettingsTopic& settings;  // the recent files
    internal::LocaleState& locale;  // the App's, shared with the settings topic
    internal::ImportedFonts& fonts;  // the App's, shared with the imports topic
  };
  explicit TemplatesTopic(Deps deps);
  ~TemplatesTopic();
  TemplatesTopic(const TemplatesTopic&) = delete;
  TemplatesTopic& operator=(const TemplatesTopic&) = delete;

  // Errors are boundary errors under each operation's snake-case name.
  [[nodiscard]] base::Result<std::vector<tmpl::Summary>> GetTemplates(std::string_view category);
  [[nodiscard]] base::Result<tmpl::Template> GetTemplate(std::string_view id);
  // Binds imported fonts, stamps UpdatedAt and stores *t (changed in place).
  [[nodiscard]] base::Status SaveTemplate(tmpl::Template* t);
  [[nodiscard]] base::Result<tmpl::Template> CreateTemplate(std::string_view name, std::string_view category,
                                                            std::string_view pageSizeID);
  [[nodiscard]] base::Status DeleteTemplate(std::string_view id);
  [[nodiscard]] base::Result<tmpl::Template> DuplicateTemplate(std::string_view id);
  // None (no error) when the open dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<OpenTemplateResult>> OpenTemplate();
  [[nodiscard]] base::Result<OpenTemplateResult> OpenTemplateAtPath(std::string_view path);
  [[nodiscard]] base::Status SaveTemplateToPath(tmpl::Template* t, std::string_view path);
  // The written path, or "" when the save dialog was cancelled (the
  // template is stored all the same).
  [[nodiscard]] base::Result<std::string> SaveTemplateAs(tmpl::Template* t);
  [[nodiscard]] base::Result<models::Page> AddPage(std::string_view templateID);
  [[nodiscard]] base::Status RemovePage(std::string_view templateID, std::string_view pageID);
  [[nodiscard]] base::Result<models::Element> AddElement(std::string_view templateID, std::string_view pageID,
                                                         std::string_view elementType);
  [[nodiscard]] base::Status UpdateElement(std::string_view templateID, std::string_view pageID,
                                           const models::Element& element);
  [[nodiscard]] base::Status RemoveElement(std::string_view templateID, std::string_view pageID,
                                           std::string_view elementID);

  // "data:image/png;base64,..." of a page; at most two render at once.
  [[nodiscard]] base::Result<std::string> GeneratePreview(std::string_view templateID, const base::Record& data);
  [[nodiscard]] base::Result<std::string> GeneratePagePreview(std::string_view templateID, const base::Record& data,
                                                              int pageIndex);
  [[nodiscard]] base::Result<std::string> GenerateCatalogPagePreview(std::string_view templateID, int pageIndex);
  [[nodiscard]] base::Result<std::string> GenerateThumbnail(std::string_view templateID);
  [[nodiscard]] base::Result<std::vector<pdf::ImageResolutionWarning>> CheckTemplateImages(
      std::string_view templateID, double minDPI);
  [[nodiscard]] base::Result<std::vector<pdf::FontSubstitution>> CheckTemplateFonts(std::string_view templateID);
  // Changes only *t (its font bundle and bound fonts), never the stored copy.
  [[nodiscard]] base::Result<TemplatePreflightReport> CheckTemplateForExport(tmpl::Template* t, double minDPI,
                                                                             bool portable);


  // ---- bound operations (templates_topic_bindings.cpp) ----
  // Add the topic's operations to the table the interface calls by name,
  // in table order: each reads its arguments, calls the member and writes
  // its answer.
  static void bindTemplateOperations(std::vector<bindings::Operation>& table);
  static void bindPreviewOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // ---- fonts from imported PDFs ----
  // Binds held fonts named by the template's elements into its package;
  // on error the template is unchanged.
  [[nodiscard]] base::Status bindImportedFonts(tmpl::Template* t) const;
  // The stored template with imported fonts bound.
  [[nodiscard]] base::Result<tmpl::Template> loadTemplateForPDF(std::string_view id);

  // ---- templates ----
  // Writes the template to a user's path (a package for ".folv" in any
  // case, else the stored copy as JSON) through a staging file in the
  // target's folder renamed into place (0644). When the rename fails the
  // finished staging file stays and the error says where.
  [[nodiscard]] base::Status exportTemplate(const tmpl::Template& t, const std::string& path);



  // ---- built-in templates ----
  // The catalogue in use: AppOptions::Builtins or the embedded one.
  const BuiltinTree& builtinTree() const;
  // Installs the built-in templates for the current locale; serialised.
  [[nodiscard]] base::Status installBuiltinTemplates(const base::Context& ctx);
  // Deletes the stored built-in templates not in `installed`; none when it is
  // empty. Answers the number deleted.
  int pruneSupersededBuiltins(const std::set<std::string, std::less<>>& installed);

  // ---- preview slots ----
  // Preview rendering runs at most two at a time: take a slot first
  // (waiting while both are taken; the context's error when it ends first)
  // and release it on every way out, best through a PreviewSlotGuard.
  [[nodiscard]] base::Status takePreviewSlot(const base::Context& ctx);
  void releasePreviewSlot();

 private:
  // A page of the stored template as a PNG data URL, at most `longSide`
  // pixels on its longer side; `catalogue` draws a built-in with its
  // preview data and any other template without data.
  [[nodiscard]] base::Result<std::string> generatePreview(std::string_view templateID, const base::Record* data,
                                                          int pageIndex, int longSide, bool catalogue);
  // The installation itself; installBuiltinTemplates serialises it.
  [[nodiscard]] base::Status installBuiltinTemplatesNow(const base::Context& ctx);

  TopicHost host_;
  const AppOptions& opts_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<pdf::Service> pdf_;
  SettingsTopic& settingsTopic_;
  internal::LocaleState& locale_;
  internal::ImportedFonts& fonts_;
};

// Releases a taken preview slot when it goes out of scope.
class PreviewSlotGuard {
 public:
  explicit PreviewSlotGuard(TemplatesTopic& templates) : templates_(&templates) {}
  ~PreviewSlotGuard() { templates_->releasePreviewSlot(); }
  PreviewSlotGuard(const PreviewSlotGuard&) = delete;
  PreviewSlotGuard& operator=(const PreviewSlotGuard&) = delete;

 private:
  TemplatesTopic* templates_;
};

}  // namespace folivant::app
