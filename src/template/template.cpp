/*
 * Builds template records and edits their pages. A new record normalises its locale first, because
 * the formatting tag and the page settings are both derived from the normalised value. AddPage and
 * RemovePage give pages an Order that follows their position and refresh UpdatedAt, while the
 * lookups hand out pointers into the page vector, which go stale once pages are added or removed.
 * Clone starts from an empty record and copies chosen members, so a member it doesn't name keeps
 * its default.
 */
#include "template/template.h"

#include <algorithm>

#include "i18n/locale.h"
#include "template/ids.h"

namespace folivant::tmpl {

Template NewTemplateFor(std::string_view id, std::string_view name, std::string_view category,
                        std::string_view locale) {
  Template t;
  t.ID = std::string(id);
  t.Name = std::string(name);
  t.Category = std::string(category);
  t.Version = std::string(kCurrentSchema);
  t.Locale = i18n::Normalize(locale);
  t.FormatLocale = i18n::DefaultFormattingTag(t.Locale);
  // The clock is read once, so a new record has exactly equal times.
  t.CreatedAt = Timestamp::Now();
  t.UpdatedAt = t.CreatedAt;
  t.Settings = models::DefaultPageSettingsFor(t.Locale);
  return t;
}

models::Page& Template::AddPage() {
  // PageCount() is evaluated before the push, so the Order given is the index the page lands on.
  Pages.push_back(models::NewPage(generatePageID(), PageCount()));
  UpdatedAt = Timestamp::Now();
  return Pages.back();
}

bool Template::RemovePage(std::string_view id) {
  auto it = std::find_if(Pages.begin(), Pages.end(),
                         [&](const models::Page& p) { return p.ID == id; });
  if (it == Pages.end()) return false;
  std::size_t from = static_cast<std::size_t>(it - Pages.begin());
  Pages.erase(it);
  // Erasing moved the later pages down one place: with three pages and index 1 removed, the former
  // page 2 gets Order 1.
  for (std::size_t i = from; i < Pages.size(); ++i) Pages[i].Order = static_cast<int64_t>(i);
  UpdatedAt = Timestamp::Now();
  return true;
}

models::Page* Template::GetPage(std::string_view id) {
  for (models::Page& p : Pages) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

models::Page* Template::GetPageByIndex(int64_t index) {
  if (index < 0 || index >= PageCount()) return nullptr;
  return &Pages[static_cast<std::size_t>(index)];
}

Template Template::Clone(std::string_view new_id, std::string_view new_name) const {
  Template c;
  c.ID = std::string(new_id);
  c.Name = std::string(new_name);
  c.Category = Category;
  c.Version = Version;
  c.Locale = Locale;
  c.FormatLocale = FormatLocale;
  c.Settings = Settings;
  c.CreatedAt = Timestamp::Now();
  c.UpdatedAt = c.CreatedAt;
  c.Metadata = Metadata;
  c.Metadata.QuickStart.clear();
  c.Metadata.Complexity.clear();
  c.Palette = Palette;
  c.DataSchema = DataSchema;
  c.Pages.reserve(Pages.size());
  for (const models::Page& p : Pages) {
    models::Page np = models::NewPage(generatePageID(), p.Order);
    np.Elements.reserve(p.Elements.size());
    for (const models::Element& e : p.Elements) np.Elements.push_back(e.Clone(generateElementID()));
    c.Pages.push_back(std::move(np));
  }
  // Builtin, BuiltinRev, Fonts, DefaultFontRef and the bundle stay empty: the
  // copy is a user template without packaged fonts.
  return c;
}

std::string DefaultFontFamilyForLocale(std::string_view locale) {
  return i18n::Normalize(locale) == "ja" ? "Noto Sans JP" : "Helvetica";
}

}  // namespace folivant::tmpl
