/*
 * Raises a template record to the current schema by walking a table of version steps, each editing
 * the record in place. The version is tracked in a local copy during the walk and written back
 * only after the path and the formatting locale have been checked.
 */
#include "template/migrate.h"

#include <string>

#include "base/utf8.h"
#include "i18n/locale.h"
#include "update/compare.h"

namespace folivant::tmpl {
namespace {

constexpr std::string_view kOldestSchema = "1.0.0";

void clearFontRefs(Template& t) {
  t.Fonts.clear();
  t.DefaultFontRef.clear();
  for (models::Page& p : t.Pages) {
    for (models::Element& e : p.Elements) e.Style.FontRef.clear();
  }
}

void fillFormatLocale(Template& t) {
  if (t.FormatLocale.empty()) t.FormatLocale = i18n::DefaultFormattingTag(t.Locale);
}

void noChange(Template&) {}

struct Step {
  std::string_view from;
  std::string_view to;
  void (*apply)(Template&);
};

// Keep these ascending, each target equal to the next start: Migrate makes a single pass, so a
// step listed before its predecessor would be skipped.
constexpr Step kSteps[] = {
    {"1.0.0", "1.1.0", clearFontRefs},
    {"1.1.0", "1.2.0", fillFormatLocale},
    {"1.2.0", "1.3.0", noChange},
    {"1.3.0", "1.4.0", noChange},
};

}  // namespace

base::Result<bool> Migrate(Template* t) {
  if (t == nullptr) return base::Error("template is required");
  std::string version(base::TrimSpace(t->Version));
  if (version.empty()) version = kOldestSchema;
  if (update::Compare(version, kCurrentSchema) > 0) {
    return base::Errorf("%w: template schema %s, this build supports %s", ErrTemplateSchemaTooNew,
                        version, kCurrentSchema);
  }
  for (const Step& step : kSteps) {
    // A range, not equality: 1.1.5 takes the 1.1.0 step and goes on from 1.2.0.
    if (update::Compare(version, step.from) >= 0 && update::Compare(version, step.to) < 0) {
      step.apply(*t);
      version = step.to;
    }
  }
  if (update::Compare(version, kCurrentSchema) < 0) {
    return base::Errorf("no migration path from template schema %s to %s", version, kCurrentSchema);
  }
  // Checked even when no step ran, so a current record with an unsupported locale fails too.
  if (!i18n::IsFormattingSupported(t->FormatLocale)) {
    return base::Errorf("unsupported formatting locale %q for template schema %s", t->FormatLocale,
                        kCurrentSchema);
  }
  bool changed = t->Version != kCurrentSchema;
  t->Version = std::string(kCurrentSchema);
  return changed;
}

}  // namespace folivant::tmpl
