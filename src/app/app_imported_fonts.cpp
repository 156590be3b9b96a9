// Fonts of imported PDFs: the importer names each usable embedded font
// program "FolivantPDF-<hex>"; templates the interface sends back only name
// that family, so the App keeps the programs for the run (the imports topic
// adds them) and the templates topic binds them into a template's own font
// package before it is stored or rendered (the table and the binding:
// internal/imported_fonts.h).
#include "app/app.h"
#include "app/internal/imported_fonts.h"
#include "template/repository.h"
#include "template/template.h"

namespace folivant::app {

void ImportsTopic::cacheImportedFonts(const document::Document* doc) { fonts_.cache(doc); }

base::Status TemplatesTopic::bindImportedFonts(tmpl::Template* t) const { return fonts_.bind(t); }

base::Result<tmpl::Template> TemplatesTopic::loadTemplateForPDF(std::string_view id) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, repo->Load(id));
  FV_TRY(bindImportedFonts(&t));
  return t;
}

}  // namespace folivant::app
