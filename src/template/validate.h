// The template validator: decides whether a record may be saved or used.
//
// ValidateTemplate never stops at the first fault and never changes the
// record: it walks the whole template and reports every finding, each naming
// the offending field by its JSON path ("palette[2].color",
// "settings.folds.positions[1]", "pages[0].elements[3].size.width"; list
// positions count from 0, a page's position is its place in the page list,
// not its `order`) with a fixed English sentence. Findings come in rule
// order: template fields, palette, page settings (bleed, folds), pages, then
// per page its elements (type, size, text runs, line points, grid, chart,
// table, form fields, condition, link, annotation, placeholders).
//
//   auto st = tmpl::ValidateTemplate(t);
//   if (!st) {
//     const auto* list = base::As<tmpl::ValidationErrors>(st.error());
//     // list->at(0).Field == "id", st.error().Message() == "id: template ID is required; ..."
//   }
//
// Thread safety: reads the record only and keeps no state; any number of
// threads may validate at once, but not while the same record is changed.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "template/template.h"

namespace folivant::tmpl {

// One finding: the field's path and what is wrong with it. Its text is
// "<field>: <message>".
struct ValidationError {
  std::string Field;
  std::string Message;

  std::string Error() const;
};

// Every finding of one validation, in rule order. Its text is the entries'
// texts joined by "; " (empty for an empty list). Carried as the typed
// detail of the error ValidateTemplate returns (find it with As).
struct ValidationErrors : std::vector<ValidationError> {
  std::string Error() const;
};

// Ok when the record passes every rule; otherwise an error whose message is
// the findings' text and whose detail is the ValidationErrors list.
[[nodiscard]] base::Status ValidateTemplate(const Template& t);

// Just the findings (empty when the record passes).
ValidationErrors CollectValidationErrors(const Template& t);

}  // namespace folivant::tmpl
